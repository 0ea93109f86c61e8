// Status filter trees: building them step by step and the big-endian words
// (and the registration's filter item) that they turn into.
#include "qzZibFilter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pl_fault.h"
#include "qzZibChannelTable.h"
#include "qzZibLibHeap.h"

namespace {

using bytes = std::vector<uint8_t>;

enum op_kind { BEGIN, END, BASIC, APPLIED, SUBUNIT, CLEAR };

struct op {
  op_kind kind;
  uint32_t arg;                  // type for BEGIN, value for APPLIED/SUBUNIT, count for BASIC
  std::vector<uint32_t> values;  // BASIC
  uint32_t want;                 // result; for END the type of the group it gives back (0: NULL)
};

op Begin(uint32_t type, uint32_t want = 1) { return {BEGIN, type, {}, want}; }
op End(uint32_t closed_type) { return {END, 0, {}, closed_type}; }
op Basic(std::vector<uint32_t> v, uint32_t want = 1) {
  return {BASIC, static_cast<uint32_t>(v.size()), v, want};
}
op Applied(uint32_t v, uint32_t want = 1) { return {APPLIED, v, {}, want}; }
op Subunit(uint32_t v, uint32_t want = 1) { return {SUBUNIT, v, {}, want}; }
op Clear() { return {CLEAR, 0, {}, 0}; }

class FilterTree : public ::testing::Test {
 protected:
  void SetUp() override {
    qzZibHeapCreate();
    ch_.kind = QZ_ZIB_KIND_STATUS;
  }
  void TearDown() override {
    qzZibFilterTreeClear(&ch_);
    qzZibHeapDestroy();
  }

  void run(const std::vector<op>& ops) {
    for (size_t i = 0; i < ops.size(); i++) {
      SCOPED_TRACE(testing::Message() << "step " << i);
      const op& o = ops[i];
      switch (o.kind) {
        case BEGIN:
          EXPECT_EQ(o.want, static_cast<uint32_t>(qzZibFilterTreeBegin(&ch_, o.arg)));
          break;
        case END: {
          qzZibFilterNode* g = qzZibFilterTreeEnd(&ch_);
          EXPECT_EQ(o.want, g ? g->type : 0u);
          break;
        }
        case BASIC:
          EXPECT_EQ(o.want, qzZibFilterTreeBasic(&ch_, o.arg, o.values.data()));
          break;
        case APPLIED:
          EXPECT_EQ(o.want, qzZibFilterTreeApplied(&ch_, o.arg));
          break;
        case SUBUNIT:
          EXPECT_EQ(o.want, qzZibFilterTreeSubunitId(&ch_, o.arg));
          break;
        case CLEAR:
          qzZibFilterTreeClear(&ch_);
          break;
      }
    }
  }

  // Serialises into a buffer full of a marker byte, so that a missing zero
  // word or a write past the reported size shows.
  bytes serialise() {
    uint32_t n = qzZibFilterSize(ch_.sts.filter_root);
    bytes buf(n + 8, 0xAA);
    EXPECT_EQ(n, qzZibFilterSerialize(buf.data(), ch_.sts.filter_root));
    for (size_t i = n; i < buf.size(); i++) EXPECT_EQ(0xAA, buf[i]) << "byte " << i << " past the tree";
    buf.resize(n);
    return buf;
  }

