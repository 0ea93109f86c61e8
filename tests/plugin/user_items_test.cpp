// User item conversion: the row, sub-row, variant and tree lookups, the
// entry converters with their fallbacks, the row converters of both item
// tables, and the two catalogue rows. Commands are built in host order,
// replies in wire order, each on a pattern that shows a misplaced field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "catalogue/ulk_catalogue.h"
#include "catalogue/ulk_rec_lists.h"
#include "catalogue/ulk_user_items.h"
#include "export_call.h"
#include "item_layout_texts.h"
#include "record_fixture.h"
#include "uiu_plugin.h"
#include "ulk_bounds.h"
#include "ulk_driver.h"

using namespace rec_fixture;

namespace {

constexpr uint16_t CORE = 0x0100;
constexpr uint16_t USERINQ = 0x02F0;
constexpr uint16_t USERSET = 0x03F0;

const layouts nested = item_layout_texts();

// A command in host order on a pattern: header, item head (tag 0xFFFD, the
// path length given or 2 per id, the ids; the unused ids keep the pattern).
bytes command(uint16_t cmd, const std::vector<uint16_t>& path, size_t size, int path_len = -1) {
  bytes m = pattern(size);
  put16(m, 0, CORE);
  put16(m, 2, cmd);
  put32(m, 12, static_cast<uint32_t>(size - 16));
  put16(m, 16, 0xFFFD);
  put16(m, 18, static_cast<uint16_t>(path_len < 0 ? 2 * path.size() : path_len));
  for (size_t i = 0; i < path.size(); ++i) put16(m, 20 + 2 * i, path[i]);
  return m;
}

// A reply as it comes off the wire: header, result words (tag, length) in
// wire order, the pattern behind them.
bytes reply(size_t size, uint16_t tag = 0x0000, uint16_t length = 0) {
  bytes m = pattern(size, 91);
  put16be(m, 0, CORE);
  put16be(m, 2, 0x1100);
  put16be(m, 16, tag);
  put16be(m, 18, length);
  return m;
}

struct outcome {
  int result;
  bool fault;
  uint32_t code;
  const void* address;
};

// Runs f with bounds of exactly the message (and the request, for a reply).
outcome guarded(bytes& m, const bytes* request, const std::function<int()>& f) {
  ulk_bounds_scope scope(m.data(), static_cast<uint32_t>(m.size()), request ? request->data() : nullptr,
                         request ? static_cast<uint32_t>(request->size()) : 0);
  try {
    return {f(), false, 0, nullptr};
  } catch (const ulk_fault& fault) {
    return {-1, true, fault.code, fault.address};
  }
}

outcome inq_command(bytes& m, const item_tree_node* tree = user_item_tree) {
  return guarded(m, nullptr, [&] { return qzExtConvertUserInqCommand(m.data(), tree); });
}
outcome set_command(bytes& m, const item_tree_node* tree = user_item_tree) {
  return guarded(m, nullptr, [&] { return qzExtConvertUserSetCommand(m.data(), tree); });
}
outcome inq_reply(const bytes& req, bytes& r, const item_tree_node* tree = user_item_tree) {
  return guarded(r, &req, [&] { return qzExtConvertUserInqReply(req.data(), r.data(), tree); });
}
outcome set_reply(const bytes& req, bytes& r, const item_tree_node* tree = user_item_tree) {
  return guarded(r, &req, [&] { return qzExtConvertUserSetReply(req.data(), r.data(), tree); });
}

// The expectation of a record of another family inside a message: that
// family's routine on a copy (its layout has tests of its own).
bytes with_record(bytes want, qz_record_fn fn, size_t at) {
  ulk_bounds_scope scope(want.data(), static_cast<uint32_t>(want.size()));
  fn(want.data() + at);
  return want;
}

// A small tree of our own: 0x0A0A is interior with a size and count of its
// own (ignored), over a leaf of three u16 and a leaf of u32 whose count has
// bits above the low 16 (only those count); 0x0B0B has an empty-data leaf.
constexpr item_tree_node own_leaves[] = {
    {0x0001, 2, 3, nullptr}, {0x0002, 4, 0x10002, nullptr}, {0x0003, 0, 5, nullptr}, {0xFFFF, 0, 0, nullptr}};
constexpr item_tree_node own_empty[] = {{0x0001, 0, 0, nullptr}, {0xFFFF, 0, 0, nullptr}};
constexpr item_tree_node own_tree[] = {
    {0x0A0A, 9, 9, own_leaves}, {0x0B0B, 0, 0, own_empty}, {0xFFFF, 0, 0, nullptr}};

// ---------------------------------------------------------------------------
// Lookups.

TEST(UserItemLookup, RowsOfTheInquiryTableInOrder) {
  const std::vector<std::vector<uint16_t>> keys = {
      {0x0701, 0x0001}, {0x0701, 0x0003}, {0x0701, 0x0002}, {0x0701, 0x0004}, {0x0702, 0x0001},
      {0x0702, 0x0002}, {0x0704, 0x0001}, {0x0713, 0x0001}, {0x0714, 0x0001}, {0x0715, 0x0001},
      {0x0704, 0x0002}, {0x0705, 0x0002}, {0x070B, 0x0002}, {0x070B, 0x0005}, {0x0709, 0x0001},
      {0x0709, 0x0003}, {0x0709, 0x0002}, {0x0709, 0x0004}, {0x070A, 0x0002}, {0x070D, 0x0001},
      {0x070D, 0x0003}, {0x070D, 0x0002}, {0x070D, 0x0004}, {0x070E, 0x0002}, {0x070E, 0x0001},
      {0x0702, 0x0002}, {0x070A, 0x0001}, {0x070B, 0x0002}, {0x070B, 0x0005}, {0x0E01, 0x0001},
      {0x0E01, 0x0003, 0x0001}, {0x0E01, 0x0003, 0x0002}, {0x0E01, 0x0004, 0x0001}, {0x0E01, 0x0004, 0x0002},
      {0x0801}, {0x0C01, 0x0007, 0x000D}};
  std::vector<std::vector<uint16_t>> got;
  for (const user_item_row* r = userinq_item_table; r->key_count != 0xFFFF; ++r) {
    got.emplace_back(r->keys, r->keys + r->key_count);
    EXPECT_TRUE(r->send && r->reply);
  }
  EXPECT_EQ(got, keys);

  const std::vector<std::vector<uint16_t>> set_keys = {{0x0701, 0x0002}, {0x0702, 0x0002},
                                                       {0x070B, 0x0002}, {0x0E01, 0x0003, 0x0001},
                                                       {0x0E01, 0x0003, 0x0002}, {0x0801}};
  got.clear();
  for (const user_item_row* r = userset_item_table; r->key_count != 0xFFFF; ++r)
    got.emplace_back(r->keys, r->keys + r->key_count);
  EXPECT_EQ(got, set_keys);
}

TEST(UserItemLookup, RowByPath) {
  struct row {
    const char* name;
    std::vector<uint16_t> path;
    int path_len;  // -1: 2 per id
    int want;      // row index, -1: none
  };
  const row rows[] = {
      {"first row", {0x0701, 0x0001}, -1, 0},
      {"0x0702.0x0002 takes the first of its two rows", {0x0702, 0x0002}, -1, 5},
      {"0x070B.0x0002 likewise", {0x070B, 0x0002}, -1, 12},
      {"0x070B.0x0005 likewise", {0x070B, 0x0005}, -1, 13},
      {"only n keys: 0x0E01.0x0001.0x0005 is 0x0E01.0x0001", {0x0E01, 0x0001, 0x0005}, -1, 29},
      {"the path length is not compared", {0x0701, 0x0001}, 0, 0},
      {"0x0801 takes any 0x0801 path", {0x0801, 0x7777, 0x0003}, -1, 34},
      {"three keys", {0x0C01, 0x0007, 0x000D}, -1, 35},
      {"a shorter path of a three-key row", {0x0C01, 0x0007}, -1, -1},
      {"no row", {0x0006, 0x0001}, -1, -1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    bytes m = command(USERINQ, r.path, 36, r.path_len);
    // The ids behind the path are zero, so a longer row cannot match them.
    for (size_t i = r.path.size(); i < 6; ++i) put16(m, 20 + 2 * i, 0);
    ulk_bounds_scope scope(m.data(), static_cast<uint32_t>(m.size()));
    const user_item_row* got = qzExtFindUserItemConverter(m.data() + 16, userinq_item_table);
    EXPECT_EQ(got, r.want < 0 ? nullptr : &userinq_item_table[r.want]);
  }
}

TEST(UserItemLookup, TreeNodeByPath) {
  struct row {
    const char* name;
    std::vector<uint16_t> path;
    int path_len;
    const item_tree_node* want;
  };
  const row rows[] = {
      {"root", {0x0A0A}, -1, &own_tree[0]},
      {"leaf", {0x0A0A, 0x0002}, -1, &own_leaves[1]},
      {"path length 0", {0x0A0A, 0x0002}, 0, nullptr},
      {"odd path length", {0x0A0A, 0x0002}, 3, nullptr},
      {"longer than the tree", {0x0A0A, 0x0002, 0x0001}, -1, nullptr},
      {"unknown root", {0x0C0C}, -1, nullptr},
      {"unknown child", {0x0B0B, 0x0002}, -1, nullptr},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    bytes m = command(USERINQ, r.path, 36, r.path_len);
    ulk_bounds_scope scope(m.data(), static_cast<uint32_t>(m.size()));
    EXPECT_EQ(qzUblFindUserNode(m.data() + 20, static_cast<uint16_t>(r.path_len < 0 ? 2 * r.path.size() : r.path_len), own_tree), r.want);
  }
  EXPECT_EQ(qzUblFindUserChild(0x0003, own_leaves), &own_leaves[2]);
  EXPECT_EQ(qzUblFindUserChild(0x0004, own_leaves), nullptr);
}

TEST(UserItemLookup, SubRowsByTagAndHalfTheirKeyLength) {
  // A table of our own: a one-key row (key length 2 or 3: one key), a row
  // behind the end row that is never reached.
  const sub_item_row table[] = {
      {0xFFFD, 3, {0x0801}, swap_rec_6, swap_rec_6},
      {0, 0, {}, nullptr, nullptr},
      {0xFFFD, 2, {0x0900}, swap_rec_6, swap_rec_6},
  };
  const sub_item_row empty[] = {{0, 0, {}, nullptr, nullptr}};
  struct row {
    const char* name;
    uint16_t tag;
    std::vector<uint16_t> path;
    const sub_item_row* in;
    const sub_item_row* want;
  };
  const row rows[] = {
      {"one key matches any 0x0801 path", 0xFFFD, {0x0801, 0x1234}, table, &table[0]},
      {"another tag", 0xFFFE, {0x0801, 0x1234}, table, nullptr},
      {"behind the end row", 0xFFFD, {0x0900}, table, nullptr},
      {"empty table", 0xFFFD, {0x0801}, empty, nullptr},
      {"INQ 0x0801.0x0016", 0xFFFD, {0x0801, 0x0016}, sub0801_inq_table, &sub0801_inq_table[0]},
      {"INQ 0x0801.0x0013", 0xFFFD, {0x0801, 0x0013}, sub0801_inq_table, &sub0801_inq_table[3]},
      {"SET 0x0801.0x0014", 0xFFFD, {0x0801, 0x0014}, sub0801_set_table, &sub0801_set_table[9]},
      {"SET table lacks 0x0801.0x0016", 0xFFFD, {0x0801, 0x0016}, sub0801_set_table, nullptr},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    bytes m = command(USERINQ, r.path, 36);
    put16(m, 16, r.tag);
    ulk_bounds_scope scope(m.data(), static_cast<uint32_t>(m.size()));
    EXPECT_EQ(qzExtFindSubItemConverter(m.data(), r.in), r.want);
  }
  unsigned inq = 0, set = 0;
  while (sub0801_inq_table[inq].key_length) ++inq;
  while (sub0801_set_table[set].key_length) ++set;
  EXPECT_EQ(inq, 4u);
  EXPECT_EQ(set, 10u);
}

TEST(UserItemLookup, VariantsByTheirIdInWireOrder) {
  struct row {
    uint16_t id;
    qz_record_fn want;
  };
  const row rows[] = {{0x000B, swap_rec_276}, {0x000A, swap_rec_352}, {0x0006, swap_rec_280},
                      {0x0007, swap_rec_672}, {0x0005, swap_rec_340}, {0x0004, swap_rec_252},
                      {0x0040, swap_rec_132}, {0x0080, swap_rec_656}, {0x0009, swap_rec_524},
                      {0x0008, swap_rec_112}, {0x0800, nullptr},      {0x0001, nullptr}};
  unsigned n = 0;
  for (; variant_table[n].id != 0; ++n) EXPECT_EQ(variant_table[n].convert, rows[n].want);
  EXPECT_EQ(n, 10u);
  for (const row& r : rows) {
    SCOPED_TRACE(r.id);
    bytes rec = pattern(12);
    put16be(rec, 8, r.id);
    ulk_bounds_scope scope(rec.data(), static_cast<uint32_t>(rec.size()));
    EXPECT_EQ(qzExtFindVariantConverter(rec.data()), r.want);
  }
}

TEST(UserItemWalk, LeavesInteriorNodesAndCounts) {
  struct row {
    const char* name;
    const item_tree_node* node;
    std::string text;
    int result;
  };
  const row rows[] = {
      {"three u16", &own_leaves[0], "0 u16x3", 6},
      {"count's low 16 bits", &own_leaves[1], "0 u32x2", 8},
      {"element size 0", &own_leaves[2], "", 0},
      {"interior: its children end to end, its own size ignored", &own_tree[0], "0 u16x3; 6 u32x2", 14},
      {"no node", nullptr, "", 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    bytes data = pattern(14);
    bytes want = expected(data, r.text);
    ulk_bounds_scope scope(data.data(), static_cast<uint32_t>(data.size()));
    EXPECT_EQ(qzUblConvertEndian4User(data.data(), r.node), r.result);
    EXPECT_EQ(data, want);
  }
}

// ---------------------------------------------------------------------------
// Entry converters without an item row.

TEST(UserItemFallback, InquiryCommands) {
  struct row {
    const char* name;
    std::vector<uint16_t> path;
    size_t size;
    std::string text;
  };
  const row rows[] = {
      {"no row, unknown to the tree", {0x0606, 0x0001}, 40, "0 hdr; 16 ih; 32 pair"},
      {"no row, known to the tree: the data stay", {0x0A0A, 0x0001}, 40, "0 hdr; 16 ih; 32 pair"},
      {"32 bytes: no tail", {0x0606}, 32, "0 hdr; 16 ih"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    bytes m = command(USERINQ, r.path, r.size);
    bytes want = expected(m, r.text, nested);
    outcome o = inq_command(m, own_tree);
    EXPECT_FALSE(o.fault);
    EXPECT_EQ(o.result, 36);
    EXPECT_EQ(m, want);
  }
}

TEST(UserItemFallback, InquiryCommandOf32BytesLeavesTheBytesBehindIt) {
  bytes buffer = command(USERINQ, {0x0606}, 36);
  bytes behind(buffer.begin() + 32, buffer.end());
  bytes want = expected(buffer, "0 hdr; 16 ih", nested);
  ulk_bounds_scope scope(buffer.data(), 32);
  EXPECT_EQ(qzExtConvertUserInqCommand(buffer.data(), user_item_tree), 36);
  EXPECT_EQ(buffer, want);
  EXPECT_EQ(bytes(buffer.begin() + 32, buffer.end()), behind);
}

TEST(UserItemFallback, SettingCommands) {
  struct row {
    const char* name;
    std::vector<uint16_t> path;
    int path_len;  // -1: 2 per id
    size_t size;
    std::string text;
    int result;
  };
  const row rows[] = {
      {"leaf of three u16", {0x0A0A, 0x0001}, -1, 48, "0 hdr; 16 ih; 32 dh; 40 u16x3", 46},
      {"interior node", {0x0A0A}, -1, 56, "0 hdr; 16 ih; 32 dh; 40 u16x3; 46 u32x2", 54},
      {"no node", {0x0606, 0x0001}, -1, 48, "0 hdr; 16 ih; 32 dh", 40},
      {"path length 0 finds no node", {0x0A0A, 0x0001}, 0, 48, "0 hdr; 16 ih; 32 dh", 40},
      {"no room for the data head: walk + 32", {0x0606}, -1, 32, "0 hdr; 16 ih", 32},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    bytes m = command(USERSET, r.path, r.size, r.path_len);
    bytes want = expected(m, r.text, nested);
    outcome o = set_command(m, own_tree);
    EXPECT_FALSE(o.fault);
    EXPECT_EQ(o.result, r.result);
    EXPECT_EQ(m, want);
  }
}

// The tree's data come first: data described past the end fault before
// the heads are touched.
TEST(UserItemFallback, DataPastTheEndFaultBeforeTheHeads) {
  bytes set = command(USERSET, {0x0A0A}, 44);
  bytes set_before = set;
  outcome o = set_command(set, own_tree);
  EXPECT_TRUE(o.fault);
  EXPECT_EQ(o.code, ULK_ACCESS_VIOLATION);
  EXPECT_EQ(bytes(set.begin(), set.begin() + 40), bytes(set_before.begin(), set_before.begin() + 40));

  bytes req = command(USERINQ, {0x0A0A}, 36);
  bytes r = reply(24);
  bytes r_before = r;
  o = inq_reply(req, r, own_tree);
  EXPECT_TRUE(o.fault);
  EXPECT_EQ(bytes(r.begin(), r.begin() + 20), bytes(r_before.begin(), r_before.begin() + 20));
}

TEST(UserItemFallback, Replies) {
  struct row {
    const char* name;
    bool setting;
    std::vector<uint16_t> path;
    uint16_t tag;  // as it arrives
    size_t size;
    std::string text;
    int result;
  };
  const row rows[] = {
      {"no row, no node", false, {0x0606, 0x0001}, 0, 40, "0 rep", 20},
      {"no row, a node: its data from 20", false, {0x0A0A, 0x0001}, 0, 40, "0 rep; 20 u16x3", 26},
      {"setting reply by the tree", true, {0x0A0A}, 0, 40, "0 rep; 20 u16x3; 26 u32x2", 34},
      {"error reply: 22 whatever the path", false, {0x0A0A}, 0xFFF0, 40, "0 rep; 20 u16", 22},
      {"error tag before any row", false, {0x0701, 0x0001}, 0xFFF0, 424, "0 rep; 20 u16", 22},
      {"setting error reply", true, {0x0701, 0x0002}, 0xFFF0, 40, "0 rep; 20 u16", 22},
      // 0xFFF0 in host order reads 0xF0FF off the wire: no error reply, the
      // row's record converts it.
      {"the tag is read in wire order", false, {0x0701, 0x0003}, 0xF0FF, 24, "0 rep; 20 u16; 22 u16", 24},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    bytes req = command(r.setting ? USERSET : USERINQ, r.path, 48);
    bytes req_before = req;
    bytes m = reply(r.size, r.tag);
    bytes want = expected(m, r.text, nested);
    outcome o = r.setting ? set_reply(req, m, own_tree) : inq_reply(req, m, own_tree);
    EXPECT_FALSE(o.fault);
    EXPECT_EQ(o.result, r.result);
    EXPECT_EQ(m, want);
    EXPECT_EQ(req, req_before);
  }
}

// ---------------------------------------------------------------------------
// Row converters.

TEST(UserItemRows, Commands) {
  struct row {
    const char* name;
    uint16_t cmd;
    std::vector<uint16_t> path;
    size_t size;
    std::string text;
    int result;
  };
  const row rows[] = {
      {"INQ 0x0701.0x0001", USERINQ, {0x0701, 0x0001}, 60, "0 inq; 44 u32x3; 56 pair", 60},
      {"INQ 0x0709.0x0003", USERINQ, {0x0709, 0x0003}, 68, "0 inq; 44 u32x4; 60 bytes 4; 64 pair", 68},
      {"INQ 0x0702.0x0002", USERINQ, {0x0702, 0x0002}, 104, "0 inq; 44 u32x13; 96 pair", 104},
      {"INQ 0x0715.0x0001", USERINQ, {0x0715, 0x0001}, 64, "0 inq; 44 u32x4; 60 pair", 64},
      {"INQ 0x0E01.0x0001.0x0005", USERINQ, {0x0E01, 0x0001, 0x0005}, 40, "0 hdr; 16 ih; 32 pair", 36},
      {"INQ 0x0E01.0x0003.0x0002", USERINQ, {0x0E01, 0x0003, 0x0002}, 36, "0 hdr; 16 ih; 32 pair", 36},
      {"INQ 0x0E01.0x0004.0x0001", USERINQ, {0x0E01, 0x0004, 0x0001}, 112, "0 hdr; 16 ih; 32 i76; 108 pair", 112},
      {"INQ 0x0E01.0x0004.0x0002", USERINQ, {0x0E01, 0x0004, 0x0002}, 432, "0 hdr; 16 ih; 32 i396; 428 pair",
       432},
      {"SET 0x0701.0x0002", USERSET, {0x0701, 0x0002}, 140,
       "0 inq; 44 u32x4; 60 dh; 68 u32; 72 srec_64; 136 pair", 140},
      {"SET 0x0E01.0x0003.0x0001", USERSET, {0x0E01, 0x0003, 0x0001}, 112, "0 hdr; 16 ih; 32 i76; 108 pair", 112},
      {"SET 0x0E01.0x0003.0x0002", USERSET, {0x0E01, 0x0003, 0x0002}, 432, "0 hdr; 16 ih; 32 i396; 428 pair",
       432},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    bytes m = command(r.cmd, r.path, r.size);
    bytes want = expected(m, r.text, nested);
    outcome o = r.cmd == USERINQ ? inq_command(m) : set_command(m);
    EXPECT_FALSE(o.fault);
    EXPECT_EQ(o.result, r.result);
    EXPECT_EQ(m, want);
  }
}

TEST(UserItemRows, Replies) {
  struct row {
    const char* name;
    uint16_t cmd;
    std::vector<uint16_t> path;
    size_t size;
    uint16_t tag, length;  // the result words as they arrive
    uint32_t count;        // big-endian at 20 when not 0
    std::string text;
    int result;
  };
  const row rows[] = {
      {"INQ 0x070E.0x0001 counted", USERINQ, {0x070E, 0x0001}, 424, 0, 0, 3, "0 rep; 20 u32; 24 u32x3", 424},
      {"INQ 0x070A.0x0001 counted from 28", USERINQ, {0x070A, 0x0001}, 428, 0, 0, 2,
       "0 rep; 20 u32; 28 u32x2", 428},
      {"INQ 0x0701.0x0004", USERINQ, {0x0701, 0x0004}, 84, 0, 0, 0, "0 rep; 20 srec_64", 84},
      {"INQ 0x0704.0x0001", USERINQ, {0x0704, 0x0001}, 72, 0, 0, 0, "0 rep; 20 u32x9; 56 u16x8", 72},
      {"INQ 0x0E01.0x0003.0x0001", USERINQ, {0x0E01, 0x0003, 0x0001}, 96, 0, 0, 0, "0 rep; 20 i76", 96},
      {"INQ 0x0E01.0x0004.0x0002", USERINQ, {0x0E01, 0x0004, 0x0002}, 416, 0, 0, 0, "0 rep; 20 i396", 416},
      {"0x0E01.0x0001 L 128: records at 20 and 84", USERINQ, {0x0E01, 0x0001}, 148, 0, 128, 0,
       "0 rep; 20 i64_4; 84 i64_4", 148},
      {"0x0E01.0x0001 L 0", USERINQ, {0x0E01, 0x0001}, 84, 0, 0, 0, "0 rep", 20},
      {"0x0E01.0x0001 L 100: one record", USERINQ, {0x0E01, 0x0001}, 148, 0, 100, 0, "0 rep; 20 i64_4", 84},
      // The count is the length word at 18, not the tag word at 16.
      {"0x0E01.0x0001 L is the second result word", USERINQ, {0x0E01, 0x0001}, 148, 128, 64, 0,
       "0 rep; 20 i64_4", 84},
      {"SET 0x0701.0x0002", USERSET, {0x0701, 0x0002}, 24, 0, 0, 0, "0 rep", 20},
      {"SET 0x070B.0x0002", USERSET, {0x070B, 0x0002}, 24, 0, 0, 0, "0 rep", 20},
      {"SET 0x0E01.0x0003.0x0002", USERSET, {0x0E01, 0x0003, 0x0002}, 416, 0, 0, 0, "0 rep; 20 i396", 416},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    bytes req = command(r.cmd, r.path, 36);
    bytes m = reply(r.size, r.tag, r.length);
    if (r.count) put32be(m, 20, r.count);
    bytes want = expected(m, r.text, nested);
    outcome o = r.cmd == USERINQ ? inq_reply(req, m) : set_reply(req, m);
    EXPECT_FALSE(o.fault);
    EXPECT_EQ(o.result, r.result);
    EXPECT_EQ(m, want);
  }
}

// Every row's converters by the sizes their records declare, each run on a
// message of exactly that size, so a row wired to a larger record faults.
TEST(UserItemRows, EveryRowBySize) {
  struct sizes {
    int command, reply;
  };
  const sizes inq[] = {{60, 424}, {68, 24},   {92, 536},   {64, 84},   {116, 428}, {104, 2200}, {64, 72},
                       {64, 72},  {64, 72},   {64, 72},    {92, 280},  {68, 2352}, {64, 1700},  {100, 24},
                       {60, 424}, {68, 24},   {92, 536},   {64, 84},   {104, 2200}, {60, 424},  {68, 24},
                       {92, 536}, {64, 84},   {104, 2200}, {60, 424},  {104, 2200}, {116, 428}, {64, 1700},
                       {100, 24}, {36, 20},   {36, 96},    {36, 416},  {112, 96},  {432, 416},  {32, 16},
                       {1220, 924}};
  const sizes set[] = {{140, 20}, {352, 20}, {1756, 20}, {112, 96}, {432, 416}, {32, 16}};
  struct table {
    const user_item_row* rows;
    const sizes* want;
    size_t n;
  };
  for (const table& t : {table{userinq_item_table, inq, std::size(inq)}, table{userset_item_table, set, std::size(set)}}) {
    for (size_t i = 0; i < t.n; ++i) {
      const user_item_row& row = t.rows[i];
      SCOPED_TRACE(testing::Message() << (t.rows == userset_item_table ? "SET row " : "INQ row ") << i);
      ASSERT_NE(row.key_count, 0xFFFF);
      std::vector<uint16_t> path;
      for (size_t k = 0; k < row.key_count && k < 6; ++k) path.push_back(row.keys[k]);
      if (path.size() == 1) path.push_back(0x7777);  // 0x0801 without a sub-item
      bytes m = command(t.rows == userset_item_table ? USERSET : USERINQ, path, t.want[i].command);
      outcome o = guarded(m, nullptr, [&] { return row.send(m.data(), static_cast<uint32_t>(m.size()) - 16); });
      EXPECT_EQ(o.result, t.want[i].command);
      bytes req = command(USERINQ, path, 36);
      bytes r = reply(std::max(t.want[i].reply, 20));  // a reply holds its result words
      if (r.size() >= 24) put32(r, 20, 0);  // no entries in a counted reply
      o = guarded(r, &req, [&] { return row.reply(r.data(), req.data(), 0); });
      EXPECT_EQ(o.result, t.want[i].reply);
    }
    EXPECT_EQ(t.rows[t.n].key_count, 0xFFFF);
  }
}

// The user tables' reply converters take the reply first.
TEST(UserItemRows, ByItemStepsTakeTheReplyFirst) {
  bytes req = command(USERINQ, {0x0701, 0x0003}, 36);
  bytes req_before = req;
  bytes m = reply(24);
  bytes want = expected(m, "0 rep; 20 u16; 22 u16", nested);
  outcome o = guarded(m, &req, [&] { return qzExtConvertUserInqReplyByItem(m.data(), req.data(), 0); });
  EXPECT_EQ(o.result, 24);
  EXPECT_EQ(m, want);
  EXPECT_EQ(req, req_before);

  bytes none = command(USERSET, {0x0606}, 36);
  o = guarded(m, &none, [&] { return qzExtConvertUserSetReplyByItem(m.data(), none.data(), 0); });
  EXPECT_EQ(o.result, -1);
  o = guarded(none, nullptr, [&] { return qzExtConvertUserSetCommandByItem(none.data(), 20); });
  EXPECT_EQ(o.result, -1);
}

TEST(UserItemRows, ListRecordsOfItem0C01) {
  bytes m = command(USERINQ, {0x0C01, 0x0007, 0x000D}, 1220);
  bytes want = with_record(expected(m, "0 hdr; 16 ih; 32 pair; 1216 pair", nested), swap_rec_1180, 36);
  outcome o = inq_command(m);
  EXPECT_EQ(o.result, 1220);
  EXPECT_EQ(m, want);

  bytes req = command(USERINQ, {0x0C01, 0x0007, 0x000D}, 36);
  bytes r = reply(924);
  bytes rwant = with_record(expected(r, "0 rep", nested), swap_rec_904, 20);
  o = inq_reply(req, r);
  EXPECT_EQ(o.result, 924);
  EXPECT_EQ(r, rwant);
}

// ---------------------------------------------------------------------------
// Item 0x0801: sub-items and variants.

TEST(UserSubItems, Commands) {
  struct row {
    const char* name;
    uint16_t cmd;
    uint16_t sub;
    size_t size;
    std::string text;     // besides the heads
    qz_record_fn record;  // at 32 + record_at
    size_t record_at;
    int result;
  };
  const row rows[] = {
      {"INQ no sub-row: the heads", USERINQ, 0x7777, 40, "", nullptr, 0, 32},
      {"INQ 0x0016: the closing pair behind the record", USERINQ, 0x0016, 11096, "32 pair; 11092 pair",
       swap_rec_11056, 4, 11096},
      {"INQ 0x000B", USERINQ, 0x000B, 588, "32 pair; 584 pair", swap_rec_548, 4, 588},
      {"INQ 0x0001", USERINQ, 0x0001, 48, "32 pair; 44 pair", swap_rec_8_5, 4, 48},
      {"INQ 0x0013", USERINQ, 0x0013, 48, "32 pair; 44 pair", swap_rec_8_4, 4, 48},
      {"SET 0x0002", USERSET, 0x0002, 316, "32 dh", swap_rec_276, 8, 316},
      {"SET 0x000A is the 524-byte record (not variant 0x0A)", USERSET, 0x000A, 564, "32 dh", swap_rec_524, 8,
       564},
      {"SET 0x0005 is the 672-byte record", USERSET, 0x0005, 712, "32 dh", swap_rec_672, 8, 712},
      {"SET 0x0009 is the 656-byte record", USERSET, 0x0009, 696, "32 dh", swap_rec_656, 8, 696},
      {"SET 0x0003 is the 352-byte record", USERSET, 0x0003, 392, "32 dh", swap_rec_352, 8, 392},
      {"SET 0x0015", USERSET, 0x0015, 184, "32 dh", swap_rec_144, 8, 184},
      {"SET 0x000C", USERSET, 0x000C, 50, "32 dh", swap_rec_10, 8, 50},
      {"SET 0x0011", USERSET, 0x0011, 46, "32 dh", swap_rec_6, 8, 46},
      {"SET 0x000D converts nothing", USERSET, 0x000D, 48, "", nullptr, 0, 32},
      {"SET 0x0014", USERSET, 0x0014, 172748, "32 dh", swap_rec_172708, 8, 172748},
      {"SET no sub-row", USERSET, 0x0016, 48, "", nullptr, 0, 32},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    bytes m = command(r.cmd, {0x0801, r.sub}, r.size);
    bytes want = expected(m, "0 hdr; 16 ih; " + r.text, nested);
    if (r.record) want = with_record(want, r.record, 32 + r.record_at);
    outcome o = r.cmd == USERINQ ? inq_command(m) : set_command(m);
    EXPECT_FALSE(o.fault);
    EXPECT_EQ(o.result, r.result);
    EXPECT_EQ(m, want);
  }
}

TEST(UserSubItems, Replies) {
  struct row {
    const char* name;
    uint16_t cmd;
    uint16_t sub;
    size_t size;
    qz_record_fn record;  // at 16
    int result;
  };
  const row rows[] = {
      {"INQ no sub-row: the header", USERINQ, 0x7777, 40, nullptr, 16},
      {"INQ 0x0016", USERINQ, 0x0016, 11072, swap_rec_11056, 11072},
      {"INQ 0x000B", USERINQ, 0x000B, 1440, swap_rec_1424, 1440},
      {"INQ 0x0013", USERINQ, 0x0013, 40, swap_rec_12_2, 28},
      {"SET 0x000A", USERSET, 0x000A, 40, swap_rec_16_2, 32},
      {"SET 0x0015", USERSET, 0x0015, 40, swap_rec_8_3, 24},
      {"SET 0x0011", USERSET, 0x0011, 40, swap_rec_8_2, 24},
      {"SET 0x000D", USERSET, 0x000D, 40, swap_rec_12, 28},
      {"SET 0x0014", USERSET, 0x0014, 3104, swap_rec_3088, 3104},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    bytes req = command(r.cmd, {0x0801, r.sub}, 36);
    bytes m = reply(r.size);
    bytes want = expected(m, "0 hdr", nested);
    if (r.record) want = with_record(want, r.record, 16);
    outcome o = r.cmd == USERINQ ? inq_reply(req, m) : set_reply(req, m);
    EXPECT_FALSE(o.fault);
    EXPECT_EQ(o.result, r.result);
    EXPECT_EQ(m, want);
  }
}

TEST(UserSubItems, VariantReply) {
  struct row {
    uint16_t id;
    qz_record_fn record;
    uint32_t size;
  };
  const row rows[] = {{0x0008, swap_rec_112, 112}, {0x000B, swap_rec_276, 276}, {0x0080, swap_rec_656, 656},
                      {0x0040, swap_rec_132, 132}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.id);
    bytes req = command(USERINQ, {0x0801, 0x0001}, 36);
    bytes m = reply(20 + r.size);
    put16be(m, 28, r.id);
    bytes want = with_record(expected(m, "0 hdr; 16 pair", nested), r.record, 20);
    int sub = -2;
    outcome o = inq_reply(req, m);
    EXPECT_FALSE(o.fault);
    EXPECT_EQ(o.result, static_cast<int>(20 + r.size));
    EXPECT_EQ(m, want);
    bytes again = reply(20 + r.size);
    put16be(again, 28, r.id);
    guarded(again, nullptr, [&] { return sub = sub0801_inq_table[2].reply(again.data() + 16); });
    EXPECT_EQ(sub, static_cast<int>(4 + r.size));
  }
}

// An id that no variant names, or one that reads right only in host order:
// the conversion ends at once, naming the id field and the no-variant code.
TEST(UserSubItems, UnknownVariantEndsTheConversion) {
  for (uint16_t id : {uint16_t{0x0800}, uint16_t{0x0003}, uint16_t{0x0000}}) {
    SCOPED_TRACE(id);
    bytes req = command(USERINQ, {0x0801, 0x0001}, 36);
    bytes m = reply(132);
    put16be(m, 28, id);
    bytes before = m;
    outcome o = inq_reply(req, m);
    EXPECT_TRUE(o.fault);
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.code, ULK_NO_VARIANT);
    EXPECT_EQ(o.address, m.data() + 28);
    EXPECT_EQ(m, before);
  }
}

// ---------------------------------------------------------------------------
// The catalogue rows and the export.

// A leaf of three u16 in the user item tree, by the test's own search.
std::vector<uint16_t> path_of_leaf(const item_tree_node* table, uint16_t size, uint32_t count,
                                   std::vector<uint16_t> path = {}) {
  for (const item_tree_node* n = table; n->id != 0xFFFF; ++n) {
    path.push_back(n->id);
    if (!n->children && n->size == size && n->count == count && path.size() > 1) return path;
    if (n->children) {
      std::vector<uint16_t> found = path_of_leaf(n->children, size, count, path);
      if (!found.empty()) return found;
    }
    path.pop_back();
  }
  return {};
}

TEST(UserItemCatalogue, RowsConvertByTheUserItemTree) {
  const qz_cmd_desc* inq = find_command_desc(CORE, USERINQ);
  const qz_cmd_desc* set = find_command_desc(CORE, USERSET);
  ASSERT_TRUE(inq && set);
  EXPECT_STREQ(inq->name, "QZ_TXCORE_USERINQ");
  EXPECT_STREQ(set->name, "QZ_TXCORE_USERSET");
  ASSERT_TRUE(inq->send_conv && inq->recv_conv && set->send_conv && set->recv_conv);

  std::vector<uint16_t> leaf = path_of_leaf(user_item_tree, 2, 3);
  ASSERT_FALSE(leaf.empty());
  bytes m = command(USERSET, leaf, 48);
  bytes want = expected(m, "0 hdr; 16 ih; 32 dh; 40 u16x3", nested);
  outcome o = guarded(m, nullptr, [&] { return set->send_conv(m.data(), static_cast<uint32_t>(m.size())); });
  EXPECT_EQ(o.result, 46);
  EXPECT_EQ(m, want);

  bytes req = command(USERINQ, leaf, 36);
  bytes r = reply(32);
  bytes rwant = expected(r, "0 rep; 20 u16x3", nested);
  o = guarded(r, &req, [&] { return inq->recv_conv(req.data(), r.data(), static_cast<uint32_t>(r.size())); });
  EXPECT_EQ(o.result, 26);
  EXPECT_EQ(r, rwant);

  bytes row_cmd = command(USERINQ, {0x0701, 0x0001}, 60);
  bytes row_want = expected(row_cmd, "0 inq; 44 u32x3; 56 pair", nested);
  o = guarded(row_cmd, nullptr, [&] { return inq->send_conv(row_cmd.data(), 60); });
  EXPECT_EQ(o.result, 60);
  EXPECT_EQ(row_cmd, row_want);

  bytes set_req = command(USERSET, {0x0701, 0x0002}, 36);
  bytes set_r = reply(24, 0xFFF0);
  bytes set_rwant = expected(set_r, "0 rep; 20 u16", nested);
  o = guarded(set_r, &set_req, [&] { return set->recv_conv(set_req.data(), set_r.data(), 24); });
  EXPECT_EQ(o.result, 22);
  EXPECT_EQ(set_r, set_rwant);
}

// The gate admits no user item message: through the drivers and the export
// both commands and their replies pass unchanged.
TEST(UserItemCatalogue, TheGateLetsNoUserItemMessageThrough) {
  std::vector<uint16_t> leaf = path_of_leaf(user_item_tree, 2, 3);
  struct row {
    const char* name;
    uint16_t cmd;
    std::vector<uint16_t> path;
    size_t size;
  };
  const row rows[] = {
      {"USERINQ by a row", USERINQ, {0x0701, 0x0001}, 60},
      {"USERINQ by the fallback", USERINQ, leaf, 36},
      {"USERINQ of item class 0x1000", USERINQ, {0x1000, 0x0002}, 36},
      {"USERSET by a row", USERSET, {0x0701, 0x0002}, 140},
      {"USERSET by the tree", USERSET, leaf, 48},
      {"USERSET sub-item", USERSET, {0x0801, 0x0011}, 46},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const bytes cmd = command(r.cmd, r.path, r.size);
    export_call::Result got = export_call::call(UIU_OP_CONVERT_COMMAND, cmd, nullptr);
    EXPECT_EQ(got.code, UIU_OK);
    EXPECT_EQ(got.out, cmd);
    const bytes rep = reply(64);
    got = export_call::call(UIU_OP_CONVERT_REPLY, rep, &cmd);
    EXPECT_EQ(got.code, UIU_OK);
    EXPECT_EQ(got.out, rep);

    bytes direct = cmd;
    EXPECT_EQ(send_msg_convert(direct.data(), static_cast<uint32_t>(direct.size())), 0);
    EXPECT_EQ(direct, cmd);
    bytes direct_reply = rep;
    EXPECT_EQ(recv_msg_convert(direct_reply.data(), cmd.data(), static_cast<uint32_t>(rep.size())), 0);
    EXPECT_EQ(direct_reply, rep);
  }
}

}  // namespace
