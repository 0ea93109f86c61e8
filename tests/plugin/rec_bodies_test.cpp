// Message body records: every routine against its layout written out by
// hand, on a guard pattern with bounds that hold exactly the record (a
// misplaced, missing or extra reversal, or a touch outside, shows), with its
// declared size as the result; and the two count-driven lists on commands in
// host order, including counts that reach past the message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/ulk_rec_bodies.h"
#include "rec_bodies_fixture.h"

using namespace bodies_fixture;

namespace {

TEST(BodyRecords, EveryRoutineConvertsItsLayoutAndReturnsItsDeclaredSize) {
  for (const body_case& c : body_cases()) {
    SCOPED_TRACE(c.name);
    expect_body(c.fn, c.size, c.want);
  }
}

// Gaps inside chains and records stay as they were, and the field right
// after a gap is converted.
TEST(BodyRecords, GapsAreLeftAlone) {
  const gap gaps[] = {
      {"settings_4448", swap_settings_4448, 4448, 2488, 2495, 2496},
      {"unvsend_start tail", swap_unvsend_start, 11852, 11848, 11851, 0},
      {"fax_forward", swap_fax_forward, 180, 161, 163, 164},
      {"unvsend_adrmodify", swap_unvsend_adrmodify, 1380, 24, 815, 816},
      {"timer_body", swap_timer_body, 8, 2, 5, 6},
  };
  for (const gap& g : gaps) expect_gap(g);
}

// The count-driven lists, on commands in host order: the count is reversed
// first and read back through the network-to-host conversion, so the host
// value decides; entries are converted while they lie inside the message.
struct list_case {
  const char* name;
  uint32_t count;      // host value
  uint32_t msg_size;   // bytes of the message (the bounds)
  uint32_t converted;  // entries that end up converted
  int result;          // the declared size, or -1 after the guard's fault
};

void check_list(qz_record_fn fn, uint32_t stride, const char* entry_text, const list_case& c) {
  SCOPED_TRACE(c.name);
  bytes in = pattern(c.msg_size);
  put32(in, 0, c.count);
  std::string text = "0 u32";
  for (uint32_t i = 0; i < c.converted; ++i) text += "; " + std::to_string(4 + stride * i) + " " + entry_text;
  bytes want = expected(in, text, body_layouts());
  bytes got = in;
  EXPECT_EQ(run(fn, got), c.result);
  EXPECT_EQ(got, want);
}

TEST(IdList, CountDecidesTheEntriesButNotTheResult) {
  const list_case cases[] = {
      {"count 1, room for 2", 1, 20, 1, 12},
      {"count 0", 0, 12, 0, 12},
      {"count 3", 3, 28, 3, 12},
      {"count -1 reads as none", 0xFFFFFFFFu, 20, 0, 12},
      {"most negative count", 0x80000000u, 12, 0, 12},
      // A count that reaches past the message: the entries inside are
      // converted, the next one faults before any of its bytes is touched.
      {"count 3 in room for 2", 3, 20, 2, -1},
      {"count 2 in 16 bytes", 2, 16, 1, -1},
      {"largest count", 0x7FFFFFFFu, 12, 1, -1},
  };
  for (const list_case& c : cases) check_list(swap_id_list, 8, "swap_u32_pair", c);
}

TEST(FdlFileList, EntriesStand34BytesApart) {
  const list_case cases[] = {
      {"count 2", 2, 72, 2, 40},
      {"count 1", 1, 40, 1, 40},
      {"count 0", 0, 40, 0, 40},
      {"count 3 in room for 2", 3, 72, 2, -1},
      // Unsigned: the largest count is no negative number.
      {"count 0xFFFFFFFF", 0xFFFFFFFFu, 106, 3, -1},
  };
  for (const list_case& c : cases) check_list(swap_fdl_file_list, 34, "swap_fdl_password", c);
}

// The Part's own example: count 2 reverses the u16 at 4 and the one at 38.
TEST(FdlFileList, CountTwoTouchesTheWordsAt4And38) {
  bytes in = pattern(72);
  put32(in, 0, 2);
  bytes got = in;
  ASSERT_EQ(run(swap_fdl_file_list, got), 40);
  for (uint32_t at : {4u, 38u}) {
    EXPECT_EQ(got[at], in[at + 1]);
    EXPECT_EQ(got[at + 1], in[at]);
  }
  EXPECT_TRUE(std::equal(in.begin() + 6, in.begin() + 38, got.begin() + 6));
  EXPECT_TRUE(std::equal(in.begin() + 40, in.end(), got.begin() + 40));
  EXPECT_EQ(got[0], 0);
  EXPECT_EQ(got[3], 2);
}

}  // namespace
