#include "ulk_swap.h"

int32_t swap_array(uint8_t* p, int32_t e, int32_t c) {
  if (!p) return 0;
  // Elements below 2 bytes move nothing, so none is touched.
  if (e >= 2) {
    for (int32_t k = 0; k < c; ++k) swap_bytes(p + static_cast<uint32_t>(k) * static_cast<uint32_t>(e), e);
  }
  return static_cast<int32_t>(static_cast<uint32_t>(e) * static_cast<uint32_t>(c));
}

int32_t swap_u8(uint8_t*) { return 1; }

int32_t swap_empty(uint8_t*) { return 0; }
