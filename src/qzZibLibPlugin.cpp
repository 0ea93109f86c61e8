#include "qzZibLibPlugin.h"

#include <pthread.h>

#include <cstring>

#include "pl_dir.h"
#include "pl_dl.h"
#include "pl_elf.h"
#include "pl_sys.h"
#include "qzZibChannelTable.h"
#include "qzZibDriverMsgMem.h"
#include "qzZibLibHeap.h"
#include "qzZibLibLog.h"
#include "qzZibLibMain.h"

namespace {

// Every plug-in module that the host holds, beside the entry that was looked
// up once as the module was loaded. The calls run on the send tasks and the
// receive task, where a look-up would ask the loader, whose lock an unload
// may hold while it waits for that very task. A loaded module's export
// cannot change, so the entry stays right for as long as the module is
// held. The lock is never held across a call into the loader.
struct HeldPlugin {
  void* module;
  uiu_entry_fn entry;
  uint32_t holds;  // the host's loads of the module not yet released
  HeldPlugin* next;
};
pthread_mutex_t g_held_lock = PTHREAD_MUTEX_INITIALIZER;
HeldPlugin* g_held;

HeldPlugin** find_held(void* module) {
  HeldPlugin** at = &g_held;
  while (*at != nullptr && (*at)->module != module) at = &(*at)->next;
  return at;
}

// Counts one more load of the module. Without the memory for a new row it
// throws std::bad_alloc, as every allocation on the way of a listing does.
void hold(void* module, uiu_entry_fn entry) {
  auto* row = new HeldPlugin{module, entry, 1, nullptr};
  pthread_mutex_lock(&g_held_lock);
  HeldPlugin** at = find_held(module);
  if (*at != nullptr) {
    (*at)->holds++;
  } else {
    *at = row;
    row = nullptr;
  }
  pthread_mutex_unlock(&g_held_lock);
  delete row;
}

// Counts one load of the module less; its entry goes with the last.
void let_go(void* module) {
  pthread_mutex_lock(&g_held_lock);
  HeldPlugin** at = find_held(module);
  HeldPlugin* gone = nullptr;
  if (*at != nullptr && --(*at)->holds == 0) {
    gone = *at;
    *at = gone->next;
  }
  pthread_mutex_unlock(&g_held_lock);
  delete gone;
}

uiu_entry_fn entry_of(void* module) {
  pthread_mutex_lock(&g_held_lock);
  HeldPlugin* held = *find_held(module);
  uiu_entry_fn entry = held != nullptr ? held->entry : nullptr;
  pthread_mutex_unlock(&g_held_lock);
  return entry;
}

constexpr uint32_t FILE_NAME_FIRST_BUFFER = 10;
// Far above any real path; a name that does not fit by then is not read.
constexpr uint32_t FILE_NAME_MAX_BUFFER = 1u << 16;

// Asks for one text (version, content type) or word (slot).
int32_t ask_word(void* module, uint32_t operation, uintptr_t* word) {
  uiu_param_block block;
  qzZibPluginBlockInit(&block, sizeof block, module, operation);
  int32_t r = qzZibPluginCall(module, &block);
  *word = block.output;
  return r;
}

// The folder with exactly one '/' at its end.
std::string with_slash(const std::string& folder) {
  return !folder.empty() && folder.back() == '/' ? folder : folder + "/";
}

}  // namespace

void qzZibPluginBlockInit(uiu_param_block* block, uint32_t size, void* module, uint32_t operation) {
  memset(block, 0, size);
  block->module = module;
  block->size = size;
  block->operation = operation;
  block->alloc = qzZibPluginAlloc;
  block->release = qzZibPluginFree;
}

int32_t qzZibPluginCall(void* module, uiu_param_block* block) {
  // Once the unload has begun no conversion runs: what it gave would not be
  // used, and a plug-in's own code might ask the loader for something.
  if (qzZibShuttingDown()) return UIU_ERR_OPERATION;
  const uiu_entry_fn entry = entry_of(module);
  if (!entry) return UIU_ERR_OPERATION;
  if (!block) return UIU_ERR_ARGUMENT;
  return entry(block);
}

int32_t qzZibPluginGetVersion(void* module, const char** text) {
  uintptr_t word;
  int32_t r = ask_word(module, UIU_OP_PROTOCOL_VERSION, &word);
  *text = reinterpret_cast<const char*>(word);
  return r;
}

int32_t qzZibPluginGetSlot(void* module, uint32_t* slot) {
  uintptr_t word;
  int32_t r = ask_word(module, UIU_OP_PLUGIN_SLOT, &word);
  *slot = static_cast<uint32_t>(word);
  return r;
}

int32_t qzZibPluginGetContentType(void* module, const char** text) {
  uintptr_t word;
  int32_t r = ask_word(module, UIU_OP_CONTENT_TYPE, &word);
  *text = reinterpret_cast<const char*>(word);
  return r;
}

