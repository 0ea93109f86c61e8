// Byte-order primitives, the header records and the conversion bounds that
// every primitive and key read checks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "catalogue/ulk_item_heads.h"
#include "catalogue/ulk_msg_header.h"
#include "ulk_bounds.h"
#include "ulk_swap.h"

namespace {

using bytes = std::vector<uint8_t>;

TEST(Swap, BytesAndArraysReverseInPlace) {
  struct row {
    const char* name;
    bytes in;
    int32_t elem;   // 0: swap_bytes over the whole buffer
    int32_t count;
    bytes out;
    int32_t result;
  };
  const row rows[] = {
      {"4 bytes", {1, 2, 3, 4}, 0, 0, {4, 3, 2, 1}, 4},
      {"3 bytes keep the middle", {1, 2, 3}, 0, 0, {3, 2, 1}, 3},
      {"1 byte", {1}, 0, 0, {1}, 1},
      {"array of three u16", {1, 2, 3, 4, 5, 6}, 2, 3, {2, 1, 4, 3, 6, 5}, 6},
      {"20-byte element end to end", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, 20, 1,
       {20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 20},
      {"count 0", {1, 2, 3, 4}, 2, 0, {1, 2, 3, 4}, 0},
      {"element size 0", {1, 2, 3, 4}, 0, 3, {1, 2, 3, 4}, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    bytes buf = r.in;
    ulk_bounds_scope scope(buf.data(), static_cast<uint32_t>(buf.size()));
    int32_t got = (r.elem == 0 && r.count == 0) ? swap_bytes(buf.data(), static_cast<int32_t>(buf.size()))
                                                : swap_array(buf.data(), r.elem, r.count);
    EXPECT_EQ(got, r.result);
    EXPECT_EQ(buf, r.out);
  }
}

TEST(Swap, NullAndByteFieldsTouchNothing) {
  // No scope is open: any byte touched would fault.
  for (int32_t n : {-1, 0, 1, 2, 4, 100}) EXPECT_EQ(swap_bytes(nullptr, n), 0) << n;
  EXPECT_EQ(swap_array(nullptr, 2, 3), 0);
  EXPECT_EQ(swap_u16(nullptr), 0);
  EXPECT_EQ(swap_u32(nullptr), 0);
  uint8_t b = 7;
  EXPECT_EQ(swap_u8(&b), 1);
  EXPECT_EQ(swap_u8(nullptr), 1);
  EXPECT_EQ(swap_empty(&b), 0);
  EXPECT_EQ(swap_empty(nullptr), 0);
}

TEST(Swap, TwiceRestores) {
  uint8_t buf[6] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
  ulk_bounds_scope scope(buf, sizeof buf);
  EXPECT_EQ(swap_u16(buf), 2);
  EXPECT_EQ(swap_u32(buf + 2), 4);
  EXPECT_EQ(memcmp(buf, "\x34\x12\xBC\x9A\x78\x56", 6), 0);
  swap_u16(buf);
  swap_u32(buf + 2);
  EXPECT_EQ(memcmp(buf, "\x12\x34\x56\x78\x9A\xBC", 6), 0);
}

TEST(Header, RecordRoutinesGiveWireBytes) {
  uint8_t msg[28];
  qz_msg_header h{0x0100, 0x0100, 0x0060, 0, 0, 12};
  memcpy(msg, &h, sizeof h);
  qz_reply_status st{0, 0, 0xC000, 0};
  memcpy(msg + 16, &st, sizeof st);
  ulk_bounds_scope scope(msg, sizeof msg);

  EXPECT_EQ(swap_msg_header(msg), 16);
  const uint8_t wire_header[16] = {0x01, 0x00, 0x01, 0x00, 0x00, 0x60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0C};
  EXPECT_EQ(memcmp(msg, wire_header, 16), 0);
  EXPECT_EQ(swap_msg_header(msg), 16);
  EXPECT_EQ(memcmp(msg, &h, 16), 0);

  EXPECT_EQ(swap_reply_status(msg + 16), 12);
  const uint8_t wire_status[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x00, 0, 0};
  EXPECT_EQ(memcmp(msg + 16, wire_status, 12), 0);
}

TEST(Header, ItemHeadAndPair) {
  qz_item_head ih{QZ_ITEM_HEAD_TAG, 8, {0x1000, 0x0002, 0x0003, 0x0004, 0, 0}};
  uint8_t buf[20];
  memcpy(buf, &ih, sizeof ih);
  buf[16] = 0xF0;
  buf[17] = 0xFF;
  buf[18] = 0x06;
  buf[19] = 0x00;
  ulk_bounds_scope scope(buf, sizeof buf);
  EXPECT_EQ(swap_item_head(buf), 16);
  const uint8_t wire_head[16] = {0xFF, 0xFD, 0x00, 0x08, 0x10, 0x00, 0x00, 0x02,
                                 0x00, 0x03, 0x00, 0x04, 0, 0, 0, 0};
  EXPECT_EQ(memcmp(buf, wire_head, 16), 0);
  EXPECT_EQ(swap_u16_pair(buf + 16), 4);
  EXPECT_EQ(memcmp(buf + 16, "\xFF\xF0\x00\x06", 4), 0);
}

// A field that leaves the message faults before any of its bytes move, and
// the fault names the first address outside.
TEST(Bounds, FieldsOutsideTheMessageFault) {
  uint8_t buf[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  uint8_t* msg = buf + 4;  // the message is bytes 4..7 of buf
  struct row {
    const char* name;
    uint8_t* field;
    int32_t width;
    const void* fault_at;
  };
  const row rows[] = {
      {"runs past the end", msg + 3, 2, msg + 4},
      {"starts at the end", msg + 4, 2, msg + 4},
      {"starts before the message", msg - 1, 2, msg - 1},
      {"wholly past the end", msg + 6, 2, msg + 6},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ulk_bounds_scope scope(msg, 4);
    try {
      swap_bytes(r.field, r.width);
      ADD_FAILURE() << "no fault";
    } catch (const ulk_fault& f) {
      EXPECT_EQ(f.code, ULK_ACCESS_VIOLATION);
      EXPECT_EQ(f.address, r.fault_at);
    }
    EXPECT_EQ(memcmp(buf, "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C", 12), 0);
  }
  // The array converts its elements up to the one that leaves.
  ulk_bounds_scope scope(msg, 4);
  EXPECT_THROW(swap_array(msg, 2, 3), ulk_fault);
  EXPECT_EQ(memcmp(buf + 4, "\x06\x05\x08\x07", 4), 0);
}

TEST(Bounds, ScopesNestAndReadsSeeTheRequest) {
  uint8_t request[20] = {};
  qz_msg_header h{0x0100, 0x03F1, 0, 0, 0, 2};  // reaches 18 bytes
  memcpy(request, &h, sizeof h);
  request[16] = 0x12;
  request[17] = 0x34;
  request[18] = 0x56;
  uint8_t reply[4] = {0xAB, 0xCD, 0, 0};

  EXPECT_EQ(ulk_request_extent(request), 18u);
  EXPECT_THROW(read_host_u16(reply), ulk_fault);  // no scope yet
  {
    ulk_bounds_scope outer(reply, sizeof reply, request, ulk_request_extent(request));
    EXPECT_EQ(read_host_u16(request + 16), 0x3412);
    EXPECT_EQ(read_net_u16(request + 16), 0x1234);
    EXPECT_EQ(read_net_u32(reply), 0xABCD0000u);
    EXPECT_EQ(read_u8(request + 17), 0x34);
    try {
      read_host_u16(request + 17);  // the request ends at 18
      ADD_FAILURE() << "no fault";
    } catch (const ulk_fault& f) {
      EXPECT_EQ(f.address, request + 18);
    }
    // Only the message may be written.
    EXPECT_THROW(swap_u16(request + 16), ulk_fault);
    {
      ulk_bounds_scope inner(reply, 2);
      EXPECT_THROW(read_host_u32(reply), ulk_fault);
    }
    EXPECT_EQ(read_host_u32(reply), 0x0000CDABu);
  }
  EXPECT_THROW(read_u8(reply), ulk_fault);
}

TEST(Bounds, RequestExtentDoesNotWrap) {
  uint8_t request[16] = {};
  qz_msg_header h{0, 0, 0, 0, 0, 0xFFFFFFF5u};
  memcpy(request, &h, sizeof h);
  EXPECT_EQ(ulk_request_extent(request), 0xFFFFFFFFu);
}

}  // namespace
