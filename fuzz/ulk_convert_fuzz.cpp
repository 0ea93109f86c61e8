// Every converter of the catalogue called directly, without the gate, on
// arbitrary messages of arbitrary sizes inside a conversion scope: a field
// outside the message must end in the bounds guard's fault, which names an
// address outside the message and the request, never in an access outside.
//
// Input: direction (u8, bit 0: 1 reply), funcID (u16), cmdID (u16), factory
// switch (u8, bit 0), request size (u16), the request, then the message.
// A funcID/cmdID pair without a converter in that direction picks one by
// its value, so every input reaches some converter.
#include <vector>

#include "catalogue/ulk_catalogue.h"
#include "fuzz_plugin.h"
#include "fuzz_support.h"
#include "ulk_bounds.h"
#include "ulk_driver.h"
#include "ulk_log.h"

namespace {

struct converter {
  const qz_cmd_desc* row;
  bool reply;
};

std::vector<converter> g_converters;
guarded_arena g_message_arena;
guarded_arena g_request_arena;

bool inside(const void* p, const void* base, uint32_t size) {
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  uintptr_t b = reinterpret_cast<uintptr_t>(base);
  return a >= b && a - b < size;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  log_set_base_dir_for_test("/nonexistent-fuzz-log-folder/");
  for (const qz_func_desc* const* g = g_func_table; *g; ++g) {
    for (const qz_cmd_desc* c = (*g)->commands; c->cmdID != QZ_CMD_END_ID; ++c) {
      if (c->send_conv) g_converters.push_back({c, false});
      if (c->recv_conv) g_converters.push_back({c, true});
    }
  }
  if (g_converters.empty()) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input in(data, size);
  bool reply = in.u8() & 1;
  uint16_t func = in.u16();
  uint16_t cmd = in.u16();
  const fuzz_plugin_input pin = fuzz_take_plugin_input(in);
  const uint8_t* req_bytes = pin.request;
  const size_t req_n = pin.request_size;
  const uint8_t* msg_bytes = pin.message;
  const size_t msg_n = pin.message_size;
  if (msg_n > guarded_arena::kCapacity) return -1;

  const qz_cmd_desc* row = find_command_desc(func, cmd);
  if (!row || !(reply ? row->recv_conv != nullptr : row->send_conv != nullptr)) {
    const converter& c = g_converters[((uint32_t(func) << 16) | cmd) % g_converters.size()];
    row = c.row;
    reply = c.reply;
  }

  uint32_t req_size = 0;
  const uint8_t* request = fuzz_place_request(g_request_arena, req_bytes, req_n, &req_size);
  req_size = ulk_request_extent(request);
  uint8_t* msg = g_message_arena.place(msg_n, msg_bytes);
  uint32_t n = static_cast<uint32_t>(msg_n);

  ulk_bounds_scope scope(msg, n, reply ? request : nullptr, reply ? req_size : 0);
  try {
    if (reply) {
      row->recv_conv(request, msg, n);
    } else {
      row->send_conv(msg, n);
    }
  } catch (const ulk_fault& f) {
    if (f.code == ULK_NO_VARIANT) {
      // A user item reply's variant id that names no record: the fault
      // names the id field, which the conversion read inside the reply.
      FUZZ_CHECK(reply && inside(f.address, msg, n));
    } else {
      // The fault names the first address outside, never one inside.
      FUZZ_CHECK(f.code == ULK_ACCESS_VIOLATION);
      FUZZ_CHECK(!inside(f.address, msg, n));
      FUZZ_CHECK(!reply || !inside(f.address, request, req_size));
    }
  }
  return 0;
}