int32_t qzZibPluginConvert(void* module, uint32_t operation, const void* input, uint32_t input_size,
                           const void* request, void** output, uint32_t* output_size) {
  if (!module) return UIU_ERR_NO_MODULE;
  uiu_param_block block;
  qzZibPluginBlockInit(&block, sizeof block, module, operation);
  block.input = input;
  block.input_size = input_size;
  block.request = request;
  int32_t r = qzZibPluginCall(module, &block);
  *output = reinterpret_cast<void*>(block.output);
  *output_size = block.output_size;
  // A success without a buffer leaves nothing to replace the input with.
  if (r == UIU_OK && !*output) return UIU_ERR_ARGUMENT;
  return r;
}

int32_t qzZibConvertCommand(void* module, const void* command, uint32_t size, void** output, uint32_t* output_size) {
  return qzZibPluginConvert(module, UIU_OP_CONVERT_COMMAND, command, size, nullptr, output, output_size);
}

int32_t qzZibConvertReply(void* module, const void* reply, uint32_t size, const void* request, void** output,
                          uint32_t* output_size) {
  return qzZibPluginConvert(module, UIU_OP_CONVERT_REPLY, reply, size, request, output, output_size);
}

int32_t qzZibConvertStatus(void* module, const void* status, uint32_t size, void** output, uint32_t* output_size) {
  return qzZibPluginConvert(module, UIU_OP_CONVERT_STATUS, status, size, nullptr, output, output_size);
}

const char* qzZibChannelContentType(const qzZibChannel* ch) {
  const char* type = nullptr;
  if (ch && qzZibPluginGetContentType(ch->plugin[1], &type) == UIU_OK && type) return type;
  return QZ_ZIB_DEFAULT_CONTENT_TYPE;
}

void* qzZibPluginAlloc(uint32_t size) { return qzZibMsgAlloc(size); }

void qzZibPluginFree(void* buffer) { qzZibMsgFree(buffer); }

int32_t qzZibPluginAcceptsVersion(uint32_t flags, void* module, const char* version) {
  uiu_param_block block;
  int32_t r = UIU_ERR_OPERATION;
  if (flags & QZ_ZIB_CH_ACCEPT_VERSION_EX) {
    qzZibPluginBlockInit(&block, sizeof block, module, UIU_OP_ACCEPT_VERSION_EX);
    block.input = version;
    r = qzZibPluginCall(module, &block);
  }
  if (r != UIU_OK) {
    qzZibPluginBlockInit(&block, sizeof block, module, UIU_OP_ACCEPT_VERSION);
    block.input = version;
    r = qzZibPluginCall(module, &block);
  }
  return r == UIU_OK && block.output != 0 ? 1 : 0;
}

bool qzZibGetModuleDir(void* module, std::string* folder) {
  if (!module) return false;
  std::string name;
  for (uint32_t size = FILE_NAME_FIRST_BUFFER;; size *= 2) {
    if (size > FILE_NAME_MAX_BUFFER) return false;
    // One byte kept spare, and the name plus 2 must stay below the size.
    name.assign(size, '\0');
    if (pl_module_file_name(module, name.data(), size - 1) && strlen(name.c_str()) + 2 < size) break;
  }
  name.resize(strlen(name.c_str()));
  size_t last = name.rfind('/');
  if (last == std::string::npos) return false;
  folder->assign(name, 0, last);
  return true;
}

bool qzZibGetOwnDir(std::string* folder) { return qzZibGetModuleDir(qzZibGetModuleHandle(), folder); }

void qzZibListPlugins(const std::string& folder, qzZibPluginList* list) { qzZibListPluginsIn(with_slash(folder), list); }

void qzZibListPluginsIn(const std::string& folder, qzZibPluginList* list) {
  // An unknown folder must not turn into the root folder.
  if (folder.empty() || folder == "/") return;
  const std::string dir = with_slash(folder);
  const char* name = nullptr;
  pl_dir_search* search = pl_dir_find_first(dir.c_str(), QZ_ZIB_PLUGIN_PATTERN, &name);
  if (!search) return;
  // Without memory the loads so far stay in the list for the caller to free;
  // a module that found no room in it is unloaded here.
  try {
    do {
      void* module = qzZibProbeLoadPlugin((dir + name).c_str());
      if (module == nullptr) continue;
      try {
        list->push_back(module);
      } catch (...) {
        qzZibPluginRelease(module);
        throw;
      }
    } while (pl_dir_find_next(search, &name));
  } catch (...) {
    pl_dir_find_close(search);
    throw;
  }
  pl_dir_find_close(search);
}

void* qzZibProbeLoadPlugin(const char* path) {
  if (!pl_elf_exports(path, QZ_ZIB_PLUGIN_ENTRY)) return nullptr;
  void* module = pl_dl_open(path);
  if (module == nullptr) return nullptr;
  auto entry = reinterpret_cast<uiu_entry_fn>(pl_dl_sym(module, QZ_ZIB_PLUGIN_ENTRY));
  if (entry == nullptr) {
    pl_dl_close(module);
    return nullptr;
  }
  try {
    hold(module, entry);
  } catch (...) {
    pl_dl_close(module);
    throw;
  }
  return module;
}

