#include "ulk_entry.h"

#include <cstring>

#include "pl_net.h"
#include "ulk_driver.h"

namespace {

constexpr const char* kProtocolVersion = "QELM40.01.121-a0.71-a0.10-a0.03";
constexpr const char* kBuildLabel = "K517_MASTER_V00.00_QELM40.01.121-a0.71-a0.10-a0.03_DeepFen";
constexpr const char* kContentType = "application/binary";
constexpr unsigned kNetVersion = 0x0002;  // 2.0

uintptr_t text_word(const char* text) { return reinterpret_cast<uintptr_t>(text); }

// A buffer of n bytes holding the block's input, or null when the allocator
// gives none (the operation then answers UIU_ERR_ARGUMENT).
uint8_t* copy_input(const uiu_param_block* block, uint32_t n) {
  if (!block->alloc) return nullptr;
  uint8_t* buffer = static_cast<uint8_t*>(block->alloc(n));
  if (buffer) memcpy(buffer, block->input, block->input_size);
  return buffer;
}

}  // namespace

const char* const g_build_label = kBuildLabel;

const uiu_op_row uiu_op_table[] = {
    {UIU_OP_PLUGIN_SLOT, uiu_op_plugin_slot},
    {UIU_OP_PROTOCOL_VERSION, uiu_op_protocol_version},
    {UIU_OP_CONVERT_COMMAND, uiu_op_convert_command},
    {UIU_OP_CONVERT_REPLY, uiu_op_convert_reply},
    {UIU_OP_CONVERT_STATUS, uiu_op_convert_status},
    {UIU_OP_CONTENT_TYPE, uiu_op_content_type},
    {UIU_OP_BUILD_LABEL, uiu_op_build_label},
    {UIU_OP_ACCEPT_VERSION, uiu_op_accept_version},
    {0, nullptr},
};

UIU_API int32_t cuUIU_DLL_Interface(uiu_param_block* block) {
  if (!block) return UIU_ERR_ARGUMENT;
  for (const uiu_op_row* row = uiu_op_table; row->code != 0; ++row) {
    if (row->code == block->operation) return row->handler(block);
  }
  return UIU_ERR_OPERATION;
}

const char* get_protocol_version() { return kProtocolVersion; }

const char* get_content_type() { return kContentType; }

uint32_t uiu_accepts_version(const char* offered) { return get_protocol_version() && offered ? 1 : 0; }

int32_t uiu_op_plugin_slot(uiu_param_block* block) {
  block->output = ULK_PLUGIN_SLOT;
  return UIU_OK;
}

int32_t uiu_op_protocol_version(uiu_param_block* block) {
  block->output = text_word(get_protocol_version());
  return UIU_OK;
}

int32_t uiu_op_build_label(uiu_param_block* block) {
  block->output = text_word(g_build_label);
  return UIU_OK;
}

int32_t uiu_op_accept_version(uiu_param_block* block) {
  block->output = uiu_accepts_version(static_cast<const char*>(block->input));
  return UIU_OK;
}

int32_t uiu_op_convert_command(uiu_param_block* block) {
  if (!block->input || block->input_size == 0) return UIU_ERR_ARGUMENT;
  // Room for the 4 bytes that widening an old setting command adds; a size
  // that would wrap around with them gets no undersized buffer.
  if (block->input_size > UINT32_MAX - ULK_WIDEN_SIZE) return UIU_ERR_ARGUMENT;
  uint8_t* buffer = copy_input(block, block->input_size + ULK_WIDEN_SIZE);
  if (!buffer) return UIU_ERR_ARGUMENT;
  uint32_t size = block->input_size;
  send_msg_convert(buffer, block->input_size, &size);
  block->output = reinterpret_cast<uintptr_t>(buffer);
  block->output_size = size;
  return UIU_OK;
}

int32_t uiu_op_convert_reply(uiu_param_block* block) {
  if (!block->request || !block->input) return UIU_ERR_ARGUMENT;
  uint8_t* buffer = copy_input(block, block->input_size);
  if (!buffer) return UIU_ERR_ARGUMENT;
  int32_t r = recv_msg_convert(buffer, static_cast<const uint8_t*>(block->request), block->input_size);
  block->output = reinterpret_cast<uintptr_t>(buffer);
  block->output_size = block->input_size;
  return r == -1 ? UIU_ERR_CONVERSION : UIU_OK;
}

int32_t uiu_op_convert_status(uiu_param_block* block) {
  if (!block->input) return UIU_ERR_ARGUMENT;
  uint8_t* buffer = copy_input(block, block->input_size);
  if (!buffer) return UIU_ERR_ARGUMENT;
  block->output = reinterpret_cast<uintptr_t>(buffer);
  block->output_size = block->input_size;
  return UIU_OK;
}

int32_t uiu_op_content_type(uiu_param_block* block) {
  block->output = text_word(get_content_type());
  return UIU_OK;
}

void ulk_process_attach() { pl_net_startup(kNetVersion); }

void ulk_process_detach() { pl_net_cleanup(); }
