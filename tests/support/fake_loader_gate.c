/* A library whose loading waits until the test lets it go. Its start-up
   writes one byte to the descriptor named by LOADER_GATE_READY, then reads
   one from the descriptor named by LOADER_GATE_OPEN. While it waits, the
   loading thread holds the dynamic loader's lock, so every other load in the
   process waits too. */
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void gate(void) {
  const char* ready = getenv("LOADER_GATE_READY");
  const char* open = getenv("LOADER_GATE_OPEN");
  if (!ready || !open) return;
  char c = 1;
  if (write(atoi(ready), &c, 1) != 1) return;
  while (read(atoi(open), &c, 1) < 0) {
  }
}
