#include "qzZibFilter.h"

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

void qzZibFilterFree(qzZibFilterNode* node) {
  if (!node) return;
  if (is_group(node->type)) {
    qzZibFilterGroup* g = as_group(node);
    for (uint32_t i = 0; i < g->count; i++) qzZibFilterFree(g->children[i]);
    if (g->children) qzZibHeapFree(g->children);
  }
  qzZibHeapFree(node);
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

uint32_t qzZibFilterSize(const qzZibFilterNode* node) {
  if (!node) return 0;
  if (!is_group(node->type)) return 4;
  const qzZibFilterGroup* g = as_group(node);
  uint32_t size = 4;
  for (uint32_t i = 0; i < sent_children(g); i++) size += qzZibFilterSize(g->children[i]);
  return size;
}

uint32_t qzZibFilterSerialize(uint8_t* out, const qzZibFilterNode* node) {
  if (!node) return 0;
  if (!is_group(node->type)) {
    put_be32(out, leaf_word(node));
    return 4;
  }
  // A group has no word of its own before its children; it shows on the
  // wire only as the zero word that closes them.
  const qzZibFilterGroup* g = as_group(node);
  uint32_t pos = 0;
  for (uint32_t i = 0; i < sent_children(g); i++) pos += qzZibFilterSerialize(out + pos, g->children[i]);
  put_be32(out + pos, 0);
  return pos + 4;
}

uint32_t qzZibFilterItemSize(const qzZibFilterNode* root) {
  uint32_t n = qzZibFilterSize(root);
  return n == 0 ? 0 : 4 + n;
}

uint32_t qzZibFilterWriteItem(uint8_t* out, const qzZibFilterNode* root) {
  uint32_t n = qzZibFilterSize(root);
  if (n == 0) return 0;
  put_be32(out, ((n / 4) & 0xFFu) << 8 | 3u);
  return 4 + qzZibFilterSerialize(out + 4, root);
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
