// Header-and-body records of the copy, copy-print, box-print, box-scan, box
// and report commands (chains of setting blocks, each behind its 4-byte
// head), the box and preview replies, and the MORRAVINE body: a 4584-byte
// union chosen by the function group id in its own first word, with two
// inner unions chosen by kind words that their enclosing records convert
// before they reach them. Tables are named as their routines without
// "swap_"; every routine returns its declared size.
#pragma once
#include <cstdint>

#include "catalogue/ulk_layout.h"
#include "catalogue/ulk_rec_bodies.h"
#include "catalogue/ulk_rec_job_settings.h"
#include "catalogue/ulk_rec_lists.h"
#include "catalogue/ulk_selectors.h"

// Bytes 2852 to 2867, between the 84-byte block and the next head, are not
// converted.
ULK_LAYOUT(copy_start_body, 3724, Head(4), Rec(4, job_settings), Head(2492), Rec(2492, job_block_68), Head(2564),
           Rec(2564, job_block_48), Head(2616), Rec(2616, job_block_148), Head(2768), Rec(2768, job_block_84),
           Head(2872), Rec(2872, job_block_792), Head(3668), Rec(3668, job_block_56));
ULK_LAYOUT(copy_restart_body, 3732, U32(0, 2), Rec(8, copy_start_body));
// Bytes 2700 to 2715 are not converted.
ULK_LAYOUT(settings_4688, 4688, Head(4), Rec(4, job_settings), Head(2492), Rec(2492, job_block_68), Head(2564),
           Rec(2564, job_block_48), Head(2616), Rec(2616, job_block_84), Head(2720), Rec(2720, job_block_792),
           Head(3516), Rec(3516, job_block_1152), Head(4672), Rec(4672, job_block_16));
ULK_LAYOUT(boxp_start, 4704, Header(), Rec(16, settings_4688));
ULK_LAYOUT(boxp_command, 4712, Header(), U32(16, 2), Rec(24, settings_4688));
ULK_LAYOUT(settings_4440, 4440, Head(4), Rec(4, job_settings), Head(2492), Rec(2492, job_block_792), Head(3288),
           Rec(3288, job_block_1152));
// The copy preview, box-scan preview and box commands share one layout.
ULK_LAYOUT(cs_preview, 4456, Header(), Rec(16, settings_4440));
ULK_LAYOUT(settings_4808, 4808, Head(4), Rec(4, job_settings), Head(2492), Rec(2492, job_block_68), Head(2564),
           Rec(2564, job_block_148), Head(2716), Rec(2716, job_block_84), Head(2804), Rec(2804, job_block_792),
           Head(3600), Rec(3600, job_block_1152), Head(4756), Rec(4756, job_block_52));
ULK_LAYOUT(bscan_start, 4824, Header(), Rec(16, settings_4808));
ULK_LAYOUT(bscan_command, 4832, Header(), U32(16, 2), Rec(24, settings_4808));
// Byte 31 and bytes 34 to 779 are not converted.
ULK_LAYOUT(report_start, 780, Header(), U16(16), Bytes(18, 2), U32(20, 2), Bytes(28, 3), U16(32));
ULK_LAYOUT(box_reply, 36, Header(), Fn(16, swap_reply_status, 12), U32(28, 2));
ULK_LAYOUT(preview_reply, 32, Header(), Fn(16, swap_reply_status, 12), U32(28));
ULK_LAYOUT(pltopen_reply_body, 40, U16(0), U16(8), U16(28));

int swap_copy_start_body(uint8_t* p);
int swap_copy_restart_body(uint8_t* p);
int swap_settings_4688(uint8_t* p);
int swap_boxp_start(uint8_t* p);
int swap_boxp_command(uint8_t* p);
int swap_settings_4440(uint8_t* p);
int swap_cs_preview(uint8_t* p);
int swap_bscan_preview(uint8_t* p);
int swap_box_command(uint8_t* p);
int swap_settings_4808(uint8_t* p);
int swap_bscan_start(uint8_t* p);
int swap_bscan_command(uint8_t* p);
// The box send chain is the system send chain of the fax group.
int swap_box_send(uint8_t* p);
int swap_report_start(uint8_t* p);
int swap_box_reply(uint8_t* p);
int swap_preview_reply(uint8_t* p);
int swap_pltopen_reply_body(uint8_t* p);

