// The part that the plug-in targets' inputs share: the factory switch
// (u8, bit 0), the request's size (u16), the request, then the message.
#pragma once
#include <cstddef>
#include <cstdint>

#include "catalogue/ulk_service_items.h"
#include "fuzz_support.h"

struct fuzz_plugin_input {
  const uint8_t* request;
  size_t request_size;
  const uint8_t* message;
  size_t message_size;
};

// Takes the rest of in, and sets the factory switch as if read.
inline fuzz_plugin_input fuzz_take_plugin_input(fuzz_input& in) {
  g_factory_mode.store(in.u8() & 1);
  g_factory_mode_read.store(1);
  fuzz_plugin_input p{};
  p.request_size = in.take(&p.request, in.u16());
  p.message_size = in.rest(&p.message);
  return p;
}
