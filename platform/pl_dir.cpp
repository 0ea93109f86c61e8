#include "pl_dir.h"

#include <dirent.h>
#include <fnmatch.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "pl_fault.h"

struct pl_dir_search {
  std::vector<std::string> names;
  size_t next = 0;
};

namespace {

bool name_before(const std::string& a, const std::string& b) {
  int c = strcasecmp(a.c_str(), b.c_str());
  return c != 0 ? c < 0 : a < b;
}

}  // namespace

pl_dir_search* pl_dir_find_first(const char* folder, const char* pattern, const char** name) {
  if (!folder || !pattern || !name) return nullptr;
  if (pl_fault_hit(PL_CALL_OPEN)) return nullptr;
  DIR* dir = opendir(folder);
  if (!dir) return nullptr;
  auto* search = new (std::nothrow) pl_dir_search;
  if (search) {
    try {
      while (const dirent* e = readdir(dir)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        if (fnmatch(pattern, e->d_name, FNM_CASEFOLD) == 0) search->names.emplace_back(e->d_name);
      }
      std::sort(search->names.begin(), search->names.end(), name_before);
    } catch (const std::bad_alloc&) {
      search->names.clear();
    }
  }
  closedir(dir);
  if (search && search->names.empty()) {
    delete search;
    search = nullptr;
  }
  if (search) *name = search->names[search->next++].c_str();
  return search;
}

bool pl_dir_find_next(pl_dir_search* search, const char** name) {
  if (!search || !name || search->next >= search->names.size()) return false;
  *name = search->names[search->next++].c_str();
  return true;
}

void pl_dir_find_close(pl_dir_search* search) { delete search; }