// MORRAVINE. The repeated groups of the variants: {u16x2; bytes n}.
ULK_LAYOUT(morav_g36, 36, U16(0, 2), Bytes(4, 32));
ULK_LAYOUT(morav_g40, 40, U16(0, 2), Bytes(4, 36));
ULK_LAYOUT(morav_g60, 60, U16(0, 2), Bytes(4, 56));
ULK_LAYOUT(morav_g70, 70, U16(0, 2), Bytes(4, 30), U16(34, 2), Bytes(38, 28), U16(66, 2));
ULK_LAYOUT(morav_g132, 132, U16(0), Bytes(2, 130));
ULK_LAYOUT(morav_g136, 136, U16(0, 2), Bytes(4, 132));
// The 84 bytes that most variants of the 4560-byte union begin with.
ULK_LAYOUT(morav_a_head, 84, U16(0, 5), Bytes(10, 32), U16(42, 5), Bytes(52, 32));

// Variants of the 4560-byte union, by the kind word in front of it.
ULK_LAYOUT(morav_a0, 88, U16(0, 4), Rec(8, morav_g40, 2));
ULK_LAYOUT(morav_a1x, 336, Rec(0, morav_a_head), U16(84, 4), Rec(92, morav_g60, 4), U16(332, 2));
ULK_LAYOUT(morav_a1, 172, Rec(0, morav_a_head), U16(84, 3), Rec(90, morav_g36, 2), U16(162, 5));
ULK_LAYOUT(morav_a2, 4092, Rec(0, morav_a_head), U16(84, 3), Bytes(90, 2), Rec(92, morav_g40, 100));
ULK_LAYOUT(morav_a3, 148, Rec(0, morav_a_head), U16(84, 5), Bytes(94, 20), U16(114, 6), Bytes(126, 18), U16(144, 2));
ULK_LAYOUT(morav_a4, 172, Rec(0, morav_a_head), U16(84, 5), Bytes(94, 20), U16(114, 4), Bytes(122, 34), U16(156),
           Bytes(158, 10), U16(168, 2));
ULK_LAYOUT(morav_a5, 140, U16(0, 5), Bytes(10, 32), U16(42, 7), Bytes(56, 80), U16(136, 2));
ULK_LAYOUT(morav_a6, 800, U16(0, 5), Bytes(10, 32), U16(42, 4), Rec(50, morav_g40, 5), U16(250, 3),
           Rec(256, morav_g136, 4));
ULK_LAYOUT(morav_a7, 1368, U16(0, 3), Rec(6, morav_g36, 2), U16(78, 4), Rec(86, morav_g40, 32), U16(1366));
ULK_LAYOUT(morav_a11, 1492, U16(0, 5), Bytes(10, 32), U16(42, 3), Bytes(48, 2), Rec(50, morav_g40, 36), U16(1490));
ULK_LAYOUT(morav_a12, 3592, Rec(0, morav_a_head), U16(84, 3), Bytes(90, 2), Rec(92, morav_g70, 50));
ULK_LAYOUT(morav_a21, 4560, U16(0, 5), Bytes(10, 32), U16(42, 4), Bytes(50, 32), U16(82, 4), Bytes(90, 20),
           U16(110, 3), Bytes(116, 36), U16(152, 4), Bytes(160, 4400));

// Variants of the 532-byte union.
ULK_LAYOUT(morav_b5, 16, U16(0, 3), Bytes(6, 8), U16(14));
ULK_LAYOUT(morav_b6, 136, U16(0, 3), Bytes(6, 130));
ULK_LAYOUT(morav_b7, 532, U16(0, 2), Rec(4, morav_g132, 4));

int swap_morav_a0(uint8_t* p);
int swap_morav_a1x(uint8_t* p);
int swap_morav_a1(uint8_t* p);
int swap_morav_a2(uint8_t* p);
int swap_morav_a3(uint8_t* p);
int swap_morav_a4(uint8_t* p);
int swap_morav_a5(uint8_t* p);
int swap_morav_a6(uint8_t* p);
int swap_morav_a7(uint8_t* p);
int swap_morav_a11(uint8_t* p);
int swap_morav_a12(uint8_t* p);
int swap_morav_a21(uint8_t* p);
int swap_morav_b5(uint8_t* p);
int swap_morav_b6(uint8_t* p);
int swap_morav_b7(uint8_t* p);

