#include "pl_dl.h"

#include <dlfcn.h>

#include "pl_fault.h"

void* pl_dl_open(const char* name) {
  if (pl_fault_hit(PL_CALL_DLOPEN)) return nullptr;
  return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

void* pl_dl_sym(void* module, const char* name) { return module ? dlsym(module, name) : nullptr; }

void pl_dl_close(void* module) {
  if (module) dlclose(module);
}
