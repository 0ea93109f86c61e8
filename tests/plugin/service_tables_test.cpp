// The service item tree and the factory table against the figures they must
// meet. The walk here is the test's own, so a table that drifts from the
// figures fails whatever the converters do with it.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "catalogue/ulk_service_items.h"

namespace {

constexpr uint16_t kEnd = 0xFFFF;

bool is_leaf(const item_tree_node& n) { return n.children == nullptr; }

unsigned described_bytes(const item_tree_node& n) {
  if (is_leaf(n)) return (n.size && (n.count & 0xFFFF)) ? n.size * (n.count & 0xFFFF) : 0;
  unsigned sum = 0;
  for (const item_tree_node* k = n.children; k->id != kEnd; ++k) sum += described_bytes(*k);
  return sum;
}

struct TreeCensus {
  unsigned nodes = 0;
  unsigned tables = 0;
  unsigned depth = 0;
  uint32_t max_count = 0;
  std::map<unsigned, unsigned> leaves_by_size;
  std::vector<const item_tree_node*> sized_interior;
};

void census_of(const item_tree_node* table, unsigned level, TreeCensus* c) {
  c->tables++;
  if (level > c->depth) c->depth = level;
  for (const item_tree_node* n = table; n->id != kEnd; ++n) {
    c->nodes++;
    if (n->count > c->max_count) c->max_count = n->count;
    if (is_leaf(*n)) {
      c->leaves_by_size[n->size]++;
    } else {
      if (n->size || n->count) c->sized_interior.push_back(n);
      census_of(n->children, level + 1, c);
    }
  }
}

const item_tree_node* child(const item_tree_node* table, uint16_t id) {
  for (const item_tree_node* n = table; n->id != kEnd; ++n)
    if (n->id == id) return n;
  return nullptr;
}

const item_tree_node* node_at(std::vector<uint16_t> path) {
  const item_tree_node* table = service_item_tree;
  const item_tree_node* n = nullptr;
  for (uint16_t id : path) {
    if (!table) return nullptr;
    n = child(table, id);
    if (!n) return nullptr;
    table = n->children;
  }
  return n;
}

TEST(ServiceItemTree, RootsInOrderWithTheirNodesAndBytes) {
  struct Row { uint16_t id; unsigned nodes, bytes; };
  const Row rows[] = {{0x0001, 1452, 10630}, {0x0002, 23, 34}, {0x0004, 7, 6},
                      {0x0008, 7, 10},       {0x0007, 1337, 2496}, {0x1000, 173, 208}};
  const item_tree_node* r = service_item_tree;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    ASSERT_EQ(r->id, row.id);
    ASSERT_FALSE(is_leaf(*r));
    TreeCensus c;
    census_of(r->children, 2, &c);
    EXPECT_EQ(c.nodes + 1, row.nodes);
    EXPECT_EQ(described_bytes(*r), row.bytes);
    ++r;
  }
  EXPECT_EQ(r->id, kEnd);
}

TEST(ServiceItemTree, WholeTreeCensus) {
  TreeCensus c;
  census_of(service_item_tree, 1, &c);
  EXPECT_EQ(c.tables, 344u);
  EXPECT_EQ(c.nodes, 2999u);
  EXPECT_EQ(c.depth, 6u);
  EXPECT_EQ(c.max_count, 130u);
  const std::map<unsigned, unsigned> by_size = {{2, 2048}, {0, 267}, {4, 253}, {1, 76},
                                                {20, 7},   {32, 3},  {42, 1},  {30, 1}};
  EXPECT_EQ(c.leaves_by_size, by_size);
  EXPECT_EQ(c.sized_interior.size(), 5u);
}

