// Reply element and list records, the user item variant and sub-item
// records, and the small records that many converters share. Each record is
// a layout table (named as its routine without "swap_") and a routine of the
// same name that walks it and returns the declared size. The tables stand
// here so that other record families can nest them.
#pragma once
#include <cstdint>
#include <iterator>

#include "catalogue/ulk_item_heads.h"
#include "catalogue/ulk_layout.h"
#include "catalogue/ulk_msg_header.h"
#include "catalogue/ulk_selectors.h"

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

// User item variants: a 112-byte head whose u16 at 8 is the variant id, and
// a tail at 112 by variant. The tails of 0x04 and 0x07 end 2 bytes before
// their record's declared size.
ULK_LAYOUT(variant_head, 112, U16(0, 5), Bytes(10, 32), Bytes(42, 32), U16(74), Bytes(76, 32), U32(108));
ULK_LAYOUT(variant_tail_06, 168, Bytes(0, 132), Bytes(132, 32), U32(164));
ULK_LAYOUT(variant_tail_0b, 164, Bytes(0, 132), Rec(132, variant_part_28), U16(160));
ULK_LAYOUT(variant_tail_09, 412, Bytes(0, 124), Bytes(124, 32), Bytes(156, 32), Bytes(188, 24), U16(212, 5),
           Rec(224, variant_part_28), Rec(252, text_30));
ULK_LAYOUT(variant_tail_80, 544, U16(0, 257), Rec(514, text_30));
ULK_LAYOUT(variant_tail_0a, 240, Bytes(0, 132), Bytes(132, 48), Bytes(180, 20), U16(200, 2), Rec(204, variant_part_28),
           U16(232));
ULK_LAYOUT(variant_tail_40, 20, U32(0), U16(4, 7));
ULK_LAYOUT(variant_tail_05, 228, U16(0), Bytes(2, 132), U16(134), Bytes(136, 32), Bytes(168, 32),
           Rec(200, variant_part_28));
ULK_LAYOUT(variant_tail_04, 138, U16(0), Bytes(2, 132), U16(134, 2));
ULK_LAYOUT(variant_tail_07, 558, Bytes(0, 132), Bytes(132, 256), U16(388), Bytes(390, 132), Bytes(522, 32));

constexpr uint32_t VARIANT_TAIL_AT = 112;
ULK_LAYOUT(rec_112, 112, Rec(0, variant_head));
ULK_LAYOUT(rec_280, 280, Rec(0, variant_head), Rec(VARIANT_TAIL_AT, variant_tail_06));
ULK_LAYOUT(rec_276, 276, Rec(0, variant_head), Rec(VARIANT_TAIL_AT, variant_tail_0b));
ULK_LAYOUT(rec_524, 524, Rec(0, variant_head), Rec(VARIANT_TAIL_AT, variant_tail_09));
ULK_LAYOUT(rec_656, 656, Rec(0, variant_head), Rec(VARIANT_TAIL_AT, variant_tail_80));
ULK_LAYOUT(rec_352, 352, Rec(0, variant_head), Rec(VARIANT_TAIL_AT, variant_tail_0a));
ULK_LAYOUT(rec_132, 132, Rec(0, variant_head), Rec(VARIANT_TAIL_AT, variant_tail_40));
ULK_LAYOUT(rec_340, 340, Rec(0, variant_head), Rec(VARIANT_TAIL_AT, variant_tail_05));
ULK_LAYOUT(rec_252, 252, Rec(0, variant_head), Rec(VARIANT_TAIL_AT, variant_tail_04));
ULK_LAYOUT(rec_672, 672, Rec(0, variant_head), Rec(VARIANT_TAIL_AT, variant_tail_07));
constexpr bool head_and_tail(const ulk_layout& rec, const ulk_layout& tail, uint32_t short_by = 0) {
  return rec.size == VARIANT_TAIL_AT + tail.size + short_by;
}
static_assert(head_and_tail(rec_280, variant_tail_06) && head_and_tail(rec_276, variant_tail_0b) &&
                  head_and_tail(rec_524, variant_tail_09) && head_and_tail(rec_656, variant_tail_80) &&
                  head_and_tail(rec_352, variant_tail_0a) && head_and_tail(rec_132, variant_tail_40) &&
                  head_and_tail(rec_340, variant_tail_05),
              "a variant record is its head and its tail");
