// Status filters: a small tree of groups and leaves that a status channel
// builds before its start and sends, as big-endian words, in its registration.
#pragma once
#include <cstdint>

enum qzZibFilterType : uint32_t {
  QZ_FILTER_GROUP1 = 1,  // only its first child goes on the wire
  QZ_FILTER_GROUP2 = 2,
  QZ_FILTER_GROUP3 = 3,
  QZ_FILTER_BASIC = 8,
  QZ_FILTER_APPLIED = 9,
  QZ_FILTER_SUBUNIT_ID = 10,
};

// Every node starts with this head; the rest depends on the type.
struct qzZibFilterNode {
  uint32_t type;
  qzZibFilterNode* parent;  // NULL for the root
};

struct qzZibFilterGroup {
  qzZibFilterNode head;
  uint32_t count;
  qzZibFilterNode** children;  // NULL while there is no child
};

struct qzZibFilterBasicLeaf {
  qzZibFilterNode head;
  uint32_t values[4];
};

// Applied and subunit-id leaves.
struct qzZibFilterValueLeaf {
  qzZibFilterNode head;
  uint32_t value;
};

static_assert(sizeof(qzZibFilterGroup) == 16);
static_assert(sizeof(qzZibFilterBasicLeaf) == 24);
static_assert(sizeof(qzZibFilterValueLeaf) == 12);

struct qzZibChannel;

// A zero-filled node of the type from the private heap, NULL for an unknown
// type or when the heap has no room.
qzZibFilterNode* qzZibFilterNewNode(uint32_t type);
// Frees the node; a group first frees its children and their array.
void qzZibFilterFree(qzZibFilterNode* node);
// Appends the leaf to the channel's open group and returns that group; NULL
// (leaf not taken) when no group is open or the child array cannot grow.
qzZibFilterNode* qzZibFilterAddLeaf(qzZibChannel* ch, qzZibFilterNode* leaf);

// The walks of a tree need no stack beyond a few levels: a deeper one keeps
// its path on the private heap, and when that has no room the size and
// write functions below give this value instead.
constexpr uint32_t QZ_FILTER_NO_MEMORY = 0xFFFFFFFFu;

// Bytes that qzZibFilterSerialize writes for the tree under node (0 for NULL).
uint32_t qzZibFilterSize(const qzZibFilterNode* node);
// Writes the tree's words at out and returns their byte count.
uint32_t qzZibFilterSerialize(uint8_t* out, const qzZibFilterNode* node);

// The filter item of the status registration: the tag-3 word that counts the
// filter words (cut to 8 bits), then the serialised tree. No tree, no item.
uint32_t qzZibFilterItemSize(const qzZibFilterNode* root);
uint32_t qzZibFilterWriteItem(uint8_t* out, const qzZibFilterNode* root);

// The bodies of the filter exports, on a status channel's filter root and
// cursor (the open group).
// Frees the whole tree; root and cursor NULL.
void qzZibFilterTreeClear(qzZibChannel* ch);
// 1 done; 0 for an unknown type or no memory, and nothing changes.
int qzZibFilterTreeBegin(qzZibChannel* ch, uint32_t type);
// Closes the open group and returns it, NULL when none was open.
qzZibFilterNode* qzZibFilterTreeEnd(qzZibChannel* ch);
// 1 done, 0 when no group is open or no memory. values may be NULL only when
// count is 0.
uint16_t qzZibFilterTreeBasic(qzZibChannel* ch, uint32_t count, const uint32_t* values);
uint16_t qzZibFilterTreeApplied(qzZibChannel* ch, uint32_t value);
uint16_t qzZibFilterTreeSubunitId(qzZibChannel* ch, uint32_t value);
