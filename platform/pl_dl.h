// Dynamic loading: a module is a dlopen handle. Each call takes the dynamic
// loader's lock, which dlclose holds from before the unloaded library's
// shut-down until after it: no thread that such a shut-down waits for may
// make one.
#pragma once

void* pl_dl_open(const char* name);  // NULL when it cannot be loaded
void* pl_dl_sym(void* module, const char* name);
void pl_dl_close(void* module);
