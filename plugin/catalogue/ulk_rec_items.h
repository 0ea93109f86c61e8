// Setting item records: the whole-message records of the user item inquiry
// and setting commands and of their replies, the item data records of the
// 0x0E01 items, and the blocks nested in them. Each routine converts its
// record in place and returns the declared size.
#pragma once
#include <cstdint>

#include "catalogue/ulk_item_heads.h"
#include "catalogue/ulk_layout.h"
#include "catalogue/ulk_msg_header.h"
#include "catalogue/ulk_rec_job_settings.h"
#include "catalogue/ulk_service_items.h"

// The common parts: the message header, the item head at 16, a pair of
// 16-bit words and the data head of a setting command.
constexpr ulk_field H() { return Fn(0, swap_msg_header, 16); }
constexpr ulk_field IH() { return Fn(16, swap_item_head, 16); }
constexpr ulk_field P(uint32_t off) { return Fn(off, swap_u16_pair, 4); }
constexpr ulk_field DH(uint32_t off) { return Fn(off, swap_item_data_head, 8); }

// Nested blocks.
ULK_LAYOUT(setting_rec_8, 8, U16(0), Bytes(2, 6));
ULK_LAYOUT(setting_rec_32, 32, U32(0), U16(4, 13), Bytes(30, 2));
ULK_LAYOUT(setting_rec_64, 64, U32(0), U16(4, 2), U32(8), U16(12, 2), Bytes(16, 4), Bytes(20, 28), U16(48, 2));
ULK_LAYOUT(setting_rec_272, 272, U32(0), U16(4, 12), U32(28), U16(32, 4), Bytes(40, 5), Bytes(45, 3), U16(48, 8),
           Bytes(64, 28), Bytes(92, 28), U16(120, 5));
ULK_LAYOUT(setting_rec_1680, 1680, Bytes(0, 24), Bytes(24, 24), U16(48, 2), Rec(52, setting_rec_8), U32(60),
           U32(64, 200), U32(864), U32(868, 200), Bytes(1668, 12));
ULK_LAYOUT(setting_rec_2328, 2328, U32(0), U16(4, 4), Rec(16, js_28), Rec(44, js_56a), Rec(100, js_8b),
           Rec(108, js_12b), Rec(120, js_44), Rec(164, js_60a), Rec(224, js_60b), Rec(284, js_8c), Rec(292, js_1552),
           Bytes(2308, 12));

// The heads of an item command (header and item head), of an inquiry
// command (and its tail at 32), and the start that every inquiry and
// setting record shares (a u32 and two u16 behind them).
ULK_LAYOUT(item_command_heads, 32, H(), IH());
ULK_LAYOUT(item_inquiry_heads, 36, Rec(0, item_command_heads), P(32));
ULK_LAYOUT(item_command_start, 44, Rec(0, item_inquiry_heads), U32(36), U16(40, 2));
// The head of every reply: header and item result.
ULK_LAYOUT(item_reply_head, 20, H(), P(16));

// Inquiry commands.
ULK_LAYOUT(item_60, 60, Rec(0, item_command_start), U32(44, 3), P(56));
ULK_LAYOUT(item_64, 64, Rec(0, item_command_start), U32(44, 4), P(60));
ULK_LAYOUT(item_68, 68, Rec(0, item_command_start), U32(44, 4), Bytes(60, 4), P(64));
ULK_LAYOUT(item_68_2, 68, Rec(0, item_command_start), U32(44, 5), P(64));
ULK_LAYOUT(item_92, 92, Rec(0, item_command_start), U32(44, 11), P(88));
ULK_LAYOUT(item_100, 100, Rec(0, item_command_start), U32(44, 5), Bytes(64, 32), P(96));
ULK_LAYOUT(item_104, 104, Rec(0, item_command_start), U32(44, 13), P(96), Bytes(100, 4));
ULK_LAYOUT(item_116, 116, Rec(0, item_command_start), U32(44, 6), Bytes(68, 44), P(112));

// Setting commands.
ULK_LAYOUT(item_140, 140, Rec(0, item_command_start), U32(44, 4), DH(60), U32(68), Rec(72, setting_rec_64), P(136));
ULK_LAYOUT(item_352, 352, Rec(0, item_command_start), U32(44, 5), DH(64), U32(72), Rec(76, setting_rec_272), P(348));
ULK_LAYOUT(item_1756, 1756, Rec(0, item_command_start), U32(44, 4), DH(60), U16(68, 2), Rec(72, setting_rec_1680),
           P(1752));

