// Catalogue converters built from record routines, and the converters with
// a layout of their own. A row is wired with one of these, for example
//   {"QZ_TXCORE_SW", 0x0300, qz_send_header_body<swap_u16_pair>, QZ_RECV_NOTHING}
// and a whole-message command record x is wired as qz_send_whole<x>.
#pragma once
#include <cstdint>

#include "catalogue/ulk_catalogue.h"
#include "catalogue/ulk_msg_header.h"

// The header, then the body record at byte 16.
template <qz_record_fn Body>
int qz_send_header_body(uint8_t* msg, uint32_t) {
  int n = swap_msg_header(msg);
  return n + Body(msg + QZ_MSG_HEADER_SIZE);
}

template <qz_record_fn Body>
int qz_recv_header_body(const uint8_t*, uint8_t* reply, uint32_t) {
  int n = swap_msg_header(reply);
  return n + Body(reply + QZ_MSG_HEADER_SIZE);
}

// A whole-message record (header included) on the message or the reply.
template <qz_record_fn Whole>
int qz_send_whole(uint8_t* msg, uint32_t) {
  return Whole(msg);
}

template <qz_record_fn Whole>
int qz_recv_whole(const uint8_t*, uint8_t* reply, uint32_t) {
  return Whole(reply);
}

// Converts nothing, not even the header: 0.
int qz_recv_nothing(const uint8_t* request, uint8_t* reply, uint32_t size);

// The short forms of the catalogue: the header alone (16), the header and
// the reply status (28), nothing (0).
inline constexpr qz_send_converter QZ_SEND_H = qz_send_whole<swap_msg_header>;
inline constexpr qz_recv_converter QZ_RECV_RS = qz_recv_header_body<swap_reply_status>;
inline constexpr qz_recv_converter QZ_RECV_NOTHING = qz_recv_nothing;

// {u32; u16 byte count n; n/2 u16 entries} behind the header, n read before
// anything is converted: 22 + 2 * (n / 2).
int qzConvertCommand_TXCORE_READSTS(uint8_t* msg, uint32_t size);
// Header, reply status, u32 at 28, 32 and 36; the image byte count at 36,
// read after its conversion, counts image bytes left as they are: 40 + n.
int qzConvertReply_TXCORE_GETPREVIMG(const uint8_t* request, uint8_t* reply, uint32_t size);
// Header, reply status, u16 at 28, unaligned u32 at 30 and 34: 38. Also the
// reply of QZ_TXUD_STOP.
int qzConvertReply_TXUS_STORRESTA(const uint8_t* request, uint8_t* reply, uint32_t size);
// The four file-download replies: the header, then by the reply's own cmdID
// as it reads after the header's conversion: 0x1100 a reply status (28),
// 0x1101 two u16 (20), anything else nothing more (16).
int qzConvertReply_TXFDL_START(const uint8_t* request, uint8_t* reply, uint32_t size);
// The three directory-search replies: the header, then the reply status at
// 32, bytes 16 to 31 left alone: 28.
int qzConvertReply_TXLDAP_SERCH(const uint8_t* request, uint8_t* reply, uint32_t size);
