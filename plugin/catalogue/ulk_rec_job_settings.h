// Job setting records: the 2484-byte main job settings block and its 32
// parts, the twelve further setting blocks (each named by its size), the
// setting records inside them, and the 564-byte address-modify block whose
// tail is a union chosen by its kind word. Bodies chain these blocks, each
// behind a 4-byte head of two u16 words, and call a block routine on the
// byte behind the head. Every routine converts in place and returns its
// declared size; bytes no field names are left as they are.
#pragma once
#include <cstdint>

#include "catalogue/ulk_item_heads.h"
#include "catalogue/ulk_layout.h"
#include "catalogue/ulk_rec_lists.h"
#include "catalogue/ulk_selectors.h"

// Parts of the main block.
ULK_LAYOUT(js_28, 28, U16(0, 9), U16(20, 2), Bytes(24, 2), U16(26));
ULK_LAYOUT(js_8a, 8, U16(0), Bytes(2, 2));
ULK_LAYOUT(js_12a, 12, U16(0, 6));
ULK_LAYOUT(js_8b, 8, Bytes(0, 4));
ULK_LAYOUT(js_20a, 20, U16(0, 10));
ULK_LAYOUT(js_8c, 8, U16(0, 4));
ULK_LAYOUT(js_8d, 8, Bytes(0, 2), U16(2, 2), Bytes(6, 2));
ULK_LAYOUT(js_4a, 4, Bytes(0, 4));
ULK_LAYOUT(js_16a, 16, U16(0, 3), Bytes(6, 2), U16(8, 2), U32(12));
ULK_LAYOUT(js_44, 44, Bytes(0, 2), U16(2, 4), U16(12, 3), U16(20), Bytes(24, 3), U16(28, 6), Bytes(40, 1), U16(42));
ULK_LAYOUT(js_60a, 60, Bytes(0, 2), U16(2, 4), U16(12, 23));
ULK_LAYOUT(js_12b, 12, Bytes(0, 2), U16(2, 5));
ULK_LAYOUT(js_56a, 56, U16(0), Bytes(2, 4), U16(6, 2), U16(22));
ULK_LAYOUT(js_4b, 4, Bytes(0, 2), U16(2));
ULK_LAYOUT(js_48, 48, U32(0, 2), U16(8, 2), Bytes(12, 36));
ULK_LAYOUT(js_24a, 24, U16(0, 4), Bytes(8, 16));
ULK_LAYOUT(js_60b, 60, U16(0, 26), U16(56));
// One of the two 6-byte groups at the start of js_76a.
ULK_LAYOUT(js_76a_group, 6, Bytes(0, 2), U16(2), Bytes(4, 2));
ULK_LAYOUT(js_76a, 76, Rec(0, js_76a_group, 2, 6), U16(12), Bytes(14, 2), U16(16), Bytes(18, 2), Bytes(20, 36),
           U16(56, 2));
ULK_LAYOUT(js_20b, 20, U16(0, 2), Bytes(4, 4), U16(8, 3), Bytes(14, 1));
ULK_LAYOUT(js_12c, 12, U16(0, 4));
ULK_LAYOUT(js_16b, 16, U16(0, 3), U16(8, 4));
// Bytes 1280 to 1359 and 1392 to 1551 are not converted.
ULK_LAYOUT(js_1552, 1552, Rec(0, js_12c, 100, 12), Rec(1200, js_16b, 5, 16), Rec(1360, js_16b, 2, 16));
ULK_LAYOUT(js_56b, 56, Bytes(0, 10), U16(10, 2), Bytes(14, 36), U16(54));
ULK_LAYOUT(js_24b, 24, Bytes(0, 10), U16(10, 4), U16(22));

// qz_job_settings. Bytes 2-3, 56-59 and 2196-2483 are not converted.
ULK_LAYOUT(job_settings, 2484, U16(0), Rec(4, js_28), Rec(32, js_8a), Rec(40, js_12a), U16(52), U16(54),
           Rec(60, js_8b), Rec(68, js_20a), Rec(88, js_8c), Rec(96, js_8d), Rec(104, js_4a), Rec(108, js_4a),
           Rec(112, js_16a), Rec(128, js_44), Rec(172, js_60a), Rec(232, js_12b), Rec(244, js_56a), Rec(300, u16x6),
           Rec(312, js_4b), Rec(316, js_48), Fn(364, swap_u16_pair, 4), Fn(368, swap_u16_pair, 4),
           Fn(372, swap_u16_pair, 4), Rec(376, js_24a), Rec(400, js_60b), Fn(460, swap_u16_pair, 4), Rec(464, js_76a),
           Fn(540, swap_u16_pair, 4), Rec(544, js_20b), Rec(564, js_1552), Rec(2116, js_56b), Rec(2172, js_24b));