// Replies. The counted ones read their count at 20 after its reversal (a
// reply arrives in wire order) and convert at most the entries they have
// room for.
ULK_LAYOUT(item_u32_entry, 4, U32(0));
ULK_LAYOUT(item_24, 24, Rec(0, item_reply_head), U16(20), U16(22));
ULK_LAYOUT(item_72, 72, Rec(0, item_reply_head), U32(20, 9), U16(56, 8));
ULK_LAYOUT(item_84, 84, Rec(0, item_reply_head), Rec(20, setting_rec_64));
ULK_LAYOUT(item_280, 280, Rec(0, item_reply_head), U32(20), Rec(24, setting_rec_32, 8, 32));
ULK_LAYOUT(item_424, 424, Rec(0, item_reply_head), U32(20), List(24, item_u32_entry, 20, ulk_count::host_u32, 100));
ULK_LAYOUT(item_428, 428, Rec(0, item_reply_head), U32(20), Bytes(24, 4),
           List(28, item_u32_entry, 20, ulk_count::host_u32, 100));
ULK_LAYOUT(item_536, 536, Rec(0, item_reply_head), U32(20), Rec(24, setting_rec_64, 8, 64));
ULK_LAYOUT(item_1700, 1700, Rec(0, item_reply_head), Rec(20, setting_rec_1680));
ULK_LAYOUT(item_2200, 2200, Rec(0, item_reply_head), U32(20),
           List(24, setting_rec_272, 20, ulk_count::host_u32, 8, 272));
static_assert(item_424.size == 24 + 100 * item_u32_entry.size && item_428.size == 28 + 100 * item_u32_entry.size &&
                  item_2200.size == 24 + 8 * setting_rec_272.size,
              "the counted replies have room for 100, 100 and 8 entries");
ULK_LAYOUT(item_2352, 2352, Rec(0, item_reply_head), U16(20, 2), Rec(24, setting_rec_2328));

// Item data of the 0x0E01 items, placed at 20 of a reply or 32 of a command.
ULK_LAYOUT(item_76, 76, U16(0), Bytes(2, 22), U16(26), Bytes(28, 22), U16(50), Bytes(52, 22));
ULK_LAYOUT(item_396, 396, U16(0), Bytes(2, 130), U16(132), Bytes(134, 130), U16(264), Bytes(266, 130));
ULK_LAYOUT(item_64_4, 64, U32(0), U16(4, 2), Bytes(12, 52));

int swap_setting_rec_8(uint8_t* p);
int swap_setting_rec_32(uint8_t* p);
int swap_setting_rec_64(uint8_t* p);
int swap_setting_rec_272(uint8_t* p);
int swap_setting_rec_1680(uint8_t* p);
int swap_setting_rec_2328(uint8_t* p);

int swap_item_60(uint8_t* p);
int swap_item_64(uint8_t* p);
int swap_item_64_2(uint8_t* p);
int swap_item_64_3(uint8_t* p);
int swap_item_68(uint8_t* p);
int swap_item_68_2(uint8_t* p);
int swap_item_92(uint8_t* p);
int swap_item_92_2(uint8_t* p);
int swap_item_100(uint8_t* p);
int swap_item_104(uint8_t* p);
int swap_item_116(uint8_t* p);

int swap_item_140(uint8_t* p);
int swap_item_352(uint8_t* p);
int swap_item_1756(uint8_t* p);

int swap_item_20(uint8_t* p);
int swap_item_20_2(uint8_t* p);
int swap_item_20_3(uint8_t* p);
int swap_item_24_2(uint8_t* p);
int swap_item_24_3(uint8_t* p);
int swap_item_72(uint8_t* p);
int swap_item_84(uint8_t* p);
int swap_item_280(uint8_t* p);
int swap_item_424(uint8_t* p);
int swap_item_428(uint8_t* p);
int swap_item_536(uint8_t* p);
int swap_item_1700(uint8_t* p);
int swap_item_2200(uint8_t* p);
int swap_item_2352(uint8_t* p);

int swap_item_76(uint8_t* p);
int swap_item_396(uint8_t* p);
int swap_item_64_4(uint8_t* p);
