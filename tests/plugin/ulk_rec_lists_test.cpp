// Reply element and list records, the user item records and the small
// shared records: each layout against its text written out by hand, with a
// guard pattern that shows any misplaced field, and the declared size as the
// result whatever the content.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "catalogue/ulk_rec_lists.h"
#include "ulk_driver.h"
#include "record_fixture.h"

using namespace rec_fixture;

namespace {

struct record_case {
  const char* name;
  qz_record_fn fn;
  uint32_t size;
  std::string text;
};

// Layouts written out from the protocol's record tables.
const layouts nested = {
    {"u16_pair", "0 u16x2"},
    {"rec_6", "0 u16x3"},
    {"u16x6", "0 u16x6"},
    {"u32x3", "0 u32x3"},
    {"u32x6", "0 u32x6"},
    {"text_30", "size 30"},
    {"part_28", "0 bytes 1; 2 u16x4; 12 u32; 16 u16x4; 24 u32"},
    {"msg_header", "0 u16x4; 8 u32x2"},
    {"item_head", "0 u16_pair; 4 u16x6"},
    {"head", "0 u16x5; 10 bytes 32; 42 bytes 32; 74 u16; 76 bytes 32; 108 u32"},
    {"tail_06", "0 bytes 132; 132 bytes 32; 164 u32"},
    {"tail_0b", "0 bytes 132; 132 part_28; 160 u16"},
    {"tail_09", "0 bytes 124; 124 bytes 32; 156 bytes 32; 188 bytes 24; 212 u16x5; 224 part_28; 252 text_30"},
    {"tail_80", "0 u16x257; 514 text_30"},
    {"tail_0a", "0 bytes 132; 132 bytes 48; 180 bytes 20; 200 u16x2; 204 part_28; 232 u16"},
    {"tail_40", "0 u32; 4 u16x7"},
    {"tail_05", "0 u16; 2 bytes 132; 134 u16; 136 bytes 32; 168 bytes 32; 200 part_28"},
    {"tail_04", "0 u16; 2 bytes 132; 134 u16x2"},
    {"tail_07", "0 bytes 132; 132 bytes 256; 388 u16; 390 bytes 132; 522 bytes 32"},
    {"rec_276", "0 head; 112 tail_0b"},
    {"rec_352", "0 head; 112 tail_0a"},
    {"rec_524", "0 head; 112 tail_09"},
    {"rec_672", "0 head; 112 tail_07"},
    {"rec_280", "0 head; 112 tail_06"},
    {"sub_head_36", "0 u16x3; 8 u32x3; 20 u16x5; 32 u32"},
    {"sub_entry_172", "0 u16x2; 4 bytes 32; 36 u16; 40 u32; 44 bytes 128"},
    {"group_16", "0 u16; 2 u16; 4 u32; 8 u32; 12 u16; 14 u16"},
    {"job_entry_1", "0 u32x2; 8 u16x8; 24 bytes 24; 48 group_16x2/16; 80 u16x6; 92 bytes 36"},
    {"job_entry_2",
     "0 u32x4; 16 u16x9; 36 u32; 40 u16x2; 44 rec_6x256/6; 1580 bytes 24; 1604 u16x6; 1616 bytes 36"},
    {"job_entry_4",
     "0 u32; 4 u32; 8 u32; 12 u32; 16 u16x6; 28 bytes 24; 160 u16; 162 u16; 164 u32; 168 bytes 1; 172 u32x5; "
     "192 u16; 196 u16; 200 bytes 24; 224 bytes 24; 260 bytes 24; 284 bytes 8; 292 u16; 296 bytes 36; "
     "332 u32x4; 348 u16; 350 u16; 356 u32x6"},
    {"job_entry_5",
     "0 u32x3; 12 u16x6; 24 u16x2; 28 u32; 32 u16x2; 36 bytes 24; 60 bytes 24; 84 u32; 88 bytes 36; "
     "124 bytes 24; 148 u32"},
    {"job_subentry_7", "0 bytes 24; 28 bytes 24; 56 u16"},
    {"job_entry_7",
     "0 u32x3; 12 u16x6; 24 u16x2; 28 u32; 32 u16x6; 44 u16; 48 u32; 52 u16x2; 56 job_subentry_7x256/60; "
     "15416 bytes 36; 15452 bytes 24"},
    {"job_entry_9", "0 u32; 4 u16x6; 16 bytes 24; 40 u16; 42 bytes 24; 68 u32; 72 u16; 76 u32x2"},
    {"job_entry_10", "0 u32x3; 12 u16x6; 24 u16x2; 28 bytes 36; 64 bytes 36"},
    {"job_subentry_11", "0 bytes 36; 36 bytes 36; 72 u16; 76 u32x2"},
    {"job_entry_11",
     "0 u32x3; 12 u16x6; 24 u16; 26 u16x6; 38 u16; 40 job_subentry_11x256/84; 21544 u32; 21548 bytes 36; "
     "21584 bytes 36; 21620 u16"},
    {"log_entry_0",
     "0 u16; 2 bytes 2; 4 u32; 12 u32; 52 u32x3; 64 u32x6x3/24; 136 bytes 52; 268 bytes 28; 296 u32; 300 u16; "
     "302 bytes 2; 304 u32; 308 bytes 36; 344 bytes 36; 380 bytes 2; 383 bytes 28; 411 bytes 36; 668 u32x4; "
     "684 bytes 36"},
    {"log_entry_2",
     "0 u16; 2 bytes 2; 4 u32x3; 16 u32x6x3/24; 88 bytes 80; 168 u32; 172 u16x2; 176 u32x4; 192 bytes 36"},
    {"log_entry_3",
     "0 u16; 4 u32x6; 28 bytes 1; 30 u16x2; 36 bytes 36; 72 u16; 76 bytes 28; 104 u32x2; 112 bytes 4; "
     "116 u32x6x2/24; 164 u32x4; 180 bytes 52; 304 bytes 24; 328 u16; 332 bytes 28; 360 bytes 28; 388 u16; "
     "392 bytes 28; 420 u16x14; 448 u32; 452 bytes 36"},
    {"log_entry_4",
     "0 u16; 4 u32x6; 28 bytes 1; 30 u16x3; 36 bytes 36; 168 bytes 36; 204 u32x6x2/24; 252 u32x3; "
     "264 bytes 201; 468 u32x4; 484 bytes 36; 520 u32x2"},
    {"log_entry_9",
     "0 u16; 2 bytes 2; 4 u32x3; 16 u32x6x3/24; 88 bytes 52; 140 bytes 28; 168 u32; 172 u16x2; 176 u32; "
     "180 bytes 24; 204 u32x2"},
    {"log_entry_11", "0 u16; 2 bytes 2; 4 u32x6x2/24; 52 bytes 28; 104 u32x3"},
};

const std::vector<record_case> small_records = {
    {"swap_rec_6", swap_rec_6, 6, "0 u16x3"},
    {"swap_u16x6", swap_u16x6, 12, "0 u16x6"},
    {"swap_u32x3", swap_u32x3, 12, "0 u32x3"},
    {"swap_u32x6", swap_u32x6, 24, "0 u32x6"},
    {"swap_rec_8_4", swap_rec_8_4, 8, "0 u16x4"},
    {"swap_rec_8_5", swap_rec_8_5, 8, "0 u16x4"},
    {"swap_rec_8_2", swap_rec_8_2, 8, "0 u16_pair; 4 u32"},
    {"swap_rec_8_3", swap_rec_8_3, 8, "0 u16_pair; 4 u32"},
    {"swap_rec_12", swap_rec_12, 12, "0 u16_pair; 4 u16x2; 8 u32"},
    {"swap_rec_12_2", swap_rec_12_2, 12, "0 u16_pair; 4 u16x2; 8 u32"},
    {"swap_rec_16_2", swap_rec_16_2, 16, "0 u16_pair; 4 u16x4; 12 u32"},
    {"swap_rec_10", swap_rec_10, 10, "0 u16x5"},
    {"swap_rec_144", swap_rec_144, 144, "0 u16x70; 140 u32"},
    {"swap_text_30", swap_text_30, 30, "size 30"},
    {"swap_variant_part_28", swap_variant_part_28, 28, "0 bytes 1; 2 u16x4; 12 u32; 16 u16x4; 24 u32"},
};

const std::string& text_of(const char* name) { return nested.at(name); }

const std::vector<record_case> fixed_records = {
    {"swap_variant_head", swap_variant_head, 112, text_of("head")},
    {"swap_variant_tail_06", swap_variant_tail_06, 168, text_of("tail_06")},
    {"swap_variant_tail_0b", swap_variant_tail_0b, 164, text_of("tail_0b")},
    {"swap_variant_tail_09", swap_variant_tail_09, 412, text_of("tail_09")},
    {"swap_variant_tail_80", swap_variant_tail_80, 544, text_of("tail_80")},
    {"swap_variant_tail_0a", swap_variant_tail_0a, 240, text_of("tail_0a")},
    {"swap_variant_tail_40", swap_variant_tail_40, 20, text_of("tail_40")},
    {"swap_variant_tail_05", swap_variant_tail_05, 228, text_of("tail_05")},
    {"swap_variant_tail_04", swap_variant_tail_04, 138, text_of("tail_04")},
    {"swap_variant_tail_07", swap_variant_tail_07, 558, text_of("tail_07")},
    {"swap_rec_112", swap_rec_112, 112, "0 head"},
    {"swap_rec_280", swap_rec_280, 280, "0 head; 112 tail_06"},
    {"swap_rec_276", swap_rec_276, 276, "0 head; 112 tail_0b"},
    {"swap_rec_524", swap_rec_524, 524, "0 head; 112 tail_09"},
    {"swap_rec_656", swap_rec_656, 656, "0 head; 112 tail_80"},
    {"swap_rec_352", swap_rec_352, 352, "0 head; 112 tail_0a"},
    {"swap_rec_132", swap_rec_132, 132, "0 head; 112 tail_40"},
    {"swap_rec_340", swap_rec_340, 340, "0 head; 112 tail_05"},
    {"swap_rec_252", swap_rec_252, 252, "0 head; 112 tail_04"},
    {"swap_rec_672", swap_rec_672, 672, "0 head; 112 tail_07"},
    {"swap_sub_head_36", swap_sub_head_36, 36, text_of("sub_head_36")},
    {"swap_sub_entry_172", swap_sub_entry_172, 172, text_of("sub_entry_172")},
    {"swap_rec_11056", swap_rec_11056, 11056,
     "0 u16_pair; 4 sub_head_36; 40 u16x2; 44 u32; 48 sub_entry_172x64/172"},
    {"swap_rec_1424", swap_rec_1424, 1424, "0 u16_pair; 4 sub_head_36; 40 u16x2; 44 u32; 48 sub_entry_172x8/172"},
    {"swap_rec_548", swap_rec_548, 548, "0 sub_head_36; 36 bytes 512"},
    {"swap_rec_3088", swap_rec_3088, 3088, "0 u16_pair; 4 u16x6x257/12"},
    {"swap_rec_1180", swap_rec_1180, 1180,
     "0 u32x3; 12 bytes 384; 396 bytes 256; 652 bytes 256; 908 bytes 16; 924 bytes 256"},
    {"swap_rec_904", swap_rec_904, 904, "0 u32; 4 bytes 256; 388 u32; 392 bytes 256; 648 bytes 256"},
    {"swap_job_entry_1", swap_job_entry_1, 180, text_of("job_entry_1")},
    {"swap_job_entry_2", swap_job_entry_2, 1916, text_of("job_entry_2")},
    {"swap_job_entry_4", swap_job_entry_4, 380, text_of("job_entry_4")},
    {"swap_job_entry_5", swap_job_entry_5, 156, text_of("job_entry_5")},
    {"swap_job_subentry_7", swap_job_subentry_7, 60, text_of("job_subentry_7")},
    {"swap_job_entry_7", swap_job_entry_7, 15480, text_of("job_entry_7")},
    {"swap_job_entry_9", swap_job_entry_9, 84, text_of("job_entry_9")},
    {"swap_job_entry_10", swap_job_entry_10, 108, text_of("job_entry_10")},
    {"swap_job_subentry_11", swap_job_subentry_11, 84, text_of("job_subentry_11")},
    {"swap_job_entry_11", swap_job_entry_11, 21632, text_of("job_entry_11")},
    {"swap_joblist_inquiry", swap_joblist_inquiry, 472,
     "0 msg_header; 16 u16x10; 36 u32x2; 44 u16; 46 u16; 48 bytes 420; 468 u16; 470 u16"},
    {"swap_log_inquiry", swap_log_inquiry, 480,
     "0 msg_header; 16 item_head; 32 u16_pair; 36 bytes 1; 37 bytes 1; 38 u16; 40 u16x2; 44 u32; 468 u32; "
     "476 u16_pair"},
    {"swap_log_reply_head", swap_log_reply_head, 60, "0 msg_header; 16 u16_pair; 20 bytes 3; 24 u16x3; 32 u32x7"},
    {"swap_log_entry_0", swap_log_entry_0, 748, text_of("log_entry_0")},
    {"swap_log_entry_2", swap_log_entry_2, 252, text_of("log_entry_2")},
    {"swap_log_entry_3", swap_log_entry_3, 516, text_of("log_entry_3")},
    {"swap_log_entry_4", swap_log_entry_4, 728, text_of("log_entry_4")},
    {"swap_log_entry_9", swap_log_entry_9, 212, text_of("log_entry_9")},
    {"swap_log_entry_11", swap_log_entry_11, 128, text_of("log_entry_11")},
};

void check_records(const std::vector<record_case>& cases) {
  for (const record_case* c = cases.data(); c != cases.data() + cases.size(); ++c) {
    SCOPED_TRACE(c->name);
    expect_record(c->fn, c->size, c->text, nested);
    bytes zero(c->size, 0);
    EXPECT_EQ(run(c->fn, zero), static_cast<int>(c->size));
  }
}

TEST(SmallRecords, LayoutsAndDeclaredSizes) { check_records(small_records); }

TEST(ListRecords, FixedLayoutsAndDeclaredSizes) { check_records(fixed_records); }


}  // namespace

