#include "qzZibFilter.h"

#include <cstring>

#include "qzZibChannelTable.h"
#include "qzZibLibHeap.h"

static bool is_group(uint32_t type) {
  return type == QZ_FILTER_GROUP1 || type == QZ_FILTER_GROUP2 || type == QZ_FILTER_GROUP3;
}

static uint32_t node_size(uint32_t type) {
  switch (type) {
    case QZ_FILTER_GROUP1:
    case QZ_FILTER_GROUP2:
    case QZ_FILTER_GROUP3:
      return sizeof(qzZibFilterGroup);
    case QZ_FILTER_BASIC:
      return sizeof(qzZibFilterBasicLeaf);
    case QZ_FILTER_APPLIED:
    case QZ_FILTER_SUBUNIT_ID:
      return sizeof(qzZibFilterValueLeaf);
    default:
      return 0;
  }
}

// Every node record begins with its head, so a node of a known type is
// reached through a pointer to the head.
static qzZibFilterGroup* as_group(qzZibFilterNode* n) { return reinterpret_cast<qzZibFilterGroup*>(n); }
static const qzZibFilterGroup* as_group(const qzZibFilterNode* n) {
  return reinterpret_cast<const qzZibFilterGroup*>(n);
}

// The children that go on the wire: a type-1 group sends its first only.
static uint32_t sent_children(const qzZibFilterGroup* g) {
  if (g->head.type == QZ_FILTER_GROUP1) return g->count < 1 ? g->count : 1;
  return g->count;
}

static void put_be32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Fields are OR-ed without masking: a value wider than its field spills into
// the fields above it, which is what the controller receives.
static uint32_t leaf_word(const qzZibFilterNode* n) {
  if (n->type == QZ_FILTER_BASIC) {
    const uint32_t* v = reinterpret_cast<const qzZibFilterBasicLeaf*>(n)->values;
    return QZ_FILTER_BASIC | v[0] << 4 | v[1] << 8 | v[2] << 16 | v[3] << 24;
  }
  return reinterpret_cast<const qzZibFilterValueLeaf*>(n)->value << 16 | n->type;
}

qzZibFilterNode* qzZibFilterNewNode(uint32_t type) {
  uint32_t size = node_size(type);
  if (size == 0) return nullptr;
  auto* n = static_cast<qzZibFilterNode*>(qzZibHeapAlloc(size));
  if (n) n->type = type;
  return n;
}

// No walk of a tree recurses, so a tree as deep as memory allows is freed,
// sized and sent; the way back up goes through the parent pointers.

void qzZibFilterFree(qzZibFilterNode* node) {
  qzZibFilterNode* cur = node;
  while (cur) {
    if (is_group(cur->type)) {
      // Each child is taken off its group before it is freed, so a group
      // that comes up again has only the children still to free.
      qzZibFilterGroup* g = as_group(cur);
      if (g->count > 0) {
        cur = g->children[--g->count];
        continue;
      }
      if (g->children) qzZibHeapFree(g->children);
    }
    qzZibFilterNode* up = cur == node ? nullptr : cur->parent;
    qzZibHeapFree(cur);
    cur = up;
  }
}

// Grows the group's child array by one entry; false (nothing changed) when
// the heap has no room.
static bool append_child(qzZibFilterNode* group, qzZibFilterNode* child) {
  qzZibFilterGroup* g = as_group(group);
  auto* grown = static_cast<qzZibFilterNode**>(
      qzZibHeapReAlloc(g->children, (g->count + 1) * static_cast<uint32_t>(sizeof(qzZibFilterNode*))));
  if (!grown) return false;
  grown[g->count] = child;
  g->children = grown;
  g->count++;
  child->parent = group;
  return true;
}

qzZibFilterNode* qzZibFilterAddLeaf(qzZibChannel* ch, qzZibFilterNode* leaf) {
  qzZibFilterNode* open = ch->sts.filter_cursor;
  if (!open || !append_child(open, leaf)) return nullptr;
  return open;
}