static_assert(head_and_tail(rec_252, variant_tail_04, 2) && head_and_tail(rec_672, variant_tail_07, 2),
              "the tails of 0x04 and 0x07 end 2 bytes short");

int swap_variant_head(uint8_t* p);
int swap_variant_tail_06(uint8_t* p);
int swap_variant_tail_0b(uint8_t* p);
int swap_variant_tail_09(uint8_t* p);
int swap_variant_tail_80(uint8_t* p);
int swap_variant_tail_0a(uint8_t* p);
int swap_variant_tail_40(uint8_t* p);
int swap_variant_tail_05(uint8_t* p);
int swap_variant_tail_04(uint8_t* p);
int swap_variant_tail_07(uint8_t* p);
int swap_rec_112(uint8_t* p);
int swap_rec_280(uint8_t* p);
int swap_rec_276(uint8_t* p);
int swap_rec_524(uint8_t* p);
int swap_rec_656(uint8_t* p);
int swap_rec_352(uint8_t* p);
int swap_rec_132(uint8_t* p);
int swap_rec_340(uint8_t* p);
int swap_rec_252(uint8_t* p);
int swap_rec_672(uint8_t* p);

// The variant array: a u16, then 257 slots of 672 bytes (the largest
// variant) from 4, each converted as the variant that select_list_kind names
// for its id; the array knows five of the ten variants.
inline constexpr qz_record_fn list_kind_variants[] = {swap_rec_276, swap_rec_352, swap_rec_524, swap_rec_672,
                                                      swap_rec_280};
inline constexpr ulk_union list_kind_union = {select_list_kind, list_kind_variants,
                                              static_cast<uint32_t>(std::size(list_kind_variants))};
constexpr uint32_t VARIANT_SLOTS = 257;
ULK_LAYOUT(variant_slot, 672, Union(0, 672, list_kind_union));
ULK_LAYOUT(rec_172708, 172708, U16(0), Rec(4, variant_slot, VARIANT_SLOTS));
static_assert(variant_slot.size == rec_672.size, "a slot holds the largest variant");
static_assert(rec_172708.size == 4 + VARIANT_SLOTS * variant_slot.size, "the array is its head and 257 slots");

int swap_rec_172708(uint8_t* p);

// Sub-item records of the user items.
ULK_LAYOUT(sub_head_36, 36, U16(0, 3), Rec(8, u32x3), U16(20, 5), U32(32));
ULK_LAYOUT(sub_entry_172, 172, U16(0, 2), Bytes(4, 32), U16(36), U32(40), Bytes(44, 128));
ULK_LAYOUT(rec_11056, 11056, Fn(0, swap_u16_pair, 4), Rec(4, sub_head_36), U16(40, 2), U32(44),
           Rec(48, sub_entry_172, 64));
ULK_LAYOUT(rec_1424, 1424, Fn(0, swap_u16_pair, 4), Rec(4, sub_head_36), U16(40, 2), U32(44),
           Rec(48, sub_entry_172, 8));
ULK_LAYOUT(rec_548, 548, Rec(0, sub_head_36), Bytes(36, 512));
ULK_LAYOUT(rec_3088, 3088, Fn(0, swap_u16_pair, 4), Rec(4, u16x6, 257));
ULK_LAYOUT(rec_1180, 1180, U32(0, 3), Bytes(12, 384), Bytes(396, 256), Bytes(652, 256), Bytes(908, 16),
           Bytes(924, 256));