// The selectors' variant numbers index these; a null entry names no variant.
// Kind 13 converts as kind 4.
inline constexpr qz_record_fn morav_kind_variants[] = {
    nullptr,       swap_morav_a0, swap_morav_a1, swap_morav_a1x, swap_morav_a2,  swap_morav_a3,  swap_morav_a4,
    swap_morav_a5, swap_morav_a6, swap_morav_a7, swap_morav_a11, swap_morav_a12, swap_morav_a4, swap_morav_a21};
inline constexpr ulk_union morav_kind_union = {select_morav_kind, morav_kind_variants, 14};
inline constexpr qz_record_fn morav_kind2_variants[] = {nullptr,       swap_rec_8_4,  swap_rec_8_4,  swap_morav_b5,
                                                        swap_morav_b6, swap_morav_b7, swap_u16_pair, swap_rec_8_4};
inline constexpr ulk_union morav_kind2_union = {select_morav_kind2, morav_kind2_variants, 8};

ULK_LAYOUT(morav_union_4560, 4560, Union(0, 4560, morav_kind_union));
ULK_LAYOUT(morav_union_532, 532, Union(0, 532, morav_kind2_union));
// The kind word at 2 is reversed before the union at 6 asks for it.
ULK_LAYOUT(morav_4568, 4568, U16(0, 3), Rec(6, morav_union_4560), U16(4566));

// Variants of the body, each with its 12-byte head of six u16 words.
ULK_LAYOUT(morav_40, 40, Rec(0, u16x6), U16(12, 3), Bytes(18, 20), U16(38));
ULK_LAYOUT(morav_4584, 4584, Rec(0, u16x6), U16(12, 2), Rec(16, morav_4568));
ULK_LAYOUT(morav_88, 88, Rec(0, u16x6), Rec(12, morav_g36, 2), U16(84, 2));
ULK_LAYOUT(morav_16, 16, Rec(0, u16x6), U16(12, 2));
ULK_LAYOUT(morav_24, 24, Rec(0, u16x6), U16(12, 6));
ULK_LAYOUT(morav_14, 14, Rec(0, u16x6), U16(12));
ULK_LAYOUT(morav_20, 20, Rec(0, u16x6), U16(12, 4));
// The kind word at 16 (third of the four words from 12) is reversed before
// the union at 20 asks for it.
ULK_LAYOUT(morav_556, 556, Rec(0, u16x6), U16(12, 4), Rec(20, morav_union_532), U16(552, 2));
ULK_LAYOUT(morav_12, 12, Rec(0, u16x6));
ULK_LAYOUT(morav_144, 144, Rec(0, u16x6), U16(12, 2), Bytes(16, 128));

int swap_morav_union_4560(uint8_t* u);
int swap_morav_union_532(uint8_t* u);
int swap_morav_4568(uint8_t* p);
int swap_morav_40(uint8_t* p);
int swap_morav_4584(uint8_t* p);
int swap_morav_88(uint8_t* p);
int swap_morav_16(uint8_t* p);
int swap_morav_24(uint8_t* p);
int swap_morav_14(uint8_t* p);
int swap_morav_20(uint8_t* p);
int swap_morav_556(uint8_t* p);
int swap_morav_12(uint8_t* p);
int swap_morav_144(uint8_t* p);

// Groups 0x0110 and 0x0140 share a variant, as do 0x0120, 0x0130, 0x01FF and
// 0x02FF, and 0x0150 and 0x0251; no group id gives 1.
inline constexpr qz_record_fn morav_group_variants[] = {
    nullptr,       nullptr,       swap_morav_40,  swap_morav_20,  swap_morav_4584, swap_morav_16,
    swap_morav_556, swap_morav_16, swap_morav_16,  swap_morav_16,  swap_morav_88,   swap_morav_12,
    swap_morav_4584, swap_morav_24, swap_morav_144, swap_morav_14, swap_morav_24};
inline constexpr ulk_union morav_group_union = {select_morav_group, morav_group_variants, 17};
// The group id is read directly before any byte of the body is converted;
// each variant converts the head itself. An unknown id leaves the body.
ULK_LAYOUT(morravine_body, 4584, Union(0, 4584, morav_group_union));

int swap_morravine_body(uint8_t* body);
