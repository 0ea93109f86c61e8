/* A module of an application that uses the client library. It is linked
   against the library, so unloading the module unloads the library with it,
   and the loader runs the module's shut-down first: 20 ms, all of them
   inside the loader's lock, before the library's own shut-down begins. The
   library's threads run on meanwhile, as they do in the short time between
   dlclose taking the lock and the library's shut-down. */
#include <time.h>

__attribute__((destructor)) static void user_unloads(void) {
  struct timespec left = {0, 20 * 1000 * 1000};
  while (nanosleep(&left, &left) != 0) {
  }
}
