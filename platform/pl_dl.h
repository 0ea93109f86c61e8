// Dynamic loading: a module is a dlopen handle.
#pragma once

void* pl_dl_open(const char* name);  // NULL when it cannot be loaded
void* pl_dl_sym(void* module, const char* name);
void pl_dl_close(void* module);
