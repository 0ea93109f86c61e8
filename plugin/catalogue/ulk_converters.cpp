#include "catalogue/ulk_converters.h"

#include "ulk_swap.h"

int qz_recv_nothing(const uint8_t*, uint8_t*, uint32_t) { return 0; }

int qzConvertCommand_TXCORE_READSTS(uint8_t* msg, uint32_t) {
  // The command is in host order, so the count is read before its reversal.
  uint16_t n = read_host_u16(msg + 20);
  int sum = swap_msg_header(msg);
  sum += swap_u32(msg + 16);
  sum += swap_u16(msg + 20);
  for (uint32_t i = 0; i < n / 2u; ++i) sum += swap_u16(msg + 22 + 2 * i);
  return sum;
}

int qzConvertReply_TXCORE_GETPREVIMG(const uint8_t*, uint8_t* reply, uint32_t) {
  int sum = swap_msg_header(reply);
  sum += swap_reply_status(reply + 16);
  sum += swap_u32(reply + 28);
  sum += swap_u32(reply + 32);
  sum += swap_u32(reply + 36);
  // The reply arrived in wire order: its count is host order once reversed.
  // The image bytes are only counted, so the count is held to the reply
  // here: one that reaches past it faults at its end, and 40 + n then fits.
  uint32_t n = read_host_u32(reply + 36);
  ulk_check_msg(reply + 40, n);
  return sum + static_cast<int>(n);
}

int qzConvertReply_TXUS_STORRESTA(const uint8_t*, uint8_t* reply, uint32_t) {
  int sum = swap_msg_header(reply);
  sum += swap_reply_status(reply + 16);
  sum += swap_u16(reply + 28);
  sum += swap_u32(reply + 30);
  sum += swap_u32(reply + 34);
  return sum;
}

int qzConvertReply_TXFDL_START(const uint8_t*, uint8_t* reply, uint32_t) {
  int sum = swap_msg_header(reply);
  switch (read_host_u16(reply + 2)) {
    case 0x1100:
      sum += swap_reply_status(reply + 16);
      break;
    case 0x1101:
      sum += swap_u16(reply + 16);
      sum += swap_u16(reply + 18);
      break;
    default:
      break;
  }
  return sum;
}

int qzConvertReply_TXLDAP_SERCH(const uint8_t*, uint8_t* reply, uint32_t) {
  int sum = swap_msg_header(reply);
  return sum + swap_reply_status(reply + 32);
}