ULK_LAYOUT(rec_904, 904, U32(0), Bytes(4, 256), U32(388), Bytes(392, 256), Bytes(648, 256));
static_assert(rec_11056.size == 48 + 64 * sub_entry_172.size && rec_1424.size == 48 + 8 * sub_entry_172.size &&
                  rec_3088.size == 4 + 257 * u16x6.size,
              "sub-item lists fill their records");

int swap_sub_head_36(uint8_t* p);
int swap_sub_entry_172(uint8_t* p);
int swap_rec_11056(uint8_t* p);
int swap_rec_1424(uint8_t* p);
int swap_rec_548(uint8_t* p);
int swap_rec_3088(uint8_t* p);
int swap_rec_1180(uint8_t* p);
int swap_rec_904(uint8_t* p);

// The job-list inquiry command, whole message; its u16 at 20 is the list
// kind that chooses the reply's list layout.
ULK_LAYOUT(joblist_inquiry, 472, Fn(0, swap_msg_header, QZ_MSG_HEADER_SIZE), U16(16, 10), U32(36, 2), U16(44), U16(46),
           Bytes(48, 420), U16(468), U16(470));
constexpr uint32_t JOBLIST_KIND_AT = 20;

// Job-list elements.
ULK_LAYOUT(job_entry_1_group, 16, U16(0, 2), U32(4, 2), U16(12, 2));
ULK_LAYOUT(job_entry_1, 180, U32(0, 2), U16(8, 8), Bytes(24, 24), Rec(48, job_entry_1_group, 2), Rec(80, u16x6),
           Bytes(92, 36));
ULK_LAYOUT(job_entry_2, 1916, U32(0, 4), U16(16, 9), U32(36), U16(40, 2), Rec(44, rec_6, 256), Bytes(1580, 24),
           Rec(1604, u16x6), Bytes(1616, 36));
// qzJobListRecord, the record the client library's pre-filter reads: job id
// at 0, job handle at 8, name text at 28, status at 160, total up time
// (1/256 units) at 350.
ULK_LAYOUT(job_entry_4, 380, U32(0, 4), U16(16, 6), Bytes(28, 24), U16(160, 2), U32(164), Bytes(168, 1),
           U32(172, 5), U16(192), U16(196), Bytes(200, 24), Bytes(224, 24), Bytes(260, 24), Bytes(284, 8), U16(292),
           Bytes(296, 36), U32(332, 4), U16(348), U16(350), U32(356, 6));
ULK_LAYOUT(job_entry_5, 156, U32(0, 3), Rec(12, u16x6), U16(24, 2), U32(28), U16(32, 2), Bytes(36, 24), Bytes(60, 24),
           U32(84), Bytes(88, 36), Bytes(124, 24), U32(148));
ULK_LAYOUT(job_subentry_7, 60, Bytes(0, 24), Bytes(28, 24), U16(56));
ULK_LAYOUT(job_entry_7, 15480, U32(0, 3), Rec(12, u16x6), U16(24, 2), U32(28), Rec(32, u16x6), U16(44), U32(48),
           U16(52, 2), Rec(56, job_subentry_7, 256), Bytes(15416, 36), Bytes(15452, 24));
ULK_LAYOUT(job_entry_9, 84, U32(0), U16(4, 6), Bytes(16, 24), U16(40), Bytes(42, 24), U32(68), U16(72), U32(76, 2));
ULK_LAYOUT(job_entry_10, 108, U32(0, 3), Rec(12, u16x6), U16(24, 2), Bytes(28, 36), Bytes(64, 36));
ULK_LAYOUT(job_subentry_11, 84, Bytes(0, 36), Bytes(36, 36), U16(72), U32(76, 2));
ULK_LAYOUT(job_entry_11, 21632, U32(0, 3), Rec(12, u16x6), U16(24), Rec(26, u16x6), U16(38),
           Rec(40, job_subentry_11, 256), U32(21544), Bytes(21548, 36), Bytes(21584, 36), U16(21620));

