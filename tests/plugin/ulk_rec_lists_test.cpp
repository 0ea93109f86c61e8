// Reply element and list records, the user item records and the small
// shared records: each layout against its text written out by hand, with a
// guard pattern that shows any misplaced field, and the declared size as the
// result whatever the content.
#include <gtest/gtest.h>

#include "catalogue/ulk_rec_lists.h"
#include "record_fixture.h"

using namespace rec_fixture;

namespace {

struct record_case {
  const char* name;
  qz_record_fn fn;
  uint32_t size;
  const char* text;
};

const layouts nested = {
    {"u16_pair", "0 u16x2"},
    {"rec_6", "0 u16x3"},
    {"u16x6", "0 u16x6"},
    {"u32x3", "0 u32x3"},
    {"u32x6", "0 u32x6"},
    {"text_30", "size 30"},
    {"part_28", "0 bytes 1; 2 u16x4; 12 u32; 16 u16x4; 24 u32"},
};

const record_case small_records[] = {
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

void check_records(const record_case* begin, const record_case* end) {
  for (const record_case* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->name);
    expect_record(c->fn, c->size, c->text, nested);
    bytes zero(c->size, 0);
    EXPECT_EQ(run(c->fn, zero), static_cast<int>(c->size));
  }
}

TEST(SmallRecords, LayoutsAndDeclaredSizes) { check_records(std::begin(small_records), std::end(small_records)); }

}  // namespace