TEST(ServiceItemTree, NamedNodes) {
  const item_tree_node* twenty = node_at({0x0007, 0x000D, 0x0006, 0x0004});
  ASSERT_NE(twenty, nullptr);
  EXPECT_TRUE(is_leaf(*twenty));
  EXPECT_EQ(twenty->size, 20);
  EXPECT_EQ(twenty->count, 1u);

  // An interior node with a size and count of its own, over 21 empty leaves.
  const item_tree_node* sized = node_at({0x1000, 0x0014, 0x0017});
  ASSERT_NE(sized, nullptr);
  ASSERT_FALSE(is_leaf(*sized));
  EXPECT_EQ(sized->size, 2);
  EXPECT_EQ(sized->count, 21u);
  unsigned kids = 0;
  for (const item_tree_node* k = sized->children; k->id != kEnd; ++k, ++kids) {
    EXPECT_TRUE(is_leaf(*k));
    EXPECT_EQ(k->size, 0);
  }
  EXPECT_EQ(kids, 21u);
}

TEST(ServiceItemTree, Root1000ChildrenInTableOrder) {
  const std::vector<std::pair<uint16_t, unsigned>> expected = {
      {0x0001, 0},  {0x0002, 14}, {0x0003, 0},  {0x0006, 6},  {0x0008, 0},
      {0x0009, 0},  {0x000A, 0},  {0x000B, 0},  {0x000C, 18}, {0x0014, 22},
      {0x0015, 0},  {0x0018, 6},  {0x0022, 18}, {0x0023, 2},  {0x0024, 22},
      {0x0025, 12}, {0x0026, 62}, {0x0028, 18}, {0x0029, 8}};
  std::vector<std::pair<uint16_t, unsigned>> got;
  for (const item_tree_node* n = node_at({0x1000})->children; n->id != kEnd; ++n)
    got.emplace_back(n->id, described_bytes(*n));
  EXPECT_EQ(got, expected);
}

// Leaves of a table as (id, element size, count) in table order.
std::vector<std::tuple<uint16_t, uint16_t, uint32_t>> leaves_of(std::vector<uint16_t> path) {
  std::vector<std::tuple<uint16_t, uint16_t, uint32_t>> out;
  const item_tree_node* n = node_at(std::move(path));
  if (!n || is_leaf(*n)) return out;
  for (const item_tree_node* k = n->children; k->id != kEnd; ++k)
    if (is_leaf(*k)) out.emplace_back(k->id, k->size, k->count);
  return out;
}

TEST(ServiceItemTree, Root1000Details) {
  using L = std::vector<std::tuple<uint16_t, uint16_t, uint32_t>>;
  EXPECT_EQ(leaves_of({0x1000, 0x0002}),
            (L{{0x0001, 2, 1}, {0x0002, 2, 1}, {0x0005, 2, 1}, {0x0007, 2, 1},
               {0x0008, 2, 1}, {0x000A, 2, 1}, {0x000B, 2, 1}}));
  EXPECT_EQ(leaves_of({0x1000, 0x000C, 0x0002}),
            (L{{0x0004, 2, 1}, {0x0005, 2, 2}, {0x0006, 2, 1}, {0x0007, 2, 2},
               {0x0008, 2, 2}, {0x000B, 2, 1}}));
  const item_tree_node* empty = node_at({0x1000, 0x000C, 0x0003});
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(described_bytes(*empty), 0u);

  // 0x0026: 28 leaves of 16-bit words, three of them of two words, one empty.
  unsigned one = 0, two = 0, none = 0, other = 0;
  for (const auto& [id, size, count] : leaves_of({0x1000, 0x0026})) {
    if (size == 2 && count == 1) one++;
    else if (size == 2 && count == 2) two++;
    else if (size == 0) none++;
    else other++;
  }
  EXPECT_EQ(one, 25u);
  EXPECT_EQ(two, 3u);
  EXPECT_EQ(none, 1u);
  EXPECT_EQ(other, 0u);
  EXPECT_EQ(leaves_of({0x1000, 0x0026}).size(), 29u);
}