namespace {

// The bytes `text` gives for entries [0, n) of `entry` laid `stride` apart
// from `first`.
std::string entries_text(uint32_t first, const char* entry, uint32_t n, uint32_t stride) {
  std::string t;
  for (uint32_t i = 0; i < n; ++i) t += "; " + std::to_string(first + i * stride) + " " + entry;
  return t;
}

struct list_case {
  const char* name;
  qz_record_fn fn;
  uint32_t size;
  const char* head;   // the list head's fields
  uint32_t first;     // offset of entry 0
  const char* entry;  // its layout's name
  uint32_t entry_size;
  uint32_t room;
};

const list_case counted_lists[] = {
    {"swap_joblist_reply_1", swap_joblist_reply_1, 1448, "0 u32; 4 u32", 8, "job_entry_1", 180, 8},
    {"swap_joblist_reply_2", swap_joblist_reply_2, 15340, "0 u32; 4 u32; 8 u16; 10 u16", 12, "job_entry_2", 1916, 8},
    {"swap_joblist_reply_4", swap_joblist_reply_4, 6092, "0 u32; 4 u32", 12, "job_entry_4", 380, 16},
    {"swap_joblist_reply_5", swap_joblist_reply_5, 1256, "0 u32; 4 u32", 8, "job_entry_5", 156, 8},
    {"swap_joblist_reply_9", swap_joblist_reply_9, 684, "0 u32; 4 u32; 8 u16; 10 u16", 12, "job_entry_9", 84, 8},
    {"swap_joblist_reply_10", swap_joblist_reply_10, 876, "0 u32; 4 u32; 8 u16; 10 u16", 12, "job_entry_10", 108, 8},
};

// A reply arrives in wire order: the count at 4 is big-endian in the
// fixture and means its host value once reversed.
TEST(JobLists, CountedListsFollowTheirCountUpToTheRoom) {
  for (const list_case& l : counted_lists) {
    for (uint32_t count : {0u, 1u, 2u, l.room, l.room + 1, 0x01000000u, 0xFFFFFFFFu}) {
      SCOPED_TRACE(testing::Message() << l.name << " count " << count);
      bytes b = pattern(l.size);
      put32be(b, 4, count);
      uint32_t n = count < l.room ? count : l.room;
      bytes want = expected(b, l.head + entries_text(l.first, l.entry, n, l.entry_size), nested);
      EXPECT_EQ(run(l.fn, b), static_cast<int>(l.size));
      EXPECT_EQ(b, want);
    }
  }
}

// Whatever the count, an entry that reaches past the message faults before
// it is touched; what came before stays converted.
TEST(JobLists, AnEntryPastTheMessageFaults) {
  for (const list_case& l : counted_lists) {
    SCOPED_TRACE(l.name);
    bytes b = pattern(l.first + l.entry_size + l.entry_size / 2);
    put32be(b, 4, 2);
    bytes want = expected(b, l.head + entries_text(l.first, l.entry, 1, l.entry_size), nested);
    EXPECT_EQ(run(l.fn, b), -1);
    EXPECT_EQ(b, want);
  }
}

TEST(JobLists, SingleEntryListsConvertOneEntryWhateverTheWordAt4) {
  struct row {
    const char* name;
    qz_record_fn fn;
    uint32_t size;
    const char* entry;
  };
  const row rows[] = {{"swap_joblist_reply_7", swap_joblist_reply_7, 15488, "job_entry_7"},
                      {"swap_joblist_reply_11", swap_joblist_reply_11, 21640, "job_entry_11"}};
  for (const row& r : rows) {
    for (uint32_t word : {0u, 5u, 0xFFFFFFFFu}) {
      SCOPED_TRACE(testing::Message() << r.name << " word " << word);
      bytes b = pattern(r.size);
      put32be(b, 4, word);
      bytes want = expected(b, std::string("0 u32; 4 u32; 8 ") + r.entry, nested);
      EXPECT_EQ(run(r.fn, b), static_cast<int>(r.size));
      EXPECT_EQ(b, want);
    }
  }
}

// The slot's id at 8 is read in host order before the slot is converted;
// slots stand 672 apart whatever their variant's size. The ids cycle through
// the slots once from each starting point, so every id also stands in the
// first and in the last of the 257 slots.
TEST(VariantArray, EachSlotConvertsAsTheVariantItsIdNames) {
  struct id_case {
    uint16_t id;        // host order at 8 of the slot
    const char* as;     // the variant it converts as, or null
  };
  const id_case ids[] = {
      {0x0B, "rec_276"}, {0x0A, "rec_352"}, {9, "rec_524"}, {7, "rec_672"}, {6, "rec_280"},
      {8, nullptr},      {4, nullptr},      {5, nullptr},   {0x40, nullptr}, {0x80, nullptr},
      {0, nullptr},      {0x0B00, nullptr},  // 11 in wire order is no id
      {0xFFFF, nullptr},
  };
  constexpr uint32_t kSize = 172708, kSlots = 257, kSlot = 672;
  for (size_t start = 0; start < std::size(ids); ++start) {
    SCOPED_TRACE(testing::Message() << "first slot id " << ids[start].id);
    bytes b = pattern(kSize);
    std::string text = "0 u16";
    for (uint32_t i = 0; i < kSlots; ++i) {
      const id_case& c = ids[(start + i) % std::size(ids)];
      put16(b, 4 + i * kSlot + 8, c.id);
      if (c.as) text += "; " + std::to_string(4 + i * kSlot) + " " + c.as;
    }
    bytes want = expected(b, text, nested);
    EXPECT_EQ(run(swap_rec_172708, b), static_cast<int>(kSize));
    EXPECT_EQ(b, want);
  }
}

// The sizes the catalogue's converters count on.
TEST(ListRecords, CatalogueRecordSizes) {
  struct row {
    const char* name;
    qz_record_fn fn;
    uint32_t size;
  };
  const row rows[] = {
      {"swap_joblist_inquiry", swap_joblist_inquiry, 472},
      {"swap_log_inquiry", swap_log_inquiry, 480},
      {"swap_rec_6", swap_rec_6, 6},
      {"swap_joblist_reply_1", swap_joblist_reply_1, 1448},
      {"swap_joblist_reply_2", swap_joblist_reply_2, 15340},
      {"swap_joblist_reply_4", swap_joblist_reply_4, 6092},
      {"swap_joblist_reply_5", swap_joblist_reply_5, 1256},
      {"swap_joblist_reply_7", swap_joblist_reply_7, 15488},
      {"swap_joblist_reply_9", swap_joblist_reply_9, 684},
      {"swap_joblist_reply_10", swap_joblist_reply_10, 876},
      {"swap_joblist_reply_11", swap_joblist_reply_11, 21640},
      {"swap_log_reply_head", swap_log_reply_head, 60},
      {"swap_log_entry_0", swap_log_entry_0, 748},
      {"swap_log_entry_2", swap_log_entry_2, 252},
      {"swap_log_entry_3", swap_log_entry_3, 516},
      {"swap_log_entry_4", swap_log_entry_4, 728},
      {"swap_log_entry_9", swap_log_entry_9, 212},
      {"swap_log_entry_11", swap_log_entry_11, 128},
      {"swap_rec_172708", swap_rec_172708, 172708},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    bytes zero(r.size, 0);
    EXPECT_EQ(run(r.fn, zero), static_cast<int>(r.size));
  }
}

// Messages as the catalogue rows get them: the request in host order, the
// reply in wire order.
bytes host_message(size_t n, uint16_t func, uint16_t cmd) {
  bytes b = pattern(n, 41);
  put16(b, 0, func);
  put16(b, 2, cmd);
  put32(b, 12, static_cast<uint32_t>(n - 16));
  return b;
}

int run_reply(uint16_t func, uint16_t cmd, const bytes& request, bytes& reply) {
  const qz_cmd_desc* row = find_command_desc(func, cmd);
  EXPECT_TRUE(row && row->recv_conv);
  if (!row || !row->recv_conv) return -2;
  ulk_bounds_scope scope(reply.data(), static_cast<uint32_t>(reply.size()), request.data(),
                         static_cast<uint32_t>(request.size()));
  try {
    return row->recv_conv(request.data(), reply.data(), static_cast<uint32_t>(reply.size()));
  } catch (const ulk_fault&) {
    return -1;
  }
}

int run_command(uint16_t func, uint16_t cmd, bytes& msg) {
  const qz_cmd_desc* row = find_command_desc(func, cmd);
  EXPECT_TRUE(row && row->send_conv);
  if (!row || !row->send_conv) return -2;
  ulk_bounds_scope scope(msg.data(), static_cast<uint32_t>(msg.size()));
  try {
    return row->send_conv(msg.data(), static_cast<uint32_t>(msg.size()));
  } catch (const ulk_fault&) {
    return -1;
  }
}

constexpr uint16_t kCore = 0x0100, kJobListInq = 0x02F5, kLogInq = 0x02F6, kFactPg = 0xC0F3;

TEST(CatalogueRows, CommandsConvertTheirWholeLayout) {
  struct row {
    const char* name;
    uint16_t cmd;
    size_t size;
    const char* text;
    int result;
  };
  const row rows[] = {
      {"QZ_TXCORE_JOBLISTINQ", kJobListInq, 472,
       "0 msg_header; 16 u16x10; 36 u32x2; 44 u16; 46 u16; 468 u16; 470 u16", 472},
      {"QZ_TXCORE_LOGINQ", kLogInq, 480,
       "0 msg_header; 16 item_head; 32 u16_pair; 38 u16; 40 u16x2; 44 u32; 468 u32; 476 u16_pair", 480},
      {"QZ_TXCORE_FACTPG", kFactPg, 24, "0 msg_header; 16 u16x3", 22},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    bytes msg = host_message(r.size, kCore, r.cmd);
    bytes want = expected(msg, r.text, nested);
    EXPECT_EQ(run_command(kCore, r.cmd, msg), r.result);
    EXPECT_EQ(msg, want);
  }
}

bytes joblist_request(uint16_t kind) {
  bytes r = host_message(472, kCore, kJobListInq);
  put16(r, 20, kind);
  return r;
}

// The list kind is read from the request in host order; kinds 5 and 6
// share one list; 0, 3, 8 and every kind above 11 convert nothing after 20.
TEST(CatalogueRows, JobListReplyByTheRequestsListKind) {
  struct row {
    uint16_t kind;
    const char* list;   // the list text at 20, or null
    uint32_t size;      // the list's declared size
  };
  const row rows[] = {
      {1, "0 u32; 4 u32; 8 job_entry_1", 1448},
      {2, "0 u32; 4 u32; 8 u16; 10 u16; 12 job_entry_2", 15340},
      {4, "0 u32; 4 u32; 12 job_entry_4", 6092},
      {5, "0 u32; 4 u32; 8 job_entry_5", 1256},
      {6, "0 u32; 4 u32; 8 job_entry_5", 1256},
      {7, "0 u32; 4 u32; 8 job_entry_7", 15488},
      {9, "0 u32; 4 u32; 8 u16; 10 u16; 12 job_entry_9", 684},
      {10, "0 u32; 4 u32; 8 u16; 10 u16; 12 job_entry_10", 876},
      {11, "0 u32; 4 u32; 8 job_entry_11", 21640},
      {0, nullptr, 0},
      {3, nullptr, 0},
      {8, nullptr, 0},
      {12, nullptr, 0},
      {0x0100, nullptr, 0},  // 1 in wire order is no kind
      {0xFFFF, nullptr, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << "kind " << r.kind);
    bytes reply = pattern(20 + 21640, 77);
    put32be(reply, 24, 1);  // one entry in a counted list
    std::vector<span> spans;
    layout_spans("0 msg_header; 16 u16; 18 u16", nested, 0, spans);
    if (r.list) layout_spans(r.list, nested, 20, spans);
    bytes want = apply_spans(reply, spans);
    EXPECT_EQ(run_reply(kCore, kJobListInq, joblist_request(r.kind), reply), static_cast<int>(20 + r.size));
    EXPECT_EQ(reply, want);
  }
}

// Kind 4: the total job count at 20, records in this reply at 24, the
// records themselves from 32, 380 apart.
TEST(CatalogueRows, JobListKind4RecordsStandFrom32OfTheReply) {
  bytes reply = pattern(20 + 6092, 5);
  put32be(reply, 20, 40);
  put32be(reply, 24, 3);
  std::string text = "0 msg_header; 16 u16; 18 u16; 20 u32; 24 u32; 32 job_entry_4; 412 job_entry_4; 792 job_entry_4";
  bytes want = expected(reply, text, nested);
  EXPECT_EQ(run_reply(kCore, kJobListInq, joblist_request(4), reply), 20 + 6092);
  EXPECT_EQ(reply, want);
  // The pre-filter reads the converted records in host order.
  uint32_t total;
  memcpy(&total, &reply[20], 4);
  EXPECT_EQ(total, 40u);
}

bytes log_request(uint8_t layout, uint16_t count) {
  bytes r = host_message(480, kCore, kLogInq);
  r[36] = layout;
  put16(r, 38, count);
  return r;
}

// The count is the request's signed u16 at 38 in host order, the layout its
// byte at 36; elements stand end to end from 60.
TEST(CatalogueRows, LogReplyElementsByTheRequestsLayoutAndCount) {
  struct row {
    const char* name;
    uint8_t layout;
    uint16_t count;
    const char* element;  // null: none
    uint32_t stride;
    uint32_t converted;   // elements
  };
  const row rows[] = {
      {"layout 0", 0, 2, "log_entry_0", 748, 2},
      {"layout 1", 1, 2, "log_entry_0", 748, 2},
      {"layout 2, three", 2, 3, "log_entry_2", 252, 3},
      {"layout 3", 3, 2, "log_entry_3", 516, 2},
      {"layout 4", 4, 2, "log_entry_4", 728, 2},
      {"layout 8", 8, 2, "log_entry_4", 728, 2},
      {"layout 9", 9, 2, "log_entry_9", 212, 2},
      {"layout 10", 10, 2, "log_entry_4", 728, 2},
      {"layout 11", 11, 3, "log_entry_11", 128, 3},
      {"layout 12", 12, 3, nullptr, 0, 0},
      {"layout 255", 255, 3, nullptr, 0, 0},
      {"count 0", 2, 0, nullptr, 0, 0},
      {"count -1", 2, 0xFFFF, nullptr, 0, 0},
      {"count -32768", 2, 0x8000, nullptr, 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    bytes reply = pattern(60 + 3 * 748, 9);
    std::string text = "0 msg_header; 16 u16_pair; 20 bytes 3; 24 u16x3; 32 u32x7";
    if (r.element) text += entries_text(60, r.element, r.converted, r.stride);
    bytes want = expected(reply, text, nested);
    EXPECT_EQ(run_reply(kCore, kLogInq, log_request(r.layout, r.count), reply),
              static_cast<int>(60 + r.converted * r.stride));
    EXPECT_EQ(reply, want);
  }
}

// An element count larger than the reply ends in the guard after the
// elements that fit; nothing past the reply is touched.
TEST(CatalogueRows, LogElementsStopAtTheReplyEnd) {
  struct row {
    const char* name;
    uint16_t count;
    size_t reply_size;
    uint32_t converted;
  };
  const row rows[] = {
      {"second element cut short", 2, 60 + 252 + 100, 1},
      {"count 512 (2 in wire order) with room for 3", 0x0200, 60 + 3 * 252, 3},
      {"largest count", 0x7FFF, 60 + 2 * 252, 2},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    bytes reply = pattern(r.reply_size, 3);
    std::string text =
        "0 msg_header; 16 u16_pair; 24 u16x3; 32 u32x7" + entries_text(60, "log_entry_2", r.converted, 252);
    bytes want = expected(reply, text, nested);
    EXPECT_EQ(run_reply(kCore, kLogInq, log_request(2, r.count), reply), -1);
    EXPECT_EQ(reply, want);
  }
}

// The drivers' gate admits only service items of class 0x1000: these rows
// are wired, yet their messages pass the drivers unchanged.
TEST(CatalogueRows, TheGateLetsNoneOfThemThrough) {
  for (uint16_t cmd : {kJobListInq, kLogInq, kFactPg}) {
    SCOPED_TRACE(cmd);
    bytes request = cmd == kJobListInq ? joblist_request(1)
                    : cmd == kLogInq   ? log_request(2, 1)
                                       : host_message(24, kCore, cmd);
    bytes command = request;
    command.resize(command.size() + 4, 0);  // the room a widening would take
    const bytes sent = command;
    EXPECT_EQ(send_msg_convert(command.data(), static_cast<uint32_t>(request.size())), 0);
    EXPECT_EQ(command, sent);
    bytes reply = pattern(60 + 1448, 21);
    const bytes arrived = reply;
    EXPECT_EQ(recv_msg_convert(reply.data(), request.data(), static_cast<uint32_t>(reply.size())), 0);
    EXPECT_EQ(reply, arrived);
  }
}

}  // namespace