int swap_job_settings(uint8_t* p);
int swap_js_28(uint8_t* p);
int swap_js_8a(uint8_t* p);
int swap_js_12a(uint8_t* p);
int swap_js_8b(uint8_t* p);
int swap_js_20a(uint8_t* p);
int swap_js_8c(uint8_t* p);
int swap_js_8d(uint8_t* p);
int swap_js_4a(uint8_t* p);
int swap_js_16a(uint8_t* p);
int swap_js_44(uint8_t* p);
int swap_js_60a(uint8_t* p);
int swap_js_12b(uint8_t* p);
int swap_js_56a(uint8_t* p);
int swap_js_4b(uint8_t* p);
int swap_js_48(uint8_t* p);
int swap_js_24a(uint8_t* p);
int swap_js_60b(uint8_t* p);
int swap_js_76a(uint8_t* p);
int swap_js_20b(uint8_t* p);
int swap_js_12c(uint8_t* p);
int swap_js_16b(uint8_t* p);
int swap_js_1552(uint8_t* p);
int swap_js_56b(uint8_t* p);
int swap_js_24b(uint8_t* p);

// Setting records of the further blocks.
ULK_LAYOUT(js_print_48, 48, U16(0, 2), U32(4, 2), U16(12, 2), U16(16, 16));
ULK_LAYOUT(js_16c, 16, U16(0, 8));
ULK_LAYOUT(js_12d, 12, Bytes(0, 4));
ULK_LAYOUT(js_8e, 8, Bytes(0, 4), U16(4, 2));
ULK_LAYOUT(js_8f, 8, Bytes(0, 8));
ULK_LAYOUT(js_420, 420, U32(0, 2), U16(8, 2), Bytes(12, 36), U16(48), Bytes(52, 36), Bytes(88, 68), Bytes(156, 260),
           U32(416));
ULK_LAYOUT(js_56c, 56, Bytes(0, 4), U16(4, 8));
ULK_LAYOUT(js_28b, 28, Bytes(0, 28));
ULK_LAYOUT(js_24c, 24, U32(0, 4), U16(16, 4));
ULK_LAYOUT(js_52, 52, U32(0, 5), U16(20, 4), U32(28, 4), U16(44, 4));
ULK_LAYOUT(js_4c, 4, U16(0));
ULK_LAYOUT(js_164, 164, Bytes(0, 121), Bytes(121, 21), Bytes(142, 21), Bytes(163, 1));
ULK_LAYOUT(js_10924, 10924, U16(0, 202), Rec(404, js_164, 64, 164), Bytes(10900, 21), Bytes(10921, 1), U16(10922));
ULK_LAYOUT(js_76b, 76, U32(0, 3), Bytes(12, 17), Bytes(29, 1), U16(30), Bytes(32, 41), Bytes(73, 1));
ULK_LAYOUT(js_8g, 8, U16(0), U32(4));
ULK_LAYOUT(js_84, 84, U32(0), Bytes(4, 36), Bytes(40, 36), U32(76));
ULK_LAYOUT(js_2032, 2032, U32(0), Bytes(4, 260), Bytes(264, 72), Bytes(336, 260), Bytes(596, 60), U16(656),
           Bytes(658, 21), Bytes(679, 3), Bytes(682, 17), Bytes(699, 3), U16(702, 4), Rec(712, js_84), U16(796, 2));
ULK_LAYOUT(js_2184, 2184, U16(0), Rec(2, rec_8_4, 256, 8), Bytes(2050, 132), U16(2182));
ULK_LAYOUT(js_2050, 2050, U16(0), Rec(2, rec_8_4, 256, 8));
ULK_LAYOUT(js_8h, 8, U32(0), Bytes(4, 4));

// The further blocks.
ULK_LAYOUT(job_block_68, 68, U16(0, 2), Rec(4, js_16c), Fn(20, swap_u16_pair, 4), U16(24), Rec(26, js_12d), U16(38),
           Rec(40, js_4b, 2, 4));