// Job lists at byte 20 of the reply. A reply arrives in wire order, so the
// count at 4 is read directly once reversed; the entries stop at the room
// their declared size leaves (16 for kind 4, 8 for the others).
ULK_LAYOUT(joblist_reply_1, 1448, U32(0), U32(4), List(8, job_entry_1, 4, ulk_count::host_u32, 8));
ULK_LAYOUT(joblist_reply_2, 15340, U32(0), U32(4), U16(8), U16(10), List(12, job_entry_2, 4, ulk_count::host_u32, 8));
// Total job count at 0; the 4 bytes at 8 stay as they are.
ULK_LAYOUT(joblist_reply_4, 6092, U32(0), U32(4), List(12, job_entry_4, 4, ulk_count::host_u32, 16));
// List kinds 5 and 6.
ULK_LAYOUT(joblist_reply_5, 1256, U32(0), U32(4), List(8, job_entry_5, 4, ulk_count::host_u32, 8));
// Kinds 7 and 11 carry one entry whatever the word at 4 holds.
ULK_LAYOUT(joblist_reply_7, 15488, U32(0), U32(4), Rec(8, job_entry_7));
ULK_LAYOUT(joblist_reply_9, 684, U32(0), U32(4), U16(8), U16(10), List(12, job_entry_9, 4, ulk_count::host_u32, 8));
ULK_LAYOUT(joblist_reply_10, 876, U32(0), U32(4), U16(8), U16(10), List(12, job_entry_10, 4, ulk_count::host_u32, 8));
ULK_LAYOUT(joblist_reply_11, 21640, U32(0), U32(4), Rec(8, job_entry_11));
constexpr bool head_and_room(const ulk_layout& list, uint32_t head, const ulk_layout& entry, uint32_t room) {
  return list.size == head + room * entry.size;
}
static_assert(head_and_room(joblist_reply_1, 8, job_entry_1, 8) && head_and_room(joblist_reply_2, 12, job_entry_2, 8) &&
                  head_and_room(joblist_reply_4, 12, job_entry_4, 16) &&
                  head_and_room(joblist_reply_5, 8, job_entry_5, 8) &&
                  head_and_room(joblist_reply_7, 8, job_entry_7, 1) &&
                  head_and_room(joblist_reply_9, 12, job_entry_9, 8) &&
                  head_and_room(joblist_reply_10, 12, job_entry_10, 8) &&
                  head_and_room(joblist_reply_11, 8, job_entry_11, 1),
              "a job list is its head and its room");
// The largest reply fills the capacity the client library asks for.
static_assert(QZ_MSG_HEADER_SIZE + 4 + joblist_reply_11.size == 21660, "job-list reply capacity");

int swap_joblist_inquiry(uint8_t* p);
int swap_job_entry_1(uint8_t* p);
int swap_job_entry_2(uint8_t* p);
int swap_job_entry_4(uint8_t* p);
int swap_job_entry_5(uint8_t* p);
int swap_job_subentry_7(uint8_t* p);
int swap_job_entry_7(uint8_t* p);
int swap_job_entry_9(uint8_t* p);
int swap_job_entry_10(uint8_t* p);
int swap_job_subentry_11(uint8_t* p);
int swap_job_entry_11(uint8_t* p);
int swap_joblist_reply_1(uint8_t* p);
int swap_joblist_reply_2(uint8_t* p);
int swap_joblist_reply_4(uint8_t* p);
int swap_joblist_reply_5(uint8_t* p);
int swap_joblist_reply_7(uint8_t* p);
int swap_joblist_reply_9(uint8_t* p);
int swap_joblist_reply_10(uint8_t* p);
int swap_joblist_reply_11(uint8_t* p);

