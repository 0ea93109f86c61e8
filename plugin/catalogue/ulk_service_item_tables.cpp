// The item tables of the service commands and the converters made for their
// items. Unlike the fallbacks, these converters convert the header and the
// heads too. Every row is keyed with item class 0x0001.
#include "ulk_item_heads.h"
#include "ulk_msg_header.h"
#include "ulk_service_items.h"
#include "ulk_swap.h"

namespace {

constexpr uint32_t TAIL_AT = 32;
constexpr uint32_t DATA_HEAD_AT = 32;
constexpr uint32_t DATA_LEN_AT = 34;
constexpr uint32_t RESULT_LEN_AT = SERVICE_RESULT_AT + 2;

constexpr item_table_row END_ROW = {ITEM_TABLE_END,
                                    {ITEM_TABLE_END, ITEM_TABLE_END, ITEM_TABLE_END, ITEM_TABLE_END,
                                     ITEM_TABLE_END, ITEM_TABLE_END},
                                    nullptr,
                                    nullptr};

int inquiry_command(uint8_t* msg) {
  return swap_msg_header(msg) + swap_item_head(msg + SERVICE_ITEM_HEAD_AT) + swap_u16_pair(msg + TAIL_AT);
}

// Header and result; the data length is read after its reversal (the reply
// arrived in wire order).
uint16_t reply_heads(uint8_t* reply) {
  swap_msg_header(reply);
  swap_u16_pair(reply + SERVICE_RESULT_AT);
  return read_host_u16(reply + RESULT_LEN_AT);
}

int bytes_from(uint8_t* p, uint32_t n) {
  int sum = 0;
  for (uint32_t i = 0; i < n; ++i) sum += swap_u8(p + i);
  return sum;
}

}  // namespace

int swap_item_data_head(uint8_t* p) {
  swap_u16(p);
  swap_u16(p + 2);
  return 8;
}

int qzExtConvertServInqItem0001_0004_0011_0008Command(uint8_t* msg, uint32_t) { return inquiry_command(msg); }
int qzExtConvertServInqItem0001_0004_0011_000aCommand(uint8_t* msg, uint32_t) { return inquiry_command(msg); }

int qzExtConvertServInqItem0001_0004_0011_0008Reply(const uint8_t*, uint8_t* reply, uint32_t) {
  uint16_t length = reply_heads(reply);
  int sum = static_cast<int>(SERVICE_REPLY_DATA_AT);
  for (uint32_t i = 0; i < length / 4u; ++i) sum += swap_u32(reply + SERVICE_REPLY_DATA_AT + 4 * i);
  return sum;
}

int qzExtConvertServInqItem0001_0004_0011_000aReply(const uint8_t*, uint8_t* reply, uint32_t) {
  uint16_t length = reply_heads(reply);
  return static_cast<int>(SERVICE_REPLY_DATA_AT) + bytes_from(reply + SERVICE_REPLY_DATA_AT, length);
}

int qzExtConvertServSetItem0001_0004_0011_0009Reply(const uint8_t* req, uint8_t* reply, uint32_t size) {
  return qzExtConvertServInqItem0001_0004_0011_000aReply(req, reply, size);
}

int qzExtConvertServSetItem0001_0004_0011_0009Command(uint8_t* msg, uint32_t) {
  // A command leaves in host order: its data length is read before the
  // data head is reversed.
  uint16_t length = read_host_u16(msg + DATA_LEN_AT);
  swap_msg_header(msg);
  swap_item_head(msg + SERVICE_ITEM_HEAD_AT);
  swap_item_data_head(msg + DATA_HEAD_AT);
  return static_cast<int>(SERVICE_COMMAND_DATA_AT) + bytes_from(msg + SERVICE_COMMAND_DATA_AT, length);
}

extern const item_table_row servinq_item_table[] = {
    {4, {0x0001, 0x0004, 0x0011, 0x0008}, qzExtConvertServInqItem0001_0004_0011_0008Command,
     qzExtConvertServInqItem0001_0004_0011_0008Reply},
    {4, {0x0001, 0x0004, 0x0011, 0x000B}, qzExtConvertServInqItem0001_0004_0011_0008Command,
     qzExtConvertServInqItem0001_0004_0011_0008Reply},
    {4, {0x0001, 0x0004, 0x0011, 0x000C}, qzExtConvertServInqItem0001_0004_0011_0008Command,
     qzExtConvertServInqItem0001_0004_0011_0008Reply},
    {4, {0x0001, 0x0004, 0x0011, 0x000A}, qzExtConvertServInqItem0001_0004_0011_000aCommand,
     qzExtConvertServInqItem0001_0004_0011_000aReply},
    END_ROW,
};

extern const item_table_row servset_item_table[] = {
    {4, {0x0001, 0x0004, 0x0011, 0x0009}, qzExtConvertServSetItem0001_0004_0011_0009Command,
     qzExtConvertServSetItem0001_0004_0011_0009Reply},
    END_ROW,
};

extern const item_table_row servstart_item_table[] = {END_ROW};
extern const item_table_row servstop_item_table[] = {END_ROW};
extern const item_table_row servinit_item_table[] = {END_ROW};
