// The plug-in host: finds the conversion plug-ins in the library's own
// folder, probes and loads them, calls their one entry, collects their
// protocol versions and selects them by the controller's versions.
//
// A module is the handle of a loaded plug-in (0: none). Lists keep the order
// in which the folder search gave the files. Texts that a plug-in answers
// (version, content type) belong to it and stay valid while it is loaded.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "uiu_plugin.h"

struct qzZibChannel;

static_assert(sizeof(void*) == 4, "module handles in a selection array are 4 bytes");

constexpr const char* QZ_ZIB_PLUGIN_PATTERN = "ulk*.so";
constexpr const char* QZ_ZIB_PLUGIN_ENTRY = "cuUIU_DLL_Interface";
constexpr const char* QZ_ZIB_DEFAULT_CONTENT_TYPE = "application/binary";
// The wanted slot that stands for any slot in the selection by slot.
constexpr uint32_t QZ_ZIB_ANY_SLOT = 4;

using qzZibPluginList = std::vector<void*>;
using qzZibTextList = std::vector<std::string>;

// Calling a plug-in. The block is zero-filled and carries module, size,
// operation and the library's allocator and release function.
void qzZibPluginBlockInit(uiu_param_block* block, uint32_t size, void* module, uint32_t operation);
// Calls the entry that the probe load found in the module: UIU_ERR_OPERATION
// without a call when the module has none (or was not loaded by the probe),
// and once the unload has begun; UIU_ERR_ARGUMENT without a block; else the
// plug-in's result. It never asks the dynamic loader for anything.
int32_t qzZibPluginCall(void* module, uiu_param_block* block);
// Each stores the block's output word whatever the result (0 when the plug-in
// did not answer) and returns the call's result.
int32_t qzZibPluginGetVersion(void* module, const char** text);
int32_t qzZibPluginGetSlot(void* module, uint32_t* slot);
int32_t qzZibPluginGetContentType(void* module, const char** text);

// One conversion by the module of a channel slot. UIU_ERR_NO_MODULE at once,
// outputs untouched, when the module is 0. Otherwise the outputs receive the
// block's output and output_size. Only UIU_OK makes them a new message (from
// qzZibPluginAlloc, output_size bytes) that replaces the input; the caller
// then frees the input and owns the output. UIU_ERR_CONVERSION (replies only)
// also hands out a buffer, which the caller owns too. Any other result hands
// out nothing, and the input goes on unconverted.
int32_t qzZibPluginConvert(void* module, uint32_t operation, const void* input, uint32_t input_size,
                           const void* request, void** output, uint32_t* output_size);
int32_t qzZibConvertCommand(void* module, const void* command, uint32_t size, void** output, uint32_t* output_size);
// request: the unconverted command that the reply answers.
int32_t qzZibConvertReply(void* module, const void* reply, uint32_t size, const void* request, void** output,
                          uint32_t* output_size);
int32_t qzZibConvertStatus(void* module, const void* status, uint32_t size, void** output, uint32_t* output_size);

// The content type that a channel's command and status POSTs carry: the
// answer of the plug-in in slot 1, "application/binary" while that slot gives
// none.
const char* qzZibChannelContentType(const qzZibChannel* ch);

// The allocator and release function handed to plug-ins: message memory.
void* qzZibPluginAlloc(uint32_t size);
void qzZibPluginFree(void* buffer);

// 1 when the plug-in accepts the controller's protocol version, else 0. With
// QZ_ZIB_CH_ACCEPT_VERSION_EX in the channel flags operation 5 is asked first.
int32_t qzZibPluginAcceptsVersion(uint32_t flags, void* module, const char* version);

// Folders, without a trailing '/'.
bool qzZibGetModuleDir(void* module, std::string* folder);
bool qzZibGetOwnDir(std::string* folder);

// Appends to list every plug-in of the folder that probes and loads.
void qzZibListPlugins(const std::string& folder, qzZibPluginList* list);
void qzZibListPluginsIn(const std::string& folder, qzZibPluginList* list);
// Loads the file only when its dynamic symbol table defines the entry, so a
// file without it never runs any code, and keeps the entry beside the module
// until the load is released. The module, or 0. Without the memory for
// that it throws std::bad_alloc, the file unloaded again.
void* qzZibProbeLoadPlugin(const char* path);
// Releases one load of a module (0 is ignored); every module that the probe
// loaded goes back through here.
void qzZibPluginRelease(void* module);
void qzZibFreePlugins(qzZibPluginList* list);

// Appends the version texts of the own folder's plug-ins, joined with ",",
// equal neighbours once. 1 when a plug-in was found, else 0 (logged).
int32_t qzZIBgetAllQelmVersion(std::string* text);
void qzZibSplitList(const char* text, qzZibTextList* list);
// Keep a plug-in at its first matching controller version; unload the rest.
void qzZibFilterPluginsByVersion(uint32_t flags, const qzZibTextList& versions, const qzZibPluginList& plugins,
                                 qzZibPluginList* kept);
void qzZibFilterPluginsBySlot(uint32_t wanted_slot, const qzZibPluginList& plugins, qzZibPluginList* kept);
// Loads the own folder's plug-ins and keeps those that fit; hands out their
// modules in an array of the private heap (also when the count is 0; NULL
// only when it cannot be allocated) that the caller frees, and returns the count.
int32_t qzZibSelectPluginsByVersion(uint32_t flags, uint32_t wanted_slot, const char* versions, void*** array);
