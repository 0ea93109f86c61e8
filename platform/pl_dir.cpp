#include "pl_dir.h"

#include <dirent.h>
#include <fnmatch.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "pl_fault.h"

struct pl_dir_search {
  char** names;
  size_t count;
  size_t next;
};

namespace {

int name_order(const void* a, const void* b) {
  const char* x = *static_cast<char* const*>(a);
  const char* y = *static_cast<char* const*>(b);
  int c = strcasecmp(x, y);
  return c != 0 ? c : strcmp(x, y);
}

void free_names(pl_dir_search* s) {
  for (size_t i = 0; i < s->count; ++i) free(s->names[i]);
  free(s->names);
  free(s);
}

// Appends a copy of name; false when memory runs out.
bool add_name(pl_dir_search* s, size_t* cap, const char* name) {
  if (s->count == *cap) {
    size_t grown = *cap ? *cap * 2 : 8;
    auto** names = static_cast<char**>(realloc(s->names, grown * sizeof(char*)));
    if (!names) return false;
    s->names = names;
    *cap = grown;
  }
  char* copy = strdup(name);
  if (!copy) return false;
  s->names[s->count++] = copy;
  return true;
}

}  // namespace

pl_dir_search* pl_dir_find_first(const char* folder, const char* pattern, const char** name) {
  if (!folder || !pattern || !name) return nullptr;
  if (pl_fault_hit(PL_CALL_OPEN)) return nullptr;
  DIR* dir = opendir(folder);
  if (!dir) return nullptr;
  auto* s = static_cast<pl_dir_search*>(calloc(1, sizeof(pl_dir_search)));
  bool ok = s != nullptr;
  size_t cap = 0;
  while (ok) {
    const dirent* e = readdir(dir);
    if (!e) break;
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    if (fnmatch(pattern, e->d_name, FNM_CASEFOLD) == 0) ok = add_name(s, &cap, e->d_name);
  }
  closedir(dir);
  if (s && (!ok || s->count == 0)) {
    free_names(s);
    return nullptr;
  }
  if (!s) return nullptr;
  qsort(s->names, s->count, sizeof(char*), name_order);
  *name = s->names[s->next++];
  return s;
}

bool pl_dir_find_next(pl_dir_search* search, const char** name) {
  if (!search || !name || search->next >= search->count) return false;
  *name = search->names[search->next++];
  return true;
}

void pl_dir_find_close(pl_dir_search* search) {
  if (search) free_names(search);
}