namespace {

// The index of the next child to walk in each group from the walk's top node
// down to the group being walked; the first levels need no heap.
class WalkPath {
 public:
  WalkPath() = default;
  WalkPath(const WalkPath&) = delete;
  WalkPath& operator=(const WalkPath&) = delete;
  ~WalkPath() {
    if (next_ != inline_) qzZibHeapFree(next_);
  }

  uint32_t depth() const { return depth_; }
  uint32_t& top() { return next_[depth_ - 1]; }
  void pop() { --depth_; }
  // False, and nothing changed, when the heap has no room for a deeper path.
  bool push() {
    if (depth_ == room_ && !grow()) return false;
    next_[depth_++] = 0;
    return true;
  }

 private:
  bool grow() {
    const uint32_t room = room_ * 2;
    void* old = next_ == inline_ ? nullptr : next_;
    auto* grown = static_cast<uint32_t*>(qzZibHeapReAlloc(old, room * static_cast<uint32_t>(sizeof(uint32_t))));
    if (!grown) return false;
    if (!old) memcpy(grown, inline_, sizeof inline_);
    next_ = grown;
    room_ = room;
    return true;
  }

  uint32_t inline_[32];
  uint32_t* next_ = inline_;
  uint32_t room_ = 32;
  uint32_t depth_ = 0;
};

// Hands each word of the tree under node to word, in wire order: a leaf's
// word, and for a group its sent children's words and then its zero word
// (a group has no word of its own before its children). False when the
// path found no memory; the words handed out so far were the right ones.
template <typename Word>
bool walk_words(const qzZibFilterNode* node, Word word) {
  if (!node) return true;
  if (!is_group(node->type)) {
    word(leaf_word(node));
    return true;
  }
  WalkPath path;
  if (!path.push()) return false;
  const qzZibFilterNode* group = node;
  while (path.depth() > 0) {
    const qzZibFilterGroup* g = as_group(group);
    if (path.top() < sent_children(g)) {
      const qzZibFilterNode* child = g->children[path.top()++];
      if (!is_group(child->type)) {
        word(leaf_word(child));
      } else {
        if (!path.push()) return false;
        group = child;
      }
      continue;
    }
    word(0);
    path.pop();
    group = group->parent;
  }
  return true;
}

}  // namespace

uint32_t qzZibFilterSize(const qzZibFilterNode* node) {
  uint32_t size = 0;
  return walk_words(node, [&](uint32_t) { size += 4; }) ? size : QZ_FILTER_NO_MEMORY;
}

uint32_t qzZibFilterSerialize(uint8_t* out, const qzZibFilterNode* node) {
  uint32_t pos = 0;
  const bool whole = walk_words(node, [&](uint32_t w) {
    put_be32(out + pos, w);
    pos += 4;
  });
  return whole ? pos : QZ_FILTER_NO_MEMORY;
}

uint32_t qzZibFilterItemSize(const qzZibFilterNode* root) {
  uint32_t n = qzZibFilterSize(root);
  return n == 0 || n == QZ_FILTER_NO_MEMORY ? n : 4 + n;
}

uint32_t qzZibFilterWriteItem(uint8_t* out, const qzZibFilterNode* root) {
  uint32_t n = qzZibFilterSize(root);
  if (n == 0 || n == QZ_FILTER_NO_MEMORY) return n;
  put_be32(out, ((n / 4) & 0xFFu) << 8 | 3u);
  n = qzZibFilterSerialize(out + 4, root);
  return n == QZ_FILTER_NO_MEMORY ? n : 4 + n;
}

void qzZibFilterTreeClear(qzZibChannel* ch) {
  qzZibFilterFree(ch->sts.filter_root);
  ch->sts.filter_root = nullptr;
  ch->sts.filter_cursor = nullptr;
}

