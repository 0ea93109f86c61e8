#include "ulk_item_heads.h"

#include "ulk_swap.h"

int swap_item_head(uint8_t* p) {
  swap_u16(p + 0);
  swap_u16(p + 2);
  swap_array(p + 4, 2, QZ_ITEM_PATH_MAX);
  return 16;
}

int swap_u16_pair(uint8_t* p) {
  swap_u16(p + 0);
  swap_u16(p + 2);
  return 4;
}