ULK_LAYOUT(job_block_48, 48, Rec(0, js_print_48));
ULK_LAYOUT(job_block_148, 148, Fn(0, swap_u16_pair, 4), Rec(4, js_4a, 4, 4), Rec(20, rec_8_4, 16, 8));
ULK_LAYOUT(job_block_84, 84, U16(0), Rec(2, js_4b), Rec(6, js_8e), Rec(14, js_4a, 5, 4), U16(34), Rec(36, js_8f));
// Bytes 420 to 791 are not converted.
ULK_LAYOUT(job_block_792, 792, Rec(0, js_420));
ULK_LAYOUT(job_block_56, 56, Rec(0, js_56c));
ULK_LAYOUT(job_block_1152, 1152, U16(0, 2), U32(4, 105), U16(424, 100), U32(624), Rec(628, js_28b), Rec(656, js_24c),
           Rec(680, js_52));
ULK_LAYOUT(job_block_52, 52, U16(0), Rec(2, rec_8_4), Rec(10, js_4c), Rec(14, js_28b), Rec(42, rec_8_4), U16(50));
ULK_LAYOUT(job_block_16, 16, U16(0, 2));
ULK_LAYOUT(job_block_11008, 11008, Rec(0, js_10924), Rec(10924, js_76b), Rec(11000, js_8g));
ULK_LAYOUT(job_block_8316, 8316, Rec(0, js_2032), Rec(2032, js_2184), Rec(4216, js_2050, 2, 2050));
ULK_LAYOUT(job_block_8, 8, Rec(0, js_8h));

int swap_js_print_48(uint8_t* p);
int swap_js_16c(uint8_t* p);
int swap_js_12d(uint8_t* p);
int swap_js_8e(uint8_t* p);
int swap_js_8f(uint8_t* p);
int swap_js_420(uint8_t* p);
int swap_js_56c(uint8_t* p);
int swap_js_28b(uint8_t* p);
int swap_js_24c(uint8_t* p);
int swap_js_52(uint8_t* p);
int swap_js_4c(uint8_t* p);
int swap_js_10924(uint8_t* p);
int swap_js_164(uint8_t* p);
int swap_js_76b(uint8_t* p);
int swap_js_8g(uint8_t* p);
int swap_js_2032(uint8_t* p);
int swap_js_84(uint8_t* p);
int swap_js_2184(uint8_t* p);
int swap_js_2050(uint8_t* p);
int swap_js_8h(uint8_t* p);

int swap_job_block_68(uint8_t* p);
int swap_job_block_48(uint8_t* p);
int swap_job_block_148(uint8_t* p);
int swap_job_block_84(uint8_t* p);
int swap_job_block_792(uint8_t* p);
int swap_job_block_56(uint8_t* p);
int swap_job_block_1152(uint8_t* p);
int swap_job_block_52(uint8_t* p);
int swap_job_block_16(uint8_t* p);
int swap_job_block_11008(uint8_t* p);
int swap_job_block_8316(uint8_t* p);
int swap_job_block_8(uint8_t* p);

// The address-modify block: the three head words (the second is the kind
// word k), two bytes left alone, then a 556-byte union. Its selector reads k
// back from the head, already reversed, and answers k + 1: 1 to 6 pick
// swap_adrmod_1 to swap_adrmod_6, anything larger leaves the union alone.
int swap_adrmod_1(uint8_t* p);
int swap_adrmod_2(uint8_t* p);
int swap_adrmod_3(uint8_t* p);
int swap_adrmod_4(uint8_t* p);
int swap_adrmod_5(uint8_t* p);
int swap_adrmod_6(uint8_t* p);
int swap_address_modify(uint8_t* p);

ULK_LAYOUT(adrmod_1, 136, Bytes(0, 132), U16(132, 2));
ULK_LAYOUT(adrmod_2, 172, Bytes(0, 132), Bytes(132, 36), U32(168));
ULK_LAYOUT(adrmod_3, 556, Bytes(0, 132), Bytes(132, 256), Bytes(388, 132), Bytes(520, 36));
ULK_LAYOUT(adrmod_4, 2, U16(0));
ULK_LAYOUT(adrmod_5, 124, Bytes(0, 121), Bytes(121, 3));
ULK_LAYOUT(adrmod_6, 136, Bytes(0, 132), Bytes(132, 2), U16(134));

inline constexpr qz_record_fn adrmod_variants[] = {nullptr,       swap_adrmod_1, swap_adrmod_2, swap_adrmod_3,
                                                   swap_adrmod_4, swap_adrmod_5, swap_adrmod_6};
inline constexpr ulk_union adrmod_union = {select_kind_m6_plus1, adrmod_variants, 7};
ULK_LAYOUT(address_modify, 564, Rec(0, rec_6), Bytes(6, 2), Union(8, 556, adrmod_union));