// The log inquiry command, whole message: the byte at 36 is the element
// layout and the u16 at 38 the element count (signed) of the reply.
ULK_LAYOUT(log_inquiry, 480, Fn(0, swap_msg_header, QZ_MSG_HEADER_SIZE), Fn(16, swap_item_head, 16),
           Fn(32, swap_u16_pair, 4), Bytes(36, 1), Bytes(37, 1), U16(38), U16(40, 2), U32(44), U32(468),
           Fn(476, swap_u16_pair, 4));
constexpr uint32_t LOG_LAYOUT_AT = 36;
constexpr uint32_t LOG_COUNT_AT = 38;

// The log reply's head, whole message; the elements follow from 60.
ULK_LAYOUT(log_reply_head, 60, Fn(0, swap_msg_header, QZ_MSG_HEADER_SIZE), Fn(16, swap_u16_pair, 4), Bytes(20, 3),
           U16(24, 3), U32(32, 7));

// Log elements, laid end to end at their declared size.
ULK_LAYOUT(log_entry_0, 748, U16(0), Bytes(2, 2), U32(4), U32(12), U32(52, 3), Rec(64, u32x6, 3), Bytes(136, 52),
           Bytes(268, 28), U32(296), U16(300), Bytes(302, 2), U32(304), Bytes(308, 36), Bytes(344, 36), Bytes(380, 2),
           Bytes(383, 28), Bytes(411, 36), U32(668, 4), Bytes(684, 36));
ULK_LAYOUT(log_entry_2, 252, U16(0), Bytes(2, 2), U32(4, 3), Rec(16, u32x6, 3), Bytes(88, 80), U32(168), U16(172, 2),
           U32(176, 4), Bytes(192, 36));
ULK_LAYOUT(log_entry_3, 516, U16(0), Rec(4, u32x6), Bytes(28, 1), U16(30, 2), Bytes(36, 36), U16(72), Bytes(76, 28),
           U32(104, 2), Bytes(112, 4), Rec(116, u32x6, 2), U32(164, 4), Bytes(180, 52), Bytes(304, 24), U16(328),
           Bytes(332, 28), Bytes(360, 28), U16(388), Bytes(392, 28), U16(420, 14), U32(448), Bytes(452, 36));
ULK_LAYOUT(log_entry_4, 728, U16(0), Rec(4, u32x6), Bytes(28, 1), U16(30, 3), Bytes(36, 36), Bytes(168, 36),
           Rec(204, u32x6, 2), U32(252, 3), Bytes(264, 201), U32(468, 4), Bytes(484, 36), U32(520, 2));
ULK_LAYOUT(log_entry_9, 212, U16(0), Bytes(2, 2), U32(4, 3), Rec(16, u32x6, 3), Bytes(88, 52), Bytes(140, 28),
           U32(168), U16(172, 2), U32(176), Bytes(180, 24), U32(204, 2));
ULK_LAYOUT(log_entry_11, 128, U16(0), Bytes(2, 2), Rec(4, u32x6, 2), Bytes(52, 28), U32(104, 3));

int swap_log_inquiry(uint8_t* p);
int swap_log_reply_head(uint8_t* p);
int swap_log_entry_0(uint8_t* p);
int swap_log_entry_2(uint8_t* p);
int swap_log_entry_3(uint8_t* p);
int swap_log_entry_4(uint8_t* p);
int swap_log_entry_9(uint8_t* p);
int swap_log_entry_11(uint8_t* p);

// Catalogue converters of the two inquiry replies; both read their keys from
// the request, still in host order.
// Header, u16 at 16 and 18, then the job list at 20 by the request's list
// kind (1, 2, 4, 5 and 6, 7, 9, 10, 11; any other kind: nothing more).
int qzConvertReply_TXCORE_JOBLISTINQ(const uint8_t* request, uint8_t* reply, uint32_t size);
// The 60-byte head, then as many elements as the request's signed count at
// 38 says (none for 0 or less), end to end from 60, of the layout that its
// byte at 36 names (none above 11).
int qzConvertReply_TXCORE_LOGINQ(const uint8_t* request, uint8_t* reply, uint32_t size);
