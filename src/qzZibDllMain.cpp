// The shared library's load and unload entry: the ELF constructor and
// destructor run the start-up and shut-down sequences.
#include <dlfcn.h>

#include "qzZibLibMain.h"

__attribute__((constructor)) static void qzZibProcessAttach() {
  Dl_info info;
  void* base = dladdr(reinterpret_cast<void*>(&qzZibProcessAttach), &info) ? info.dli_fbase : nullptr;
  qzZibStartUp(base);
}

__attribute__((destructor)) static void qzZibProcessDetach() { qzZibShutDown(); }
