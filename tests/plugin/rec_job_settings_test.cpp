// Job setting records: every routine against a layout text written by hand
// from the protocol's tables, on a guard pattern with bounds that hold
// exactly the record (a misplaced, missing or extra reversal, or a touch
// outside the record, shows), with its declared size as the result; and the
// address-modify block by the kind word of a command in host order.
#include <gtest/gtest.h>

#include "catalogue/ulk_rec_job_settings.h"
#include "record_fixture.h"

using namespace rec_fixture;

namespace {

// Nested records by the names the layouts use.
const layouts nested = {
    {"swap_u16_pair", "0 u16×2"},
    {"swap_rec_6", "0 u16×3"},
    {"swap_rec_8_4", "0 u16×4"},
    {"swap_js_28", "0 u16×9; 20 u16×2; 24 bytes 2; 26 u16"},
    {"swap_js_8a", "0 u16; 2 bytes 2; size 8"},
    {"swap_js_12a", "0 u16×6"},
    {"swap_js_8b", "0 bytes 4; size 8"},
    {"swap_js_20a", "0 u16×10"},
    {"swap_js_8c", "0 u16×4"},
    {"swap_js_8d", "0 bytes 2; 2 u16×2; 6 bytes 2"},
    {"swap_js_4a", "0 bytes 4"},
    {"swap_js_16a", "0 u16×3; 6 bytes 2; 8 u16×2; 12 u32"},
    {"swap_js_44", "0 bytes 2; 2 u16×4; 12 u16×3; 20 u16; 24 bytes 3; 28 u16×6; 40 bytes 1; 42 u16"},
    {"swap_js_60a", "0 bytes 2; 2 u16×4; 12 u16×23; size 60"},
    {"swap_js_12b", "0 bytes 2; 2 u16×5"},
    {"swap_js_56a", "0 u16; 2 bytes 4; 6 u16×2; 22 u16; size 56"},
    {"swap_js_4b", "0 bytes 2; 2 u16"},
    {"swap_js_48", "0 u32×2; 8 u16×2; 12 bytes 36"},
    {"swap_js_24a", "0 u16×4; 8 bytes 16"},
    {"swap_js_60b", "0 u16×26; 56 u16; size 60"},
    // Two 6-byte groups {bytes 2, u16, bytes 2} at 0 and 6.
    {"swap_js_76a",
     "0 bytes 2; 2 u16; 4 bytes 2; 6 bytes 2; 8 u16; 10 bytes 2; 12 u16; 14 bytes 2; 16 u16; 18 bytes 2; "
     "20 bytes 36; 56 u16×2; size 76"},
    {"swap_js_20b", "0 u16×2; 4 bytes 4; 8 u16×3; 14 bytes 1; size 20"},
    {"swap_js_12c", "0 u16×4; size 12"},
    {"swap_js_16b", "0 u16×3; 8 u16×4"},
    {"swap_js_1552", "0 swap_js_12c×100/12; 1200 swap_js_16b×5/16; 1360 swap_js_16b×2/16; size 1552"},
    {"swap_js_56b", "0 bytes 10; 10 u16×2; 14 bytes 36; 54 u16"},
    {"swap_js_24b", "0 bytes 10; 10 u16×4; 22 u16"},
    // The u16×6 at 300 is swap_u16x6.
    {"qz_job_settings",
     "0 u16; 4 swap_js_28; 32 swap_js_8a; 40 swap_js_12a; 52 u16; 54 u16; 60 swap_js_8b; 68 swap_js_20a; "
     "88 swap_js_8c; 96 swap_js_8d; 104 swap_js_4a; 108 swap_js_4a; 112 swap_js_16a; 128 swap_js_44; "
     "172 swap_js_60a; 232 swap_js_12b; 244 swap_js_56a; 300 u16×6; 312 swap_js_4b; 316 swap_js_48; "
     "364 swap_u16_pair; 368 swap_u16_pair; 372 swap_u16_pair; 376 swap_js_24a; 400 swap_js_60b; "
     "460 swap_u16_pair; 464 swap_js_76a; 540 swap_u16_pair; 544 swap_js_20b; 564 swap_js_1552; "
     "2116 swap_js_56b; 2172 swap_js_24b; size 2484"},

    {"swap_js_print_48", "0 u16×2; 4 u32×2; 12 u16×2; 16 u16×16"},
    {"swap_js_16c", "0 u16×8"},
    {"swap_js_12d", "0 bytes 4; size 12"},
    {"swap_js_8e", "0 bytes 4; 4 u16×2"},
    {"swap_js_8f", "0 bytes 8"},
    {"swap_js_420", "0 u32×2; 8 u16×2; 12 bytes 36; 48 u16; 52 bytes 36; 88 bytes 68; 156 bytes 260; 416 u32"},
    {"swap_js_56c", "0 bytes 4; 4 u16×8; size 56"},
    {"swap_js_28b", "0 bytes 28"},
    {"swap_js_24c", "0 u32×4; 16 u16×4"},
    {"swap_js_52", "0 u32×5; 20 u16×4; 28 u32×4; 44 u16×4"},
    {"swap_js_4c", "0 u16; size 4"},
    {"swap_js_164", "0 bytes 121; 121 bytes 21; 142 bytes 21; 163 bytes 1"},
    {"swap_js_10924", "0 u16×202; 404 swap_js_164×64/164; 10900 bytes 21; 10921 bytes 1; 10922 u16"},
    {"swap_js_76b", "0 u32×3; 12 bytes 17; 29 bytes 1; 30 u16; 32 bytes 41; 73 bytes 1; size 76"},
    {"swap_js_8g", "0 u16; 4 u32"},
    {"swap_js_84", "0 u32; 4 bytes 36; 40 bytes 36; 76 u32"},
    {"swap_js_2032",
     "0 u32; 4 bytes 260; 264 bytes 72; 336 bytes 260; 596 bytes 60; 656 u16; 658 bytes 21; 679 bytes 3; "
     "682 bytes 17; 699 bytes 3; 702 u16×4; 712 swap_js_84; 796 u16×2; size 2032"},
    {"swap_js_2184", "0 u16; 2 swap_rec_8_4×256/8; 2050 bytes 132; 2182 u16"},
    {"swap_js_2050", "0 u16; 2 swap_rec_8_4×256/8"},
    {"swap_js_8h", "0 u32; 4 bytes 4"},

    {"swap_job_block_68",
     "0 u16×2; 4 swap_js_16c; 20 swap_u16_pair; 24 u16; 26 swap_js_12d; 38 u16; 40 swap_js_4b×2/4; size 68"},
    {"swap_job_block_48", "0 swap_js_print_48"},
    {"swap_job_block_148", "0 swap_u16_pair; 4 swap_js_4a×4/4; 20 swap_rec_8_4×16/8"},
    {"swap_job_block_84",
     "0 u16; 2 swap_js_4b; 6 swap_js_8e; 14 swap_js_4a×5/4; 34 u16; 36 swap_js_8f; size 84"},
    {"swap_job_block_792", "0 swap_js_420; size 792"},
    {"swap_job_block_56", "0 swap_js_56c"},
    {"swap_job_block_1152",
     "0 u16×2; 4 u32×105; 424 u16×100; 624 u32; 628 swap_js_28b; 656 swap_js_24c; 680 swap_js_52; size 1152"},
    {"swap_job_block_52",
     "0 u16; 2 swap_rec_8_4; 10 swap_js_4c; 14 swap_js_28b; 42 swap_rec_8_4; 50 u16"},
    {"swap_job_block_16", "0 u16×2; size 16"},
    {"swap_job_block_11008", "0 swap_js_10924; 10924 swap_js_76b; 11000 swap_js_8g"},
    {"swap_job_block_8316", "0 swap_js_2032; 2032 swap_js_2184; 4216 swap_js_2050×2/2050"},
    {"swap_job_block_8", "0 swap_js_8h"},

    {"swap_adrmod_1", "0 bytes 132; 132 u16×2"},
    {"swap_adrmod_2", "0 bytes 132; 132 bytes 36; 168 u32"},
    {"swap_adrmod_3", "0 bytes 132; 132 bytes 256; 388 bytes 132; 520 bytes 36"},
    {"swap_adrmod_4", "0 u16"},
    {"swap_adrmod_5", "0 bytes 121; 121 bytes 3"},
    {"swap_adrmod_6", "0 bytes 132; 132 bytes 2; 134 u16"},
};

struct routine {
  const char* name;  // its layout text in `nested`
  qz_record_fn fn;
  uint32_t size;     // the declared size it returns
};

const routine routines[] = {
    {"qz_job_settings", swap_job_settings, 2484},
    {"swap_js_28", swap_js_28, 28},
    {"swap_js_8a", swap_js_8a, 8},
    {"swap_js_12a", swap_js_12a, 12},
    {"swap_js_8b", swap_js_8b, 8},
    {"swap_js_20a", swap_js_20a, 20},
    {"swap_js_8c", swap_js_8c, 8},
    {"swap_js_8d", swap_js_8d, 8},
    {"swap_js_4a", swap_js_4a, 4},
    {"swap_js_16a", swap_js_16a, 16},
    {"swap_js_44", swap_js_44, 44},
    {"swap_js_60a", swap_js_60a, 60},
    {"swap_js_12b", swap_js_12b, 12},
    {"swap_js_56a", swap_js_56a, 56},
    {"swap_js_4b", swap_js_4b, 4},
    {"swap_js_48", swap_js_48, 48},
    {"swap_js_24a", swap_js_24a, 24},
    {"swap_js_60b", swap_js_60b, 60},
    {"swap_js_76a", swap_js_76a, 76},
    {"swap_js_20b", swap_js_20b, 20},
    {"swap_js_12c", swap_js_12c, 12},
    {"swap_js_16b", swap_js_16b, 16},
    {"swap_js_1552", swap_js_1552, 1552},
    {"swap_js_56b", swap_js_56b, 56},
    {"swap_js_24b", swap_js_24b, 24},
    {"swap_js_print_48", swap_js_print_48, 48},
    {"swap_js_16c", swap_js_16c, 16},
    {"swap_js_12d", swap_js_12d, 12},
    {"swap_js_8e", swap_js_8e, 8},
    {"swap_js_8f", swap_js_8f, 8},
    {"swap_js_420", swap_js_420, 420},
    {"swap_js_56c", swap_js_56c, 56},
    {"swap_js_28b", swap_js_28b, 28},
    {"swap_js_24c", swap_js_24c, 24},
    {"swap_js_52", swap_js_52, 52},
    {"swap_js_4c", swap_js_4c, 4},
    {"swap_js_10924", swap_js_10924, 10924},
    {"swap_js_164", swap_js_164, 164},
    {"swap_js_76b", swap_js_76b, 76},
    {"swap_js_8g", swap_js_8g, 8},
    {"swap_js_2032", swap_js_2032, 2032},
    {"swap_js_84", swap_js_84, 84},
    {"swap_js_2184", swap_js_2184, 2184},
    {"swap_js_2050", swap_js_2050, 2050},
    {"swap_js_8h", swap_js_8h, 8},
    {"swap_job_block_68", swap_job_block_68, 68},
    {"swap_job_block_48", swap_job_block_48, 48},
    {"swap_job_block_148", swap_job_block_148, 148},
    {"swap_job_block_84", swap_job_block_84, 84},
    {"swap_job_block_792", swap_job_block_792, 792},
    {"swap_job_block_56", swap_job_block_56, 56},
    {"swap_job_block_1152", swap_job_block_1152, 1152},
    {"swap_job_block_52", swap_job_block_52, 52},
    {"swap_job_block_16", swap_job_block_16, 16},
    {"swap_job_block_11008", swap_job_block_11008, 11008},
    {"swap_job_block_8316", swap_job_block_8316, 8316},
    {"swap_job_block_8", swap_job_block_8, 8},
    {"swap_adrmod_1", swap_adrmod_1, 136},
    {"swap_adrmod_2", swap_adrmod_2, 172},
    {"swap_adrmod_3", swap_adrmod_3, 556},
    {"swap_adrmod_4", swap_adrmod_4, 2},
    {"swap_adrmod_5", swap_adrmod_5, 124},
    {"swap_adrmod_6", swap_adrmod_6, 136},
};

TEST(JobSettingRecords, EveryRoutineConvertsItsFieldsOnlyAndReturnsItsDeclaredSize) {
  for (const routine& r : routines) {
    SCOPED_TRACE(r.name);
    expect_record(r.fn, r.size, nested.at(r.name), nested);
    // A record of zero bytes is no different: the size is declared, not counted.
    bytes zero(r.size, 0);
    EXPECT_EQ(run(r.fn, zero), static_cast<int>(r.size));
    // Bodies nest these records at odd offsets: every field may be unaligned.
    bytes odd = pattern(r.size + 1, 29);
    bytes want = expected(odd, nested.at(r.name), nested, 1);
    EXPECT_EQ(run(r.fn, odd, 1), static_cast<int>(r.size));
    EXPECT_EQ(odd, want);
  }
}

TEST(JobSettingRecords, MainBlockLeavesItsGapsAlone) {
  bytes in = pattern(2484);
  bytes got = in;
  ASSERT_EQ(run(swap_job_settings, got), 2484);
  struct gap {
    uint32_t from, to;  // inclusive
  };
  for (const gap& g : {gap{2, 3}, gap{56, 59}, gap{2196, 2483}, gap{564 + 1280, 564 + 1359}, gap{564 + 1392, 564 + 1551}}) {
    SCOPED_TRACE(g.from);
    EXPECT_TRUE(std::equal(in.begin() + g.from, in.begin() + g.to + 1, got.begin() + g.from));
  }
  // The fields on either side of the gaps are converted.
  EXPECT_EQ(got[0], in[1]);
  EXPECT_EQ(got[54], in[55]);
  EXPECT_EQ(got[2194], in[2195]);
}

// A command on its way out: the kind word k at 2 is in host order, the
// selector reads it back after the head is reversed, so the variant follows
// the host value (a direct reading would pick by the byte-reversed value).
TEST(AddressModify, VariantFollowsTheHostKindWord) {
  struct row {
    uint16_t k;
    const char* variant;  // nullptr: the union is left alone
  };
  const row rows[] = {
      {0, "swap_adrmod_1"}, {1, "swap_adrmod_2"}, {2, "swap_adrmod_3"}, {3, "swap_adrmod_4"},
      {4, "swap_adrmod_5"}, {5, "swap_adrmod_6"}, {6, nullptr},         {0x0100, nullptr},
      {0x0300, nullptr},    {0xFFFF, nullptr},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.k);
    bytes in = pattern(564);
    put16(in, 2, r.k);
    std::string text = "0 swap_rec_6; 6 bytes 2";
    if (r.variant) text += std::string("; 8 ") + r.variant;
    expect_record(swap_address_modify, 564, in, text, nested);
  }
}

// A message that ends inside the chosen variant faults at its first field
// outside, with the fields before it left converted; one that ends behind the last
// converted field still returns the declared size.
TEST(AddressModify, ShortMessagesEndInTheGuardOrReturnTheDeclaredSize) {
  struct row {
    const char* name;
    uint16_t k;
    size_t message;
    int result;
    const char* converted;
  };
  const row rows[] = {
      {"kind 0 ends between its two u16", 0, 142, -1, "0 swap_rec_6; 140 u16"},
      {"kind 3 holds its single u16", 3, 10, 564, "0 swap_rec_6; 8 u16"},
      {"kind 2 converts nothing in the union", 2, 8, 564, "0 swap_rec_6"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    bytes b = pattern(r.message);
    put16(b, 2, r.k);
    bytes want = expected(b, r.converted, nested);
    EXPECT_EQ(run(swap_address_modify, b), r.result);
    EXPECT_EQ(b, want);
  }
}

}  // namespace
