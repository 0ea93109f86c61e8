/* A stand-in for the outside syslog capture library: appends every call as
   "code level text" to the file named by LOGFERRY_RECORD. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

__attribute__((visibility("default"))) void lfSyslog(uint32_t code, uint32_t level, const char* text) {
  const char* path = getenv("LOGFERRY_RECORD");
  if (!path) return;
  FILE* f = fopen(path, "a");
  if (!f) return;
  fprintf(f, "%u %u %s", code, level, text);
  fclose(f);
}

__attribute__((destructor)) static void lf_unloaded(void) {
  const char* path = getenv("LOGFERRY_RECORD");
  if (!path) return;
  FILE* f = fopen(path, "a");
  if (!f) return;
  fputs("unloaded\n", f);
  fclose(f);
}