  qzZibChannel ch_{};
};

struct tree_case {
  const char* name;
  std::vector<op> ops;
  bytes wire;
};

TEST_F(FilterTree, SerialisesBigEndianWordsDepthFirst) {
  const tree_case cases[] = {
      {"applied and basic in a type-2 group",
       {Begin(2), Applied(5), Basic({1, 3}), End(2)},
       {0x00, 0x05, 0x00, 0x09, 0x00, 0x00, 0x03, 0x18, 0x00, 0x00, 0x00, 0x00}},
      {"nested groups",
       {Begin(3), Begin(2), Applied(1), End(2), Subunit(7), End(3)},
       {0x00, 0x01, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00}},
      {"type-1 group sends its first child only",
       {Begin(1), Applied(1), Applied(2), Applied(3), End(1)},
       {0x00, 0x01, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00}},
      {"empty type-1 group", {Begin(1), End(1)}, {0x00, 0x00, 0x00, 0x00}},
      {"type-1 group whose first child is a group",
       {Begin(2), Begin(1), Begin(3), Applied(1), End(3), Applied(2), End(1), Applied(3), End(2)},
       {0x00, 0x01, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x03, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00}},
      {"basic value 0 spills into value 1",
       {Begin(2), Basic({0x1F, 0, 0, 0}), End(2)},
       {0x00, 0x00, 0x01, 0xF8, 0x00, 0x00, 0x00, 0x00}},
      {"basic keeps four values, high bits of value 3 fall off",
       {Begin(2), Basic({1, 2, 3, 0x1FF, 5}), End(2)},
       {0xFF, 0x03, 0x02, 0x18, 0x00, 0x00, 0x00, 0x00}},
      {"applied keeps the low 16 bits",
       {Begin(2), Applied(0x12345), End(2)},
       {0x23, 0x45, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00}},
      {"subunit id", {Begin(3), Subunit(0xBEEF), End(3)}, {0xBE, 0xEF, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00}},
      {"unclosed group serialises like a closed one",
       {Begin(2), Applied(5)},
       {0x00, 0x05, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00}},
      {"leaf begun as the root", {Begin(10)}, {0x00, 0x00, 0x00, 0x0A}},
      {"leaf begun inside a group has zero values",
       {Begin(2), Begin(8), Begin(9), End(2)},
       {0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00}},
      {"a begin after a closed tree replaces it",
       {Begin(2), Applied(1), End(2), Begin(3), Applied(2), End(3)},
       {0x00, 0x02, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00}},
      {"clear then a new tree", {Begin(2), Applied(1), Clear(), Begin(3), End(3)}, {0x00, 0x00, 0x00, 0x00}},
      {"no tree", {}, {}},
  };
  for (const tree_case& c : cases) {
    SCOPED_TRACE(c.name);
    run(c.ops);
    EXPECT_EQ(c.wire, serialise());
    qzZibFilterTreeClear(&ch_);
  }
}

TEST_F(FilterTree, RefusalsChangeNothing) {
  const tree_case cases[] = {
      {"leaf with no group open", {Applied(5, 0), Subunit(1, 0), Basic({1}, 0)}, {}},
      {"leaf after the last group was closed",
       {Begin(2), Applied(1), End(2), Applied(2, 0), End(0)},
       {0x00, 0x01, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00}},
      {"unknown types", {Begin(0, 0), Begin(4, 0), Begin(7, 0), Begin(11, 0)}, {}},
      {"unknown type inside a group",
       {Begin(2), Begin(4, 0), Applied(6), End(2), End(0)},
       {0x00, 0x06, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00}},
      {"end with no group open", {End(0)}, {}},
  };
  for (const tree_case& c : cases) {
    SCOPED_TRACE(c.name);
    run(c.ops);
    EXPECT_EQ(c.wire, serialise());
    EXPECT_EQ(nullptr, ch_.sts.filter_cursor);
    qzZibFilterTreeClear(&ch_);
  }
}

TEST_F(FilterTree, BasicWithoutValues) {
  // Zero values need no array; a count with no array is refused.
  ASSERT_EQ(1, qzZibFilterTreeBegin(&ch_, 2));
  EXPECT_EQ(1, qzZibFilterTreeBasic(&ch_, 0, nullptr));
  EXPECT_EQ(0, qzZibFilterTreeBasic(&ch_, 2, nullptr));
  EXPECT_EQ((bytes{0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00}), serialise());
}

// The registration's filter item: a tag-3 word that counts the words, cut to
// 8 bits, followed by the whole tree.
TEST_F(FilterTree, RegistrationItemCountsWordsInEightBits) {
  struct item_case {
    const char* name;
    uint32_t leaves;  // applied leaves 0, 1, 2, ... in one type-2 group
    uint32_t head;    // expected tag-3 word
  };
  const item_case cases[] = {
      {"one leaf", 1, 0x00000203},
      {"255 words", 254, 0x0000FF03},
      {"256 words", 255, 0x00000003},
      {"301 words", 300, 0x00002D03},
  };
  for (const item_case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(1, qzZibFilterTreeBegin(&ch_, 2));
    for (uint32_t i = 0; i < c.leaves; i++) ASSERT_EQ(1, qzZibFilterTreeApplied(&ch_, i));
    const uint32_t tree = 4 * (c.leaves + 1);
    ASSERT_EQ(4 + tree, qzZibFilterItemSize(ch_.sts.filter_root));

    bytes buf(4 + tree + 4, 0xAA);
    ASSERT_EQ(4 + tree, qzZibFilterWriteItem(buf.data(), ch_.sts.filter_root));
    EXPECT_EQ((bytes{uint8_t(c.head >> 24), uint8_t(c.head >> 16), uint8_t(c.head >> 8), uint8_t(c.head)}),
              bytes(buf.begin(), buf.begin() + 4));
    for (uint32_t i = 0; i < c.leaves; i++) {
      const uint8_t* w = buf.data() + 4 + 4 * i;
      ASSERT_EQ((bytes{uint8_t(i >> 8), uint8_t(i), 0x00, 0x09}), bytes(w, w + 4)) << "leaf " << i;
    }
    EXPECT_EQ((bytes{0, 0, 0, 0, 0xAA, 0xAA, 0xAA, 0xAA}), bytes(buf.end() - 8, buf.end()));
    qzZibFilterTreeClear(&ch_);
  }
}

// No walk recurses: a tree as deep as memory allows is sized, written and
// freed, with the same words as a shallow one.
TEST_F(FilterTree, DeepTreesAreWalkedWhole) {
  const uint32_t blocks = qzZibHeapBlocks();
  struct deep_case {
    const char* name;
    uint32_t depth;  // nested type-2 groups
    bool leaves;     // each group holds applied(level) first and subunit(level + 1) after its child group
  };
  const deep_case cases[] = {
      {"300,000 empty groups, each in the one before", 300000, false},
      {"40 groups with a leaf before and after each inner group", 40, true},
  };
  for (const deep_case& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint32_t level = 0; level < c.depth; level++) {
      ASSERT_EQ(1, qzZibFilterTreeBegin(&ch_, 2));
      if (c.leaves) {
        ASSERT_EQ(1, qzZibFilterTreeApplied(&ch_, level));
      }
    }
    for (uint32_t level = c.depth; level-- > 0;) {
      ASSERT_NE(nullptr, qzZibFilterTreeEnd(&ch_));
      if (c.leaves && level > 0) {
        ASSERT_EQ(1, qzZibFilterTreeSubunitId(&ch_, level));
      }
    }
    // The words: every applied leaf on the way down, the innermost group's
    // zero word, then on the way up each subunit leaf and its group's zero.
    std::vector<uint32_t> words;
    if (c.leaves)
      for (uint32_t level = 0; level < c.depth; level++) words.push_back(level << 16 | 9);
    words.push_back(0);
    for (uint32_t level = c.depth - 1; level-- > 0;) {
      if (c.leaves) words.push_back((level + 1) << 16 | 10);
      words.push_back(0);
    }
    bytes want;
    for (uint32_t w : words)
      for (int shift = 24; shift >= 0; shift -= 8) want.push_back(static_cast<uint8_t>(w >> shift));
    EXPECT_EQ(want, serialise());
    const auto n = static_cast<uint32_t>(want.size());
    EXPECT_EQ(4 + n, qzZibFilterItemSize(ch_.sts.filter_root));
    bytes item(4 + n);
    EXPECT_EQ(4 + n, qzZibFilterWriteItem(item.data(), ch_.sts.filter_root));
    const uint32_t head = ((n / 4) & 0xFF) << 8 | 3;
    EXPECT_EQ((bytes{uint8_t(head >> 24), uint8_t(head >> 16), uint8_t(head >> 8), uint8_t(head)}),
              bytes(item.begin(), item.begin() + 4));
    qzZibFilterTreeClear(&ch_);
    EXPECT_EQ(blocks, qzZibHeapBlocks()) << "every node and child array is freed";
  }
}

