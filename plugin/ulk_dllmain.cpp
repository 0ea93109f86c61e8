// The shared plug-in's load and unload entry: the ELF constructor and
// destructor stand for process attach and detach.
#include "ulk_entry.h"

__attribute__((constructor)) static void ulk_attach() { ulk_process_attach(); }

__attribute__((destructor)) static void ulk_detach() { ulk_process_detach(); }
