// The plug-in's export on arbitrary messages: command, reply and status
// conversion with an allocator whose buffers end right before an
// inaccessible region, so that any access outside the message is caught.
//
// Input: operation selector (u8: 0x81, 0x101 or 0x102 by its value mod 3,
// bit 7 makes the allocator refuse), factory switch (u8, bit 0), request
// size (u16), the request, then the message.
#include <cstdio>

#include "fuzz_plugin.h"
#include "fuzz_support.h"
#include "uiu_plugin.h"
#include "ulk_log.h"

namespace {

guarded_arena g_input_arena;
guarded_arena g_request_arena;
guarded_arena g_output_arena;
int g_alloc_calls;
bool g_alloc_refuses;
uint32_t g_alloc_size;

void* guarded_alloc(uint32_t size) {
  ++g_alloc_calls;
  g_alloc_size = size;
  if (g_alloc_refuses) return nullptr;
  return g_output_arena.place(size);
}

void never_release(void*) { FUZZ_CHECK(!"the plug-in called release"); }

constexpr uint32_t kOperations[] = {UIU_OP_CONVERT_COMMAND, UIU_OP_CONVERT_REPLY, UIU_OP_CONVERT_STATUS};
constexpr uintptr_t kUntouched = 0x5A5A5A5A;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The log goes nowhere: its folder does not exist.
  log_set_base_dir_for_test("/nonexistent-fuzz-log-folder/");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input in(data, size);
  uint8_t selector = in.u8();
  uint32_t op = kOperations[(selector & 0x7F) % 3];
  g_alloc_refuses = (selector & 0x80) != 0;
  const fuzz_plugin_input pin = fuzz_take_plugin_input(in);
  const uint8_t* req_bytes = pin.request;
  const size_t req_n = pin.request_size;
  const uint8_t* msg_bytes = pin.message;
  const size_t msg_n = pin.message_size;
  if (msg_n > guarded_arena::kCapacity - 4) return -1;

  uint32_t req_size = 0;
  const uint8_t* request = fuzz_place_request(g_request_arena, req_bytes, req_n, &req_size);
  const uint8_t* input = g_input_arena.place(msg_n, msg_bytes);

  uiu_param_block b{};
  b.size = sizeof b;
  b.operation = op;
  b.input = input;
  b.input_size = static_cast<uint32_t>(msg_n);
  b.request = op == UIU_OP_CONVERT_REPLY ? request : nullptr;
  b.output = kUntouched;
  b.output_size = static_cast<uint32_t>(kUntouched);
  b.alloc = guarded_alloc;
  b.release = never_release;
  uiu_param_block before = b;
  g_alloc_calls = 0;

  int32_t r = cuUIU_DLL_Interface(&b);

  // Only the output words change, and only when the call succeeds.
  uiu_param_block same = b;
  same.output = before.output;
  same.output_size = before.output_size;
  FUZZ_CHECK(memcmp(&same, &before, sizeof same) == 0);
  FUZZ_CHECK(g_alloc_calls <= 1);
  if (r == UIU_ERR_ARGUMENT) {
    FUZZ_CHECK(b.output == kUntouched && b.output_size == static_cast<uint32_t>(kUntouched));
    FUZZ_CHECK(g_alloc_refuses || (op == UIU_OP_CONVERT_COMMAND && msg_n == 0));
    return 0;
  }
  FUZZ_CHECK(!g_alloc_refuses && g_alloc_calls == 1);
  FUZZ_CHECK(b.output != kUntouched);
  switch (op) {
    case UIU_OP_CONVERT_COMMAND:
      FUZZ_CHECK(r == UIU_OK);
      FUZZ_CHECK(g_alloc_size == msg_n + 4);
      FUZZ_CHECK(b.output_size == msg_n || b.output_size == msg_n + 4);
      break;
    case UIU_OP_CONVERT_REPLY:
      FUZZ_CHECK(r == UIU_OK || r == UIU_ERR_CONVERSION);
      FUZZ_CHECK(b.output_size == msg_n);
      break;
    default:
      FUZZ_CHECK(r == UIU_OK);
      FUZZ_CHECK(b.output_size == msg_n);
      FUZZ_CHECK(memcmp(reinterpret_cast<const void*>(b.output), input, msg_n) == 0);
      break;
  }
  // The input stays as it was.
  FUZZ_CHECK(memcmp(input, msg_bytes, msg_n) == 0);
  return 0;
}