int qzZibFilterTreeBegin(qzZibChannel* ch, uint32_t type) {
  qzZibFilterNode* node = qzZibFilterNewNode(type);
  if (!node) return 0;
  qzZibFilterNode* open = ch->sts.filter_cursor;
  if (!open) {
    // Nothing refers to an earlier tree but the root, so it is freed here.
    qzZibFilterFree(ch->sts.filter_root);
    ch->sts.filter_root = node;
  } else if (!append_child(open, node)) {
    qzZibFilterFree(node);
    return 0;
  }
  if (is_group(type)) ch->sts.filter_cursor = node;
  return 1;
}

qzZibFilterNode* qzZibFilterTreeEnd(qzZibChannel* ch) {
  qzZibFilterNode* open = ch->sts.filter_cursor;
  if (open) ch->sts.filter_cursor = open->parent;
  return open;
}

static uint16_t add_leaf(qzZibChannel* ch, qzZibFilterNode* leaf) {
  if (qzZibFilterAddLeaf(ch, leaf)) return 1;
  qzZibFilterFree(leaf);
  return 0;
}

uint16_t qzZibFilterTreeBasic(qzZibChannel* ch, uint32_t count, const uint32_t* values) {
  if (count > 0 && !values) return 0;
  qzZibFilterNode* n = qzZibFilterNewNode(QZ_FILTER_BASIC);
  if (!n) return 0;
  uint32_t* slots = reinterpret_cast<qzZibFilterBasicLeaf*>(n)->values;
  for (uint32_t i = 0; i < count && i < 4; i++) slots[i] = values[i];
  return add_leaf(ch, n);
}

static uint16_t add_value_leaf(qzZibChannel* ch, uint32_t type, uint32_t value) {
  qzZibFilterNode* n = qzZibFilterNewNode(type);
  if (!n) return 0;
  reinterpret_cast<qzZibFilterValueLeaf*>(n)->value = value;
  return add_leaf(ch, n);
}

uint16_t qzZibFilterTreeApplied(qzZibChannel* ch, uint32_t value) {
  return add_value_leaf(ch, QZ_FILTER_APPLIED, value);
}

uint16_t qzZibFilterTreeSubunitId(qzZibChannel* ch, uint32_t value) {
  return add_value_leaf(ch, QZ_FILTER_SUBUNIT_ID, value);
}

// The exports act only on a handle that names a status channel slot; the
// slot helper decides that from the address without touching memory.
static qzZibChannel* status_channel(void* handle) {
  qzZibChannel* ch = qzZibChannelSlot(handle);
  return ch && ch->kind == QZ_ZIB_KIND_STATUS ? ch : nullptr;
}

void qzZIBfilterClear(void* handle) {
  if (qzZibChannel* ch = status_channel(handle)) qzZibFilterTreeClear(ch);
}

int qzZIBfilterBegin(void* handle, uint32_t type) {
  qzZibChannel* ch = status_channel(handle);
  return ch ? qzZibFilterTreeBegin(ch, type) : 0;
}

qzZibFilterNode* qzZIBfilterEnd(void* handle) {
  qzZibChannel* ch = status_channel(handle);
  return ch ? qzZibFilterTreeEnd(ch) : nullptr;
}

uint16_t qzZIBfilterBasic(void* handle, uint32_t count, const uint32_t* values) {
  qzZibChannel* ch = status_channel(handle);
  return ch ? qzZibFilterTreeBasic(ch, count, values) : 0;
}

uint16_t qzZIBfilterApplied(void* handle, uint32_t value) {
  qzZibChannel* ch = status_channel(handle);
  return ch ? qzZibFilterTreeApplied(ch, value) : 0;
}

uint16_t qzZIBfilterSubunitId(void* handle, uint32_t value) {
  qzZibChannel* ch = status_channel(handle);
  return ch ? qzZibFilterTreeSubunitId(ch, value) : 0;
}

void* qzZIBfilterInvalidate(void* p) { return p; }
