// The user item tree against the figures it must meet, counted by the
// test's own walk (distinct tables and node records, however many nodes
// point at a shared table; depth as the longest path), and again through
// the plug-in's own lookup and walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "catalogue/ulk_user_items.h"
#include "ulk_bounds.h"

namespace {

constexpr uint16_t kEnd = 0xFFFF;

bool is_leaf(const item_tree_node& n) { return n.children == nullptr; }

uint64_t described_bytes(const item_tree_node& n) {
  if (is_leaf(n)) return (n.size && (n.count & 0xFFFF)) ? uint64_t{n.size} * (n.count & 0xFFFF) : 0;
  uint64_t sum = 0;
  for (const item_tree_node* k = n.children; k->id != kEnd; ++k) sum += described_bytes(*k);
  return sum;
}

unsigned depth_of(const item_tree_node* table) {
  unsigned deepest = 0;
  for (const item_tree_node* n = table; n->id != kEnd; ++n)
    if (!is_leaf(*n)) deepest = std::max(deepest, depth_of(n->children));
  return 1 + deepest;
}

struct Census {
  std::set<const item_tree_node*> tables;
  std::set<const item_tree_node*> nodes;
  unsigned interior = 0;
  std::set<const item_tree_node*> child_tables;
  std::map<unsigned, unsigned> leaves_by_size;
  uint32_t max_count = 0;
};

void census_of(const item_tree_node* table, Census* c) {
  if (!c->tables.insert(table).second) return;  // a shared table counts once
  for (const item_tree_node* n = table; n->id != kEnd; ++n) {
    c->nodes.insert(n);
    if (is_leaf(*n)) {
      c->leaves_by_size[n->size]++;
      c->max_count = std::max(c->max_count, n->count);
    } else {
      c->interior++;
      c->child_tables.insert(n->children);
      census_of(n->children, c);
    }
  }
}

TEST(UserItemTree, RootTableInOrder) {
  const std::vector<uint16_t> roots = {0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007,
                                       0x0101, 0x0601, 0x0703, 0x0712, 0x000F, 0x0A01, 0x0C01,
                                       0x0D01, 0x1001, 0x2001, 0x2101, 0x2201};
  std::vector<uint16_t> got;
  for (const item_tree_node* n = user_item_tree; n->id != kEnd; ++n) got.push_back(n->id);
  EXPECT_EQ(got, roots);
}

TEST(UserItemTree, DistinctTablesNodesLeavesAndDepth) {
  Census c;
  census_of(user_item_tree, &c);
  EXPECT_EQ(c.tables.size(), 183u);
  EXPECT_EQ(c.nodes.size(), 2926u);
  const std::map<unsigned, unsigned> by_size = {{0, 1101}, {1, 770}, {2, 656}, {4, 139}, {8, 5},
                                                {25, 2},   {28, 2},  {6, 1},   {256, 1}};
  EXPECT_EQ(c.leaves_by_size, by_size);
  // 249 interior nodes point at 182 distinct child tables: some are shared.
  EXPECT_EQ(c.interior, 249u);
  EXPECT_EQ(c.child_tables.size(), 182u);
  EXPECT_EQ(depth_of(user_item_tree), 6u);
  EXPECT_EQ(c.max_count, 40960u);
}

TEST(UserItemTree, TablesHoldDistinctIds) {
  Census c;
  census_of(user_item_tree, &c);
  for (const item_tree_node* t : c.tables) {
    std::set<uint16_t> ids;
    unsigned n = 0;
    for (; t->id != kEnd; ++t, ++n) ids.insert(t->id);
    EXPECT_EQ(ids.size(), n);
    EXPECT_GT(n, 0u);
  }
}

// Every path that the tree describes, shared tables reached once per node
// that points at them.
void every_path(const item_tree_node* table, std::vector<uint16_t>& path,
                std::vector<std::pair<std::vector<uint16_t>, const item_tree_node*>>* out) {
  for (const item_tree_node* n = table; n->id != kEnd; ++n) {
    path.push_back(n->id);
    out->emplace_back(path, n);
    if (!is_leaf(*n)) every_path(n->children, path, out);
    path.pop_back();
  }
}

TEST(UserItemTree, TheLookupFindsEveryNodeByItsPath) {
  std::vector<uint16_t> path;
  std::vector<std::pair<std::vector<uint16_t>, const item_tree_node*>> all;
  every_path(user_item_tree, path, &all);
  uint8_t ids[12];
  ulk_bounds_scope scope(ids, sizeof ids);
  for (const auto& [p, node] : all) {
    ASSERT_LE(p.size(), 6u);
    for (size_t i = 0; i < p.size(); ++i) memcpy(ids + 2 * i, &p[i], 2);
    EXPECT_EQ(qzUblFindUserNode(ids, static_cast<uint16_t>(2 * p.size()), user_item_tree), node);
  }
}

// The whole-root walks, by the test's own sum and by the plug-in's walk over
// a buffer of exactly that many bytes (a walk that reached further faults).
TEST(UserItemTree, WholeRootWalks) {
  const std::map<uint16_t, uint64_t> figures = {
      {0x0004, 0}, {0x0006, 1692}, {0x0703, 2048}, {0x0C01, 24922}, {0x1001, 1036226}};
  for (const item_tree_node* root = user_item_tree; root->id != kEnd; ++root) {
    SCOPED_TRACE(testing::Message() << std::hex << root->id);
    uint64_t own = described_bytes(*root);
    auto it = figures.find(root->id);
    if (it != figures.end()) {
      EXPECT_EQ(own, it->second);
    }
    std::vector<uint8_t> data(own + 1);
    uint8_t path[2];
    memcpy(path, &root->id, 2);
    ulk_bounds_scope scope(data.data(), static_cast<uint32_t>(own), path, sizeof path);
    const item_tree_node* node = qzUblFindUserNode(path, 2, user_item_tree);
    ASSERT_EQ(node, root);
    EXPECT_EQ(static_cast<uint64_t>(qzUblConvertEndian4User(data.data(), node)), own);
  }
}

}  // namespace
