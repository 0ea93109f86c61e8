// The heads of service and user item messages: the item head at byte 16 of
// item commands, the data head at byte 32 of setting commands and the result
// head at byte 16 of item replies; and the two record routines that convert
// the item head and a pair of 16-bit words.
#pragma once
#include <cstdint>

constexpr uint16_t QZ_ITEM_HEAD_TAG = 0xFFFD;
constexpr uint16_t QZ_ITEM_DATA_HEAD_TAG = 0xFFFE;
constexpr uint16_t QZ_ITEM_RESULT_ERROR = 0xFFF0;
constexpr int QZ_ITEM_PATH_MAX = 6;

struct qz_item_head {
  uint16_t tag;          // 0xFFFD
  uint16_t path_length;  // bytes of the item path, 2 per id
  uint16_t path[QZ_ITEM_PATH_MAX];  // path[0] is the item class (message offset 20)
};
static_assert(sizeof(qz_item_head) == 16, "qz_item_head is 16 bytes");

struct qz_item_data_head {
  uint16_t tag;          // 0xFFFE
  uint16_t data_length;  // bytes of item data (message offset 34)
  uint32_t reserved;     // never converted; 0 in a widened command
};
static_assert(sizeof(qz_item_data_head) == 8, "qz_item_data_head is 8 bytes");

struct qz_item_result {
  uint16_t tag;          // 0xFFF0 marks an error reply
  uint16_t data_length;  // bytes of item data behind it
};
static_assert(sizeof(qz_item_result) == 4, "qz_item_result is 4 bytes");

// The tag, the path length and the six path ids: 16.
int swap_item_head(uint8_t* p);
// Two 16-bit words (a qz_item_result, or the 4-byte tail of a command): 4.
int swap_u16_pair(uint8_t* p);
