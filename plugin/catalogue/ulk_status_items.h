// Status reports: the report head, the status items behind it, and the
// layouts of the items' data. A report is
//   header (16) | report word (u32) | items back to back to 16 + length
// and an item is {u16 id, u16 item length, item length bytes of data}. The
// id picks the data's layout through status_item_table; the 809 ids share
// the 40 layouts below.
#pragma once
#include <cstdint>

#include "catalogue/ulk_layout.h"
#include "catalogue/ulk_msg_header.h"

// Sub-records.
ULK_LAYOUT(status_subrec_16, 16, U32(0, 3), U16(12, 2));
ULK_LAYOUT(status_subrec_20, 20, U32(0, 4), U16(16, 2));
ULK_LAYOUT(status_subrec_164, 164, U32(0), Rec(4, status_subrec_20, 8));

// Item data layouts, named by their size.
ULK_LAYOUT(status_rec_4a, 4, U16(0, 2));
ULK_LAYOUT(status_rec_4b, 4, U32(0));
ULK_LAYOUT(status_rec_8a, 8, U16(0, 2), U32(4));
ULK_LAYOUT(status_rec_8b, 8, U16(0, 4));
ULK_LAYOUT(status_rec_8c, 8, U32(0), U16(4, 2));
ULK_LAYOUT(status_rec_8d, 8, U32(0, 2));
ULK_LAYOUT(status_rec_8e, 8, U32(0), Bytes(4, 1), Bytes(5, 3));
ULK_LAYOUT(status_rec_12a, 12, U32(0, 2), U16(8, 2));
ULK_LAYOUT(status_rec_12b, 12, U16(0, 6));
ULK_LAYOUT(status_rec_12c, 12, U32(0, 2), U16(8), Bytes(10, 2));
ULK_LAYOUT(status_rec_12d, 12, U16(0), Bytes(2, 10));
ULK_LAYOUT(status_rec_16a, 16, U32(0, 4));
ULK_LAYOUT(status_rec_16b, 16, U32(0, 2), U16(8, 2), U32(12));
ULK_LAYOUT(status_rec_16c, 16, U16(0, 8));
ULK_LAYOUT(status_rec_16d, 16, U16(0, 4), U32(8, 2));
ULK_LAYOUT(status_rec_20a, 20, U32(0, 2), U16(8, 6));
ULK_LAYOUT(status_rec_20b, 20, U32(0, 2), U16(8, 2), U32(12), U16(16, 2));
ULK_LAYOUT(status_rec_20c, 20, U32(0, 2), U16(8, 4), U32(16));
ULK_LAYOUT(status_rec_20d, 20, U16(0, 2), U32(4), U16(8, 6));
ULK_LAYOUT(status_rec_20e, 20, U16(0, 10));
ULK_LAYOUT(status_rec_24a, 24, U16(0, 4), U32(8), U16(12, 6));
ULK_LAYOUT(status_rec_24b, 24, U16(0, 2), U32(4, 5));
ULK_LAYOUT(status_rec_24c, 24, U32(0, 6));
ULK_LAYOUT(status_rec_28a, 28, U32(0, 2), U16(8, 4), U32(16), U16(20, 4));
ULK_LAYOUT(status_rec_28b, 28, U16(0, 4), U32(8, 5));
ULK_LAYOUT(status_rec_32a, 32, U16(0, 2), U32(4), U16(8, 12));
ULK_LAYOUT(status_rec_32b, 32, U16(0), Bytes(2, 2), U32(4, 2), U16(12, 10));
ULK_LAYOUT(status_rec_36a, 36, U16(0, 6), U32(12), U16(16, 10));
ULK_LAYOUT(status_rec_36b, 36, U16(0, 2), U32(4, 3), Bytes(16, 20));
ULK_LAYOUT(status_rec_40, 40, U16(0, 2), U32(4, 2), U16(12, 10), U32(32), U16(36, 2));
ULK_LAYOUT(status_rec_56, 56, Bytes(0, 28), Bytes(28, 28));
ULK_LAYOUT(status_rec_72, 72, U16(0, 2), Bytes(4, 68));
ULK_LAYOUT(status_rec_80, 80, U32(0, 2), U16(8, 2), Bytes(12, 68));
ULK_LAYOUT(status_rec_168, 168, U16(0, 2), Rec(4, status_subrec_164));
ULK_LAYOUT(status_rec_180, 180, U16(0, 2), U32(4, 2), Bytes(12, 8), U32(20, 4), Rec(36, status_subrec_16, 9));
ULK_LAYOUT(status_rec_208, 208, U32(0, 2), Bytes(8, 120), Bytes(128, 80));
ULK_LAYOUT(status_rec_256, 256, U32(0, 64));
ULK_LAYOUT(status_rec_424, 424, U32(0, 2), Bytes(8, 72), Bytes(80, 132), Bytes(212, 136), Bytes(348, 72),
           U16(420, 2));
ULK_LAYOUT(status_rec_680, 680, U32(0, 2), U16(8, 2), Bytes(12, 36), U16(48), Bytes(50, 260), Bytes(310, 36),
           Bytes(346, 68), Bytes(414, 260), Bytes(674, 2), U32(676));
ULK_LAYOUT(status_rec_1012, 1012, U32(0, 2), U16(8, 2), U32(12, 100), U32(412, 100), U16(812, 100));

// The report head: the message header and the report word.
ULK_LAYOUT(status_report_head, 20, Fn(0, swap_msg_header, QZ_MSG_HEADER_SIZE), U32(16));
// The item head: the item id and the item length.
ULK_LAYOUT(status_item_head, 4, U16(0, 2));

constexpr uint32_t QZ_STATUS_REPORT_HEAD_SIZE = 20;
constexpr uint32_t QZ_STATUS_ITEM_HEAD_SIZE = 4;
constexpr uint16_t QZ_STATUS_ITEM_END_ID = 0xFFFF;
constexpr uint32_t QZ_STATUS_ITEM_COUNT = 809;

// One item id and the routine of its layout. size is the layout's size,
// which the routine returns; the walker compares it with the item length
// before it lets the routine touch the data.
struct status_item_row {
  uint16_t id;
  qz_record_fn routine;
  uint32_t size;
};

// The rows in ascending id order, closed by the end row {0xFFFF, null, 0}.
extern const status_item_row status_item_table[QZ_STATUS_ITEM_COUNT + 1];

// The row of an id, or null (never for 0xFFFF).
const status_item_row* find_status_item(uint16_t id);

// Header and report word: 20.
int swap_status_report_head(uint8_t* message);
// Item id and item length: 4.
int swap_status_item_head(uint8_t* item);
int swap_status_subrec_16(uint8_t* p);
int swap_status_subrec_20(uint8_t* p);
int swap_status_subrec_164(uint8_t* p);

// One routine per item id, swap_status_item_<id> with the id in four
// lower-case hexadecimal digits; each converts its layout and returns its size.
#define QZ_STATUS_ITEM(id, hex, layout) int swap_status_item_##hex(uint8_t* data);
#include "catalogue/ulk_status_item_table_data.h"
#undef QZ_STATUS_ITEM

// A whole status report from wire order into host order; see the .cpp for
// how the header's length and the message size bound the walk.
int qzConvertCommand_RXCORE_STSREP(uint8_t* message, uint32_t size);
// The reply to a status read is a status report; the request is not read.
int qzConvertReply_TXCORE_READSTS(const uint8_t* request, uint8_t* reply, uint32_t size);