void qzZibPluginRelease(void* module) {
  if (module == nullptr) return;
  let_go(module);
  pl_dl_close(module);
}

void qzZibFreePlugins(qzZibPluginList* list) {
  for (void* module : *list) qzZibPluginRelease(module);
  list->clear();
}

namespace {

// Unloads what a list of modules still holds when it goes out of scope, so
// that no load outlives a failure (an allocation that throws) on the way.
// A list whose modules were handed on is cleared first.
struct LoadedModules {
  qzZibPluginList* list;
  ~LoadedModules() { qzZibFreePlugins(list); }
};

// The own folder's plug-ins, loaded; nothing when the folder is unknown.
void list_own_plugins(std::string* folder, qzZibPluginList* list) {
  if (qzZibGetOwnDir(folder)) qzZibListPlugins(*folder, list);
}

}  // namespace

int32_t qzZIBgetAllQelmVersion(std::string* text) {
  std::string folder;
  qzZibPluginList plugins;
  const LoadedModules unload_at_end{&plugins};
  list_own_plugins(&folder, &plugins);
  if (plugins.empty()) {
    qzZibLogPrint("ERROR: qzZIBgetAllQelmVersion failed to get plugin list (path=%s), missing ulk dll(s)?\n",
                  folder.c_str());
    return 0;
  }
  const char* last = nullptr;
  for (void* module : plugins) {
    const char* version = nullptr;
    if (qzZibPluginGetVersion(module, &version) != UIU_OK || !version) continue;
    if (last && strcmp(version, last) == 0) continue;
    if (!text->empty()) text->push_back(',');
    text->append(version);
    last = version;
  }
  return 1;
}

void qzZibSplitList(const char* text, qzZibTextList* list) {
  list->clear();
  std::string piece;
  for (const char* c = text; c && *c; ++c) {
    if (*c == ',') {
      list->push_back(piece);
      piece.clear();
    } else {
      piece.push_back(*c);
    }
  }
  if (!piece.empty()) list->push_back(piece);
}

// Both filters make room first: without memory they fail before any module
// moved, so every module is still in plugins.
void qzZibFilterPluginsByVersion(uint32_t flags, const qzZibTextList& versions, const qzZibPluginList& plugins,
                                 qzZibPluginList* kept) {
  kept->reserve(kept->size() + plugins.size());
  for (void* module : plugins) {
    const char* own = nullptr;
    if (qzZibPluginGetVersion(module, &own) != UIU_OK || !own) own = "";
    bool match = false;
    for (const std::string& version : versions) {
      match = version == "*" || version == own || qzZibPluginAcceptsVersion(flags, module, version.c_str()) == 1;
      if (match) break;
    }
    if (match)
      kept->push_back(module);
    else
      qzZibPluginRelease(module);
  }
}

void qzZibFilterPluginsBySlot(uint32_t wanted_slot, const qzZibPluginList& plugins, qzZibPluginList* kept) {
  kept->reserve(kept->size() + plugins.size());
  for (void* module : plugins) {
    uint32_t slot = 0;
    qzZibPluginGetSlot(module, &slot);
    if (wanted_slot == QZ_ZIB_ANY_SLOT || slot == wanted_slot)
      kept->push_back(module);
    else
      qzZibPluginRelease(module);
  }
}

int32_t qzZibSelectPluginsByVersion(uint32_t flags, uint32_t wanted_slot, const char* versions, void*** array) {
  std::string folder;
  qzZibTextList wanted;
  qzZibSplitList(versions, &wanted);
  // Each module belongs to one list at a time.
  qzZibPluginList all;
  const LoadedModules all_loads{&all};
  list_own_plugins(&folder, &all);
  qzZibPluginList by_version;
  const LoadedModules by_version_loads{&by_version};
  qzZibFilterPluginsByVersion(flags, wanted, all, &by_version);
  all.clear();
  qzZibPluginList kept;
  const LoadedModules kept_loads{&kept};
  qzZibFilterPluginsBySlot(wanted_slot, by_version, &kept);
  by_version.clear();

  auto* out = static_cast<void**>(qzZibHeapAlloc(static_cast<uint32_t>(kept.size() * sizeof(void*))));
  if (!out) {
    qzZibLogPrint("Memory Allocation failed.%s:%u\n", "src\\qzZibLibPlugin", __LINE__);
    *array = nullptr;
    return 0;
  }
  for (size_t i = 0; i < kept.size(); ++i) out[i] = kept[i];
  *array = out;
  const auto count = static_cast<int32_t>(kept.size());
  kept.clear();
  return count;
}

int32_t qzZIBgetQelmVersion(void* handle, const char** version) {
  // Anything but an open channel's slot is refused before any memory is read.
  const qzZibChannel* ch = qzZibChannelSlot(handle);
  if (!ch || ch->kind == QZ_ZIB_KIND_FREE) {
    qzZibLogPrint("ERROR: Invalid handle (%p)\n", handle);
    return 0;
  }
  if (!version) return 0;
  if (qzZibPluginGetVersion(ch->plugin[1], version) == UIU_OK) return 1;
  *version = nullptr;
  return 0;
}
