// Setting item records: each layout against its text written out by hand,
// with a guard pattern that shows any misplaced field, the declared size as
// the result, and the counted replies read in the direction they run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/ulk_rec_items.h"
#include "item_layout_texts.h"
#include "record_fixture.h"

using namespace rec_fixture;

namespace {

// Layouts written out from the protocol's record tables.
const layouts nested = [] {
  layouts l = item_layout_texts();
  l.insert({
    {"srec_8", "0 u16; 2 bytes 6"},
    {"srec_32", "0 u32; 4 u16x13; 30 bytes 2"},
    {"srec_272",
     "0 u32; 4 u16x12; 28 u32; 32 u16x4; 40 bytes 5; 45 bytes 3; 48 u16x8; 64 bytes 28; 92 bytes 28; 120 u16x5; "
     "size 272"},
    {"srec_1680",
     "0 bytes 24; 24 bytes 24; 48 u16x2; 52 srec_8; 60 u32; 64 u32x200; 864 u32; 868 u32x200; 1668 bytes 12"},
    {"js_28", "0 u16x9; 20 u16x2; 24 bytes 2; 26 u16"},
    {"js_56a", "0 u16; 2 bytes 4; 6 u16x2; 22 u16; size 56"},
    {"js_8b", "0 bytes 4; size 8"},
    {"js_12b", "0 bytes 2; 2 u16x5"},
    {"js_44", "0 bytes 2; 2 u16x4; 12 u16x3; 20 u16; 24 bytes 3; 28 u16x6; 40 bytes 1; 42 u16"},
    {"js_60a", "0 bytes 2; 2 u16x4; 12 u16x23"},
    {"js_60b", "0 u16x26; 56 u16"},
    {"js_8c", "0 u16x4"},
    {"js_12c", "0 u16x4; size 12"},
    {"js_16b", "0 u16x3; 8 u16x4"},
    {"js_1552", "0 js_12cx100/12; 1200 js_16bx5/16; 1360 js_16bx2/16; size 1552"},
    {"srec_2328",
     "0 u32; 4 u16x4; 16 js_28; 44 js_56a; 100 js_8b; 108 js_12b; 120 js_44; 164 js_60a; 224 js_60b; 284 js_8c; "
     "292 js_1552; 2308 bytes 12; size 2328"},
  });
  return l;
}();

struct record_case {
  const char* name;
  qz_record_fn fn;
  uint32_t size;
  std::string text;
};

// The counted replies are written with a count of 0 here (the pattern's
// count word is overwritten); their counts have a test of their own.
const record_case fixed_records[] = {
    {"item_60", swap_item_60, 60, "0 inq; 44 u32x3; 56 pair"},
    {"item_64", swap_item_64, 64, "0 inq; 44 u32x4; 60 pair"},
    {"item_64_2", swap_item_64_2, 64, "0 inq; 44 u32x4; 60 pair"},
    {"item_64_3", swap_item_64_3, 64, "0 inq; 44 u32x4; 60 pair"},
    {"item_68 leaves 60-63", swap_item_68, 68, "0 inq; 44 u32x4; 60 bytes 4; 64 pair"},
    {"item_68_2 converts a u32 at 60", swap_item_68_2, 68, "0 inq; 44 u32x5; 64 pair"},
    {"item_92", swap_item_92, 92, "0 inq; 44 u32x11; 88 pair"},
    {"item_92_2", swap_item_92_2, 92, "0 inq; 44 u32x11; 88 pair"},
    {"item_100", swap_item_100, 100, "0 inq; 44 u32x5; 64 bytes 32; 96 pair"},
    {"item_104 ends its fields at 100", swap_item_104, 104, "0 inq; 44 u32x13; 96 pair; 100 bytes 4"},
    {"item_116", swap_item_116, 116, "0 inq; 44 u32x6; 68 bytes 44; 112 pair"},
    {"item_140", swap_item_140, 140, "0 inq; 44 u32x4; 60 dh; 68 u32; 72 srec_64; 136 pair"},
    {"item_352 data head at 64", swap_item_352, 352, "0 inq; 44 u32x5; 64 dh; 72 u32; 76 srec_272; 348 pair"},
    {"item_1756 u16x2 at 68", swap_item_1756, 1756, "0 inq; 44 u32x4; 60 dh; 68 u16x2; 72 srec_1680; 1752 pair"},
    {"item_20", swap_item_20, 20, "0 rep"},
    {"item_20_2", swap_item_20_2, 20, "0 rep"},
    {"item_20_3", swap_item_20_3, 20, "0 rep"},
    {"item_24_2", swap_item_24_2, 24, "0 rep; 20 u16; 22 u16"},
    {"item_24_3", swap_item_24_3, 24, "0 rep; 20 u16; 22 u16"},
    {"item_72", swap_item_72, 72, "0 rep; 20 u32x9; 56 u16x8"},
    {"item_84", swap_item_84, 84, "0 rep; 20 srec_64"},
    {"item_280", swap_item_280, 280, "0 rep; 20 u32; 24 srec_32x8/32"},
    {"item_536", swap_item_536, 536, "0 rep; 20 u32; 24 srec_64x8/64"},
    {"item_1700", swap_item_1700, 1700, "0 rep; 20 srec_1680"},
    {"item_2352", swap_item_2352, 2352, "0 rep; 20 u16x2; 24 srec_2328"},
    {"item_76 second u16 at 26", swap_item_76, 76, "0 i76"},
    {"item_396", swap_item_396, 396, "0 i396"},
    {"item_64_4", swap_item_64_4, 64, "0 i64_4"},
    {"setting_rec_8", swap_setting_rec_8, 8, "0 srec_8"},
    {"setting_rec_32", swap_setting_rec_32, 32, "0 srec_32"},
    {"setting_rec_64", swap_setting_rec_64, 64, "0 srec_64"},
    {"setting_rec_272", swap_setting_rec_272, 272, "0 srec_272"},
    {"setting_rec_1680", swap_setting_rec_1680, 1680, "0 srec_1680"},
    {"setting_rec_2328", swap_setting_rec_2328, 2328, "0 srec_2328"},
    {"item_424 count 0", swap_item_424, 424, "0 rep; 20 u32"},
    {"item_428 count 0", swap_item_428, 428, "0 rep; 20 u32; 24 bytes 4"},
    {"item_2200 count 0", swap_item_2200, 2200, "0 rep; 20 u32"},
};

TEST(SettingItemRecords, EachFieldWhereItsTextPutsIt) {
  for (const record_case& c : fixed_records) {
    SCOPED_TRACE(c.name);
    bytes in = pattern(c.size);
    std::string name = c.name;
    if (name.find("count 0") != std::string::npos) put32(in, 20, 0);
    expect_record(c.fn, c.size, in, c.text, nested);
  }
}

// The counted replies arrive in wire order: the count at 20 is reversed
// first and then read.
TEST(SettingItemRecords, CountedRepliesByTheirCount) {
  struct row {
    const char* name;
    qz_record_fn fn;
    uint32_t size;
    uint32_t count;  // as sent, big-endian at 20
    std::string text;
    size_t message;  // bytes the conversion may touch (0: the record)
    int result;
  };
  const row rows[] = {
      {"424 count 3", swap_item_424, 424, 3, "0 rep; 20 u32; 24 u32x3", 0, 424},
      {"424 full room", swap_item_424, 424, 100, "0 rep; 20 u32; 24 u32x100", 0, 424},
      {"424 count past the room stops at it", swap_item_424, 424, 101, "0 rep; 20 u32; 24 u32x100", 0, 424},
      {"424 count ~0 stops at the room", swap_item_424, 424, 0xFFFFFFFFu, "0 rep; 20 u32; 24 u32x100", 0, 424},
      {"428 first entry at 28", swap_item_428, 428, 2, "0 rep; 20 u32; 24 bytes 4; 28 u32x2", 0, 428},
      {"428 count past the room", swap_item_428, 428, 5000, "0 rep; 20 u32; 28 u32x100", 0, 428},
      {"2200 count 2", swap_item_2200, 2200, 2, "0 rep; 20 u32; 24 srec_272x2/272", 0, 2200},
      {"2200 count past the room", swap_item_2200, 2200, 9, "0 rep; 20 u32; 24 srec_272x8/272", 0, 2200},
      // A count that reaches past a short message: the entries inside are
      // converted, the first one outside ends it in the guard.
      {"424 entries past a short message", swap_item_424, 424, 50, "0 rep; 20 u32; 24 u32x4", 40, -1},
      {"2200 block past a short message", swap_item_2200, 2200, 3, "0 rep; 20 u32; 24 srec_272", 400, -1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    size_t n = r.message ? r.message : r.size;
    bytes in = pattern(n);
    put32be(in, 20, r.count);
    bytes want = expected(in, r.text, nested);
    EXPECT_EQ(run(r.fn, in), r.result);
    EXPECT_EQ(in, want);
  }
}

}  // namespace