// A deep walk that finds no memory for its path says so instead of a size.
TEST_F(FilterTree, DeepWalkWithoutMemoryGivesNoSize) {
  for (uint32_t level = 0; level < 100; level++) ASSERT_EQ(1, qzZibFilterTreeBegin(&ch_, 2));
  pl_fault_inject(PL_CALL_HEAP, 1, ENOMEM);
  EXPECT_EQ(QZ_FILTER_NO_MEMORY, qzZibFilterSize(ch_.sts.filter_root));
  pl_fault_clear();
  pl_fault_inject(PL_CALL_HEAP, 1, ENOMEM);
  EXPECT_EQ(QZ_FILTER_NO_MEMORY, qzZibFilterItemSize(ch_.sts.filter_root));
  pl_fault_clear();
  EXPECT_EQ(400u, qzZibFilterSize(ch_.sts.filter_root));
}

TEST_F(FilterTree, NoTreeNoItem) {
  uint8_t buf[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(0u, qzZibFilterItemSize(nullptr));
  EXPECT_EQ(0u, qzZibFilterWriteItem(buf, nullptr));
  EXPECT_EQ(0xAA, buf[0]);
}

// The exports act on the status channel slots of the table and on nothing else.
class FilterExports : public ::testing::Test {
 protected:
  void SetUp() override {
    qzZibHeapCreate();
    qzZibChannelTableInit();
  }
  void TearDown() override {
    for (qzZibChannel& ch : qzZibChannelTable) {
      if (ch.kind == QZ_ZIB_KIND_STATUS) qzZibFilterTreeClear(&ch);
    }
    qzZibChannelTableInit();
    qzZibChannelTableClose();
    qzZibHeapDestroy();
  }
};

TEST_F(FilterExports, BuildATreeOnAStatusChannel) {
  qzZibChannel* ch = &qzZibChannelTable[5];
  ch->kind = QZ_ZIB_KIND_STATUS;
  const uint32_t basic[] = {1, 3};
  ASSERT_EQ(1, qzZIBfilterBegin(ch, 2));
  ASSERT_EQ(1, qzZIBfilterApplied(ch, 5));
  ASSERT_EQ(1, qzZIBfilterBasic(ch, 2, basic));
  ASSERT_EQ(1, qzZIBfilterBegin(ch, 3));
  ASSERT_EQ(1, qzZIBfilterSubunitId(ch, 7));
  qzZibFilterNode* inner = qzZIBfilterEnd(ch);
  ASSERT_NE(nullptr, inner);
  EXPECT_EQ(3u, inner->type);
  EXPECT_EQ(ch->sts.filter_root, qzZIBfilterEnd(ch));
  EXPECT_EQ(nullptr, qzZIBfilterEnd(ch));

  const bytes want = {0x00, 0x05, 0x00, 0x09, 0x00, 0x00, 0x03, 0x18, 0x00, 0x07, 0x00, 0x0A,
                      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  bytes got(qzZibFilterSize(ch->sts.filter_root));
  ASSERT_EQ(want.size(), got.size());
  qzZibFilterSerialize(got.data(), ch->sts.filter_root);
  EXPECT_EQ(want, got);

  qzZIBfilterClear(ch);
  EXPECT_EQ(nullptr, ch->sts.filter_root);
  EXPECT_EQ(nullptr, ch->sts.filter_cursor);
}

TEST_F(FilterExports, RefuseWhatIsNotAStatusChannel) {
  qzZibChannel* cmd = &qzZibChannelTable[0];
  cmd->kind = QZ_ZIB_KIND_COMMAND;
  memset(&cmd->cmd, 0x5A, sizeof cmd->cmd);
  qzZibChannelTable[2].kind = QZ_ZIB_KIND_STATUS;
  qzZibChannel outside{};
  outside.kind = QZ_ZIB_KIND_STATUS;
  const qzZibChannel before = *cmd;

  struct row {
    const char* name;
    void* handle;
  };
  const row rows[] = {
      {"NULL", nullptr},
      {"-1", reinterpret_cast<void*>(-1)},
      {"a command channel", cmd},
      {"a free slot", &qzZibChannelTable[1]},
      {"a pointer into a status slot", reinterpret_cast<char*>(&qzZibChannelTable[2]) + 4},
      {"a status record outside the table", &outside},
      {"just past the table", &qzZibChannelTable[QZ_ZIB_CHANNEL_SLOTS]},
  };
  const uint32_t values[] = {1};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(0, qzZIBfilterBegin(r.handle, 2));
    EXPECT_EQ(0, qzZIBfilterBasic(r.handle, 1, values));
    EXPECT_EQ(0, qzZIBfilterApplied(r.handle, 1));
    EXPECT_EQ(0, qzZIBfilterSubunitId(r.handle, 1));
    EXPECT_EQ(nullptr, qzZIBfilterEnd(r.handle));
    qzZIBfilterClear(r.handle);
  }
  EXPECT_EQ(0, memcmp(&before, cmd, sizeof before));
  EXPECT_EQ(nullptr, qzZibChannelTable[1].sts.filter_root);
  EXPECT_EQ(nullptr, qzZibChannelTable[2].sts.filter_root);
  EXPECT_EQ(nullptr, outside.sts.filter_root);
}

}  // namespace
