// One call of the plug-in's export with a zero-filled parameter block, as
// the client library makes it; the output (allocated through the block's
// allocator) comes back as bytes and is freed.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "uiu_plugin.h"

namespace export_call {

inline void* test_alloc(uint32_t n) { return calloc(n, 1); }

struct Result {
  int32_t code;
  std::vector<uint8_t> out;
};

inline Result call(uint32_t op, const std::vector<uint8_t>& in, const std::vector<uint8_t>* request) {
  uiu_param_block b;
  memset(&b, 0, sizeof b);
  b.size = sizeof b;
  b.operation = op;
  b.input = in.data();
  b.input_size = static_cast<uint32_t>(in.size());
  b.request = request ? request->data() : nullptr;
  b.alloc = test_alloc;
  Result r;
  r.code = cuUIU_DLL_Interface(&b);
  if (b.output) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(b.output);
    r.out.assign(p, p + b.output_size);
    free(reinterpret_cast<void*>(b.output));
  }
  return r;
}

}  // namespace export_call
