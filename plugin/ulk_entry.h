// The plug-in's one export and its operation table: cuUIU_DLL_Interface
// finds the block's operation in uiu_op_table and returns what the row's
// handler answers. The handlers copy a message into a buffer from the
// caller's allocator and let the drivers convert the copy in place.
#pragma once
#include <cstdint>

#include "uiu_plugin.h"

constexpr uint32_t ULK_PLUGIN_SLOT = 1;

using uiu_op_handler = int32_t (*)(uiu_param_block* block);

struct uiu_op_row {
  uint32_t code;  // 0 ends the table
  uiu_op_handler handler;
};

extern const uiu_op_row uiu_op_table[];
extern const char* const g_build_label;

const char* get_protocol_version();
const char* get_content_type();
// 1 when the plug-in has a protocol version and the offered text is not null;
// the text itself is not compared.
uint32_t uiu_accepts_version(const char* offered);

int32_t uiu_op_plugin_slot(uiu_param_block* block);
int32_t uiu_op_protocol_version(uiu_param_block* block);
int32_t uiu_op_build_label(uiu_param_block* block);
int32_t uiu_op_accept_version(uiu_param_block* block);
int32_t uiu_op_convert_command(uiu_param_block* block);
int32_t uiu_op_convert_reply(uiu_param_block* block);
int32_t uiu_op_convert_status(uiu_param_block* block);
int32_t uiu_op_content_type(uiu_param_block* block);

// Load and unload of the shared library: network start-up and clean-up.
void ulk_process_attach();
void ulk_process_detach();
