// Header-and-body records and the MORRAVINE body: every routine against its
// layout written out by hand with its declared size as the result, the
// chains' gaps, and the MORRAVINE unions chosen by group ids and kind words
// of commands in host order (read before or after their own reversal, as
// each selector reads them).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/ulk_rec_hdr_body.h"
#include "rec_bodies_fixture.h"
#include "ulk_driver.h"

using namespace bodies_fixture;

namespace {

TEST(HeaderBodyRecords, EveryRoutineConvertsItsLayoutAndReturnsItsDeclaredSize) {
  for (const body_case& c : hdr_body_cases()) {
    SCOPED_TRACE(c.name);
    expect_body(c.fn, c.size, c.want);
  }
}

TEST(HeaderBodyRecords, GapsAreLeftAlone) {
  const gap gaps[] = {
      {"copy_start_body", swap_copy_start_body, 3724, 2852, 2867, 2868},
      {"settings_4688", swap_settings_4688, 4688, 2700, 2715, 2716},
      // Byte 31 and everything past byte 33.
      {"report_start 31", swap_report_start, 780, 31, 31, 32},
      {"report_start tail", swap_report_start, 780, 34, 779, 0},
      {"pltopen 2-7", swap_pltopen_reply_body, 40, 2, 7, 8},
      {"pltopen 10-27", swap_pltopen_reply_body, 40, 10, 27, 28},
  };
  for (const gap& g : gaps) expect_gap(g);
}

// A MORRAVINE body of a command in host order, on a guard pattern: the
// group id in its first word, and the words the inner unions' selectors
// read, set to host values.
struct morav_case {
  const char* name;
  uint16_t group;
  std::vector<std::pair<uint32_t, uint16_t>> words;  // body offset, host value
  std::string text;  // what the body converts, by body offset
};

std::vector<morav_case> morav_cases() {
  // The 4584-byte variant: its head and words, the 4568-byte record's three
  // words (the kind at body 18) and last word; the union at body 22.
  const std::string v4584 = "0 u16x6; 12 u16x2; 16 u16x3; 4582 u16";
  // The 556-byte variant: the kind at body 16, the union at 20.
  const std::string v556 = "0 u16x6; 12 u16x4; 552 u16x2";
  return {
      {"head alone", 0x0240, {}, "0 u16x6"},
      {"unknown group", 0x0300, {}, ""},
      {"group 0", 0x0000, {}, ""},
      {"no group gives 1", 0x0001, {}, ""},
      {"0x0100", 0x0100, {}, "0 swap_morav_40"},
      {"0x0200", 0x0200, {}, "0 swap_morav_20"},
      {"0x0111", 0x0111, {}, "0 swap_morav_88"},
      {"0x0120", 0x0120, {}, "0 swap_morav_16"},
      {"0x0130", 0x0130, {}, "0 swap_morav_16"},
      {"0x01FF", 0x01FF, {}, "0 swap_morav_16"},
      {"0x02FF", 0x02FF, {}, "0 swap_morav_16"},
      {"0x0150", 0x0150, {}, "0 swap_morav_24"},
      {"0x0251", 0x0251, {}, "0 swap_morav_24"},
      {"0x0151", 0x0151, {}, "0 swap_morav_14"},
      {"0x0250", 0x0250, {}, "0 swap_morav_144"},
      {"kind 0", 0x0110, {{18, 0}}, v4584 + "; 22 swap_morav_a0"},
      {"kind 1, word 1", 0x0110, {{18, 1}, {24, 1}}, v4584 + "; 22 swap_morav_a1x"},
      {"kind 1, word 0", 0x0110, {{18, 1}, {24, 0}}, v4584 + "; 22 swap_morav_a1"},
      {"kind 1, word 0x0100", 0x0110, {{18, 1}, {24, 0x0100}}, v4584 + "; 22 swap_morav_a1"},
      {"group 0x0140 kind 1", 0x0140, {{18, 1}, {24, 1}}, v4584 + "; 22 swap_morav_a1x"},
      {"kind 2", 0x0110, {{18, 2}}, v4584 + "; 22 swap_morav_a2"},
      {"kind 3", 0x0110, {{18, 3}}, v4584 + "; 22 swap_morav_a3"},
      {"kind 4", 0x0110, {{18, 4}}, v4584 + "; 22 swap_morav_a4"},
      {"kind 13 as 4", 0x0140, {{18, 13}}, v4584 + "; 22 swap_morav_a4"},
      {"kind 5", 0x0110, {{18, 5}}, v4584 + "; 22 swap_morav_a5"},
      {"kind 6", 0x0110, {{18, 6}}, v4584 + "; 22 swap_morav_a6"},
      {"kind 7", 0x0110, {{18, 7}}, v4584 + "; 22 swap_morav_a7"},
      {"kind 11", 0x0110, {{18, 11}}, v4584 + "; 22 swap_morav_a11"},
      {"kind 12", 0x0110, {{18, 12}}, v4584 + "; 22 swap_morav_a12"},
      {"kind 21", 0x0110, {{18, 21}}, v4584 + "; 22 swap_morav_a21"},
      {"kind 8", 0x0110, {{18, 8}}, v4584},
      {"kind 9", 0x0110, {{18, 9}}, v4584},
      {"kind 10", 0x0140, {{18, 10}}, v4584},
      {"kind 14", 0x0110, {{18, 14}}, v4584},
      {"kind 20", 0x0110, {{18, 20}}, v4584},
      {"kind 0x0100", 0x0110, {{18, 0x0100}}, v4584},
      {"kind2 1", 0x0220, {{16, 1}}, v556 + "; 20 swap_rec_8_4"},
      {"kind2 4", 0x0220, {{16, 4}}, v556 + "; 20 swap_rec_8_4"},
      {"kind2 34", 0x0220, {{16, 34}}, v556 + "; 20 swap_rec_8_4"},
      {"kind2 5", 0x0220, {{16, 5}}, v556 + "; 20 swap_morav_b5"},
      {"kind2 6", 0x0220, {{16, 6}}, v556 + "; 20 swap_morav_b6"},
      {"kind2 7", 0x0220, {{16, 7}}, v556 + "; 20 swap_morav_b7"},
      {"kind2 254", 0x0220, {{16, 254}}, v556 + "; 20 u16x2"},
      {"kind2 2", 0x0220, {{16, 2}}, v556},
      {"kind2 0xFE00", 0x0220, {{16, 0xFE00}}, v556},
  };
}

// Through the catalogue's row, as the drivers find it: the header, then the
// body; 16 + 4584 whatever the variant.
TEST(Morravine, GroupAndKindWordsChooseTheVariant) {
  const qz_cmd_desc* row = find_command_desc(0x01A0, 0x0000);
  ASSERT_NE(row, nullptr);
  ASSERT_NE(row->send_conv, nullptr);
  EXPECT_EQ(row->recv_conv, nullptr);
  for (const morav_case& c : morav_cases()) {
    SCOPED_TRACE(c.name);
    bytes in = pattern(16 + 4584, 3);
    put16(in, 0, 0x01A0);
    put16(in, 2, 0x0000);
    put16(in, 16, c.group);
    for (const auto& w : c.words) put16(in, 16 + w.first, w.second);
    std::string text = "0 swap_msg_header";
    // The body's offsets, moved behind the header.
    std::vector<span> body;
    layout_spans(c.text, body_layouts(), 16, body);
    std::vector<span> head;
    layout_spans(text, body_layouts(), 0, head);
    head.insert(head.end(), body.begin(), body.end());
    bytes want = apply_spans(in, head);
    bytes got = in;
    ulk_bounds_scope scope(got.data(), static_cast<uint32_t>(got.size()));
    EXPECT_EQ(row->send_conv(got.data(), static_cast<uint32_t>(got.size())), 16 + 4584);
    EXPECT_EQ(got, want);
  }
}

// The inner unions on their own return their declared sizes whatever the
// kind, and an unknown kind leaves every byte.
TEST(Morravine, UnionsReturnTheirDeclaredSizes) {
  struct row {
    const char* name;
    qz_record_fn fn;
    uint32_t size;
    uint16_t kind;  // host value of the word 4 bytes in front
    const char* text;
  };
  const row rows[] = {
      {"4560 kind 9", swap_morav_union_4560, 4560, 9, ""},
      {"4560 kind 5", swap_morav_union_4560, 4560, 5, "4 swap_morav_a5"},
      {"532 kind 3", swap_morav_union_532, 532, 3, ""},
      {"532 kind 6", swap_morav_union_532, 532, 6, "4 swap_morav_b6"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // The kind word in front stands as the enclosing record left it:
    // already reversed, in wire order.
    bytes in = pattern(4 + r.size);
    put16be(in, 0, r.kind);
    bytes want = expected(in, r.text, body_layouts());
    bytes got = in;
    EXPECT_EQ(run(r.fn, got, 4), static_cast<int>(r.size));
    EXPECT_EQ(got, want);
  }
}

// The records around the unions, with kinds that name no variant: their own
// words are converted, the unions stay, and each returns its declared size.
TEST(Morravine, EnclosingRecordsReturnTheirDeclaredSizes) {
  struct row {
    const char* name;
    qz_record_fn fn;
    uint32_t size;
    uint32_t kind_at;  // where the host kind word stands (the group id for the body)
    uint16_t kind;
    const char* text;
  };
  const row rows[] = {
      {"body, unknown group", swap_morravine_body, 4584, 0, 0x0300, ""},
      {"4584, kind 9", swap_morav_4584, 4584, 18, 9, "0 u16x6; 12 u16x2; 16 u16x3; 4582 u16"},
      {"4568, kind 10", swap_morav_4568, 4568, 2, 10, "0 u16x3; 4566 u16"},
      {"556, kind 3", swap_morav_556, 556, 16, 3, "0 u16x6; 12 u16x4; 552 u16x2"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    bytes in = pattern(r.size);
    if (r.fn == swap_morav_4584) put16(in, 0, 0x0110);
    if (r.fn == swap_morav_556) put16(in, 0, 0x0220);
    put16(in, r.kind_at, r.kind);
    bytes want = expected(in, r.text, body_layouts());
    bytes got = in;
    EXPECT_EQ(run(r.fn, got), static_cast<int>(r.size));
    EXPECT_EQ(got, want);
  }
}

}  // namespace
