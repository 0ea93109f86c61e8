#include "ulk_msg_header.h"

#include "ulk_swap.h"

int swap_msg_header(uint8_t* message) {
  swap_u16(message + 0);
  swap_u16(message + 2);
  swap_u16(message + 4);
  swap_u16(message + 6);
  swap_u32(message + 8);
  swap_u32(message + 12);
  return 16;
}

int swap_reply_status(uint8_t* body) {
  swap_u32(body + 0);
  swap_u32(body + 4);
  swap_u16(body + 8);
  swap_u16(body + 10);
  return 12;
}
