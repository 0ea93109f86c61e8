// The record layout walker: every entry kind on small hand-written tables,
// the declared size as the result, counted lists that never trust their
// count, and unions converted by the variant their selector names.
#include <gtest/gtest.h>

#include "catalogue/ulk_layout.h"
#include "record_fixture.h"
#include "ulk_swap.h"

using namespace rec_fixture;

namespace {

ULK_LAYOUT(pair_l, 4, U16(0, 2));
ULK_LAYOUT(gappy_l, 24, U32(0), Bytes(4, 3), U16(8), Rec(10, pair_l, 2, 5), Swap(20, 3));
int swap_pair(uint8_t* p) { return ulk_walk(pair_l, p); }
ULK_LAYOUT(by_fn_l, 12, Fn(2, swap_pair, 4, 2, 5));

// A reply list: u32 at 0, u32 count at 4 (read after its reversal), then
// entries of 4 bytes from 8, room for 3.
ULK_LAYOUT(list_l, 20, U32(0), U32(4), List(8, pair_l, 4, ulk_count::host_u32, 3));
// A command list without room: the count reads back network-to-host.
ULK_LAYOUT(open_list_l, 12, U32(0), U32(4), List(8, pair_l, 4, ulk_count::net_s32, 0));

int pick(uint8_t* u) { return u[0]; }
int swap_u32_at0(uint8_t* p) { return swap_u32(p); }
constexpr qz_record_fn variants[] = {nullptr, swap_pair, swap_u32_at0};
constexpr ulk_union pick_u = {pick, variants, 3};
ULK_LAYOUT(union_l, 10, U16(0), Union(2, 8, pick_u));

int run_layout(const ulk_layout& l, bytes& b, uint32_t at = 0) {
  ulk_bounds_scope scope(b.data(), static_cast<uint32_t>(b.size()));
  try {
    return ulk_walk(l, b.data() + at);
  } catch (const ulk_fault&) {
    return -1;
  }
}

TEST(LayoutWalker, FixedFieldsNestedRecordsAndGaps) {
  bytes b = pattern(24);
  bytes want = expected(b, "0 u32; 4 bytes 3; 8 u16; 10 pair x2/5; 20 bytes 3", {{"pair", "0 u16x2"}});
  std::reverse(want.begin() + 20, want.begin() + 23);  // the 3-byte field
  EXPECT_EQ(run_layout(gappy_l, b), 24);
  EXPECT_EQ(b, want);

  bytes c = pattern(12);
  bytes want_c = expected(c, "2 pair x2/5", {{"pair", "0 u16x2"}});
  EXPECT_EQ(run_layout(by_fn_l, c), 12);
  EXPECT_EQ(c, want_c);
}

TEST(LayoutWalker, ListsStopAtTheirRoomAndNeverTrustTheCount) {
  struct row {
    const char* name;
    const ulk_layout* layout;
    bool wire;       // the count arrives in wire order (reply) or host order (command)
    uint32_t count;
    size_t message;  // bytes the conversion may touch
    int result;
    int converted;   // entries converted
  };
  const row rows[] = {
      {"reply: no entry", &list_l, true, 0, 20, 20, 0},
      {"reply: two entries", &list_l, true, 2, 20, 20, 2},
      {"reply: count above the room", &list_l, true, 1000, 20, 20, 3},
      {"reply: count ~0 stops at the room", &list_l, true, 0xFFFFFFFFu, 20, 20, 3},
      {"reply: second entry outside the message", &list_l, true, 2, 14, -1, 1},
      {"command: one", &open_list_l, false, 1, 16, 12, 1},
      {"command: three inside the message", &open_list_l, false, 3, 20, 12, 3},
      {"command: negative count", &open_list_l, false, 0xFFFFFFFEu, 40, 12, 0},
      {"command: count past the message faults after what fits", &open_list_l, false, 100, 20, -1, 3},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    bytes b = pattern(r.message);
    if (r.wire)
      put32be(b, 4, r.count);
    else
      put32(b, 4, r.count);
    bytes want = expected(b, "0 u32; 4 u32");
    for (int i = 0; i < r.converted; ++i) want = expected(want, std::to_string(8 + 4 * i) + " u16x2");
    EXPECT_EQ(run_layout(*r.layout, b), r.result);
    EXPECT_EQ(b, want);
  }
}

TEST(LayoutWalker, UnionConvertsTheSelectedVariantOrNothing) {
  struct row {
    uint8_t kind;
    const char* text;  // what the union converts
  };
  const row rows[] = {{0, ""}, {1, "2 u16x2"}, {2, "2 u32"}, {3, ""}, {200, ""}};
  for (const row& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.kind));
    bytes b = pattern(10);
    b[2] = r.kind;
    bytes want = expected(b, std::string("0 u16; ") + r.text);
    EXPECT_EQ(run_layout(union_l, b), 10);
    EXPECT_EQ(b, want);
  }
}

TEST(LayoutWalker, ResultIsTheDeclaredSizeAndFaultsStopAtTheMessageEnd) {
  bytes zero(24, 0);
  EXPECT_EQ(run_layout(gappy_l, zero), 24);
  // A record cut after 9 bytes: the u32 is converted, the u16 at 8 faults.
  bytes cut = pattern(9);
  bytes want = expected(cut, "0 u32");
  EXPECT_EQ(run_layout(gappy_l, cut), -1);
  EXPECT_EQ(cut, want);
}

}  // namespace
