// Union selectors: every kind value against the maps written out by hand,
// read where and how each selector reads its word, and nothing changed.
#include <gtest/gtest.h>

#include <map>

#include "catalogue/ulk_selectors.h"
#include "record_fixture.h"

using namespace rec_fixture;

namespace {

struct selector_case {
  const char* name;
  int (*select)(uint8_t*);
  int word_at;       // offset of the kind word from the union
  bool wire;         // the word is placed in wire order (read network-to-host)
  std::map<uint16_t, int> map;  // every kind not listed gives `none`
  int none;
};

// The maps, value for value.
const selector_case cases[] = {
    {"select_list_kind", select_list_kind, 8, false, {{11, 0}, {10, 1}, {9, 2}, {7, 3}, {6, 4}}, -1},
    {"select_morav_group",
     select_morav_group,
     0,
     false,
     {{0x0100, 2},
      {0x0200, 3},
      {0x0110, 4},
      {0x0120, 5},
      {0x0220, 6},
      {0x0130, 7},
      {0x01FF, 8},
      {0x02FF, 9},
      {0x0111, 10},
      {0x0240, 11},
      {0x0140, 12},
      {0x0150, 13},
      {0x0250, 14},
      {0x0151, 15},
      {0x0251, 16}},
     0},
    {"select_morav_kind",
     select_morav_kind,
     -4,
     true,
     {{0, 1}, {1, 2}, {2, 4}, {3, 5}, {4, 6}, {5, 7}, {6, 8}, {7, 9}, {11, 10}, {12, 11}, {13, 12}, {21, 13}},
     0},
    {"select_morav_kind2",
     select_morav_kind2,
     -4,
     true,
     {{1, 1}, {4, 2}, {5, 3}, {6, 4}, {7, 5}, {0xFE, 6}, {0x22, 7}},
     0},
};

constexpr size_t kBefore = 8;  // bytes in front of the union

TEST(Selectors, EveryKindGivesItsVariantOrNone) {
  for (const selector_case& c : cases) {
    SCOPED_TRACE(c.name);
    int wrong = 0;
    for (uint32_t k = 0; k <= 0xFFFF; ++k) {
      bytes b = pattern(kBefore + 16);
      if (c.wire)
        put16be(b, kBefore + c.word_at, static_cast<uint16_t>(k));
      else
        put16(b, kBefore + c.word_at, static_cast<uint16_t>(k));
      const bytes before = b;
      auto it = c.map.find(static_cast<uint16_t>(k));
      int want = it == c.map.end() ? c.none : it->second;
      int got;
      {
        ulk_bounds_scope scope(b.data(), static_cast<uint32_t>(b.size()));
        got = c.select(b.data() + kBefore);
      }
      if (got != want || b != before) {
        if (++wrong <= 5) ADD_FAILURE() << "kind " << k << ": got " << got << ", want " << want;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(Selectors, KindMinus6Plus1ReadsNetworkOrderIn32Bits) {
  struct row {
    uint8_t hi, lo;  // the two bytes 6 in front of the union
    int want;
  };
  const row rows[] = {{0x00, 0x00, 1}, {0x00, 0x02, 3}, {0x00, 0x05, 6}, {0x00, 0x06, 7},
                      {0x02, 0x00, 513}, {0xFF, 0xFE, 65535}, {0xFF, 0xFF, 65536}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.want);
    bytes b = pattern(kBefore + 8);
    b[kBefore - 6] = r.hi;
    b[kBefore - 5] = r.lo;
    const bytes before = b;
    ulk_bounds_scope scope(b.data(), static_cast<uint32_t>(b.size()));
    EXPECT_EQ(select_kind_m6_plus1(b.data() + kBefore), r.want);
    EXPECT_EQ(b, before);
  }
}

// For kind 1 the word at u + 2 (host order) splits the variant; it is read
// for kind 1 only, so a union that ends before it does not fault otherwise.
TEST(Selectors, MoravKindReadsTheInnerWordForKindOneOnly) {
  struct row {
    const char* name;
    uint16_t kind;       // in wire order 4 bytes in front
    uint16_t inner;      // host order at u + 2
    bool inner_present;  // the bounds hold u + 2
    int want;            // -1: the read faults
  };
  const row rows[] = {
      {"kind 1, inner 1", 1, 1, true, 3},
      {"kind 1, inner 0", 1, 0, true, 2},
      {"kind 1, inner 0x0100 (1 in wire order)", 1, 0x0100, true, 2},
      {"kind 1, inner outside", 1, 1, false, -1},
      {"kind 13, inner outside", 13, 1, false, 12},
      {"kind 0, inner outside", 0, 1, false, 1},
      {"kind 8", 8, 1, true, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    bytes b = pattern(kBefore + 4);
    put16be(b, kBefore - 4, r.kind);
    put16(b, kBefore + 2, r.inner);
    uint32_t bound = r.inner_present ? kBefore + 4 : kBefore + 2;
    ulk_bounds_scope scope(b.data(), bound);
    int got;
    try {
      got = select_morav_kind(b.data() + kBefore);
    } catch (const ulk_fault& f) {
      EXPECT_EQ(f.address, b.data() + kBefore + 2);
      got = -1;
    }
    EXPECT_EQ(got, r.want);
  }
}

}  // namespace