TEST(ServiceItemTree, TablesHoldDistinctIds) {
  std::vector<const item_tree_node*> todo = {service_item_tree};
  while (!todo.empty()) {
    const item_tree_node* t = todo.back();
    todo.pop_back();
    std::set<uint16_t> ids;
    unsigned n = 0;
    for (; t->id != kEnd; ++t, ++n) {
      ids.insert(t->id);
      if (t->children) todo.push_back(t->children);
    }
    EXPECT_EQ(ids.size(), n);
    EXPECT_GT(n, 0u);
  }
}

using Key = std::tuple<uint16_t, uint16_t, uint16_t>;

TEST(FactoryItemTable, RowsRunsAndKeys) {
  unsigned rows = 0;
  std::map<std::pair<uint16_t, uint16_t>, unsigned> runs;
  std::set<uint16_t> key0;
  std::map<Key, unsigned> keys;
  const factory_item_row* r = factory_item_table;
  for (; r->key0 != kEnd; ++r, ++rows) {
    runs[{r->size0, r->count0}]++;
    key0.insert(r->key0);
    keys[{r->key0, r->key1, r->key2}]++;
    EXPECT_EQ(r->size1, 0);
    EXPECT_EQ(r->count1, 0);
  }
  EXPECT_EQ(rows, 1451u);
  EXPECT_EQ(r->key1, 0);
  EXPECT_EQ(r->key2, 0);
  EXPECT_EQ(r->size0 | r->count0 | r->size1 | r->count1, 0);

  const std::map<std::pair<uint16_t, uint16_t>, unsigned> expected_runs = {
      {{2, 1}, 1347}, {{0, 0}, 43}, {{4, 1}, 13},  {{2, 2}, 8},   {{1, 256}, 8},
      {{1, 8}, 6},    {{2, 4}, 4},  {{1, 64}, 4},  {{1, 22}, 3},  {{1, 48}, 3},
      {{2, 9}, 2},    {{1, 6}, 2},  {{1, 12}, 1},  {{2, 5}, 1},   {{4, 2}, 1},
      {{1, 512}, 1},  {{1, 16}, 1}, {{2, 21}, 1},  {{2, 6}, 1},   {{2, 12}, 1}};
  EXPECT_EQ(runs, expected_runs);

  EXPECT_EQ(key0.size(), 66u);
  EXPECT_EQ(*key0.begin(), 0x1002);
  EXPECT_EQ(*key0.rbegin(), 0x3011);

  std::set<Key> twice;
  for (const auto& [k, n] : keys) {
    EXPECT_LE(n, 2u);
    if (n == 2) twice.insert(k);
  }
  const std::set<Key> expected_twice = {
      {0x2053, 0x0021, 0x0000}, {0x3001, 0x0001, 0x0000}, {0x3001, 0x0004, 0x000B}};
  EXPECT_EQ(twice, expected_twice);
}

TEST(FactoryItemTable, TellingRowsByFirstMatch) {
  struct Row { Key key; uint16_t size, count; };
  const Row rows[] = {
      {{0x1002, 0x0001, 0x0000}, 2, 1},   {{0x2001, 0x0001, 0x0000}, 0, 0},
      {{0x2060, 0x0012, 0x0001}, 2, 2},   {{0x3001, 0x0001, 0x0000}, 4, 1},
      {{0x3002, 0x0009, 0x0005}, 1, 512}, {{0x3005, 0x0009, 0x0000}, 1, 256},
      {{0x300B, 0x0002, 0x0000}, 2, 21}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << std::get<0>(row.key) << "."
                                    << std::get<1>(row.key) << "." << std::get<2>(row.key));
    const factory_item_row* r = factory_item_table;
    while (r->key0 != kEnd && Key{r->key0, r->key1, r->key2} != row.key) ++r;
    ASSERT_NE(r->key0, kEnd);
    EXPECT_EQ(r->size0, row.size);
    EXPECT_EQ(r->count0, row.count);
  }
}

}  // namespace
