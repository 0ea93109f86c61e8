// Reply element and list records, the user item variant and sub-item
// records, and the small records that many converters share. Each record is
// a layout table (named as its routine without "swap_") and a routine of the
// same name that walks it and returns the declared size. The tables stand
// here so that other record families can nest them.
#pragma once
#include <cstdint>

#include "catalogue/ulk_item_heads.h"
#include "catalogue/ulk_layout.h"
#include "catalogue/ulk_msg_header.h"

// Small shared records.
ULK_LAYOUT(rec_6, 6, U16(0, 3));
ULK_LAYOUT(u16x6, 12, U16(0, 6));
ULK_LAYOUT(u32x3, 12, U32(0, 3));
ULK_LAYOUT(u32x6, 24, U32(0, 6));
// swap_rec_8_4 and swap_rec_8_5.
ULK_LAYOUT(rec_8_4, 8, U16(0, 4));
// swap_rec_8_2 and swap_rec_8_3.
ULK_LAYOUT(rec_8_2, 8, Fn(0, swap_u16_pair, 4), U32(4));
// swap_rec_12 and swap_rec_12_2.
ULK_LAYOUT(rec_12, 12, Fn(0, swap_u16_pair, 4), U16(4, 2), U32(8));
ULK_LAYOUT(rec_16_2, 16, Fn(0, swap_u16_pair, 4), U16(4, 4), U32(12));
ULK_LAYOUT(rec_10, 10, U16(0, 5));
ULK_LAYOUT(rec_144, 144, U16(0, 70), U32(140));
// Five text fields of 6 bytes: nothing is reversed.
ULK_LAYOUT(text_30, 30, Bytes(0, 6), Bytes(6, 6), Bytes(12, 6), Bytes(18, 6), Bytes(24, 6));
ULK_LAYOUT(variant_part_28, 28, Bytes(0, 1), U16(2, 4), U32(12), U16(16, 4), U32(24));

int swap_rec_6(uint8_t* p);
int swap_u16x6(uint8_t* p);
int swap_u32x3(uint8_t* p);
int swap_u32x6(uint8_t* p);
int swap_rec_8_4(uint8_t* p);
int swap_rec_8_5(uint8_t* p);
int swap_rec_8_2(uint8_t* p);
int swap_rec_8_3(uint8_t* p);
int swap_rec_12(uint8_t* p);
int swap_rec_12_2(uint8_t* p);
int swap_rec_16_2(uint8_t* p);
int swap_rec_10(uint8_t* p);
int swap_rec_144(uint8_t* p);
int swap_text_30(uint8_t* p);
int swap_variant_part_28(uint8_t* p);
