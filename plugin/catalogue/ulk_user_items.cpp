// User item conversion: the entry converters, the by-item steps with their
// item tables, the sub-items of item 0x0801 and the variant records of its
// INQ 0x0801.0x0001 reply. The tree lookup and walk are those of the
// service items.
#include "catalogue/ulk_user_items.h"

#include <cstddef>
#include <iterator>

#include "catalogue/ulk_item_heads.h"
#include "catalogue/ulk_layout.h"
#include "catalogue/ulk_rec_items.h"
#include "catalogue/ulk_rec_lists.h"
#include "ulk_bounds.h"
#include "ulk_swap.h"

namespace {

constexpr int NO_ITEM_CONVERTER = -1;
// User messages place their heads and data as service messages do.
constexpr uint32_t USER_ITEM_HEAD_AT = SERVICE_ITEM_HEAD_AT;
constexpr uint32_t USER_RESULT_AT = SERVICE_RESULT_AT;
constexpr uint32_t USER_COMMAND_DATA_AT = SERVICE_COMMAND_DATA_AT;
constexpr uint32_t USER_REPLY_DATA_AT = SERVICE_REPLY_DATA_AT;
constexpr uint32_t USER_TAIL_AT = 32;
constexpr uint32_t USER_DATA_HEAD_AT = 32;
constexpr uint32_t PATH_IN_HEAD = offsetof(qz_item_head, path);
constexpr uint32_t PATH_LEN_AT = USER_ITEM_HEAD_AT + offsetof(qz_item_head, path_length);
constexpr uint32_t PATH_AT = USER_ITEM_HEAD_AT + PATH_IN_HEAD;
constexpr uint32_t LENGTH_AT = 12;
constexpr uint32_t ERROR_DATA_AT = 20;
constexpr uint32_t RESULT_LENGTH_AT = USER_RESULT_AT + 2;
constexpr uint32_t SUB_SEND_AT = 32;
constexpr uint32_t SUB_REPLY_AT = 16;
constexpr uint32_t VARIANT_RECORD_AT = 4;  // behind the result words
constexpr uint32_t VARIANT_ID_AT = 8;      // in the variant record

// A whole-message record as a row converter of either direction.
template <qz_record_fn Whole>
int send_whole(uint8_t* msg, uint32_t) {
  return Whole(msg);
}
template <qz_record_fn Whole>
int reply_whole(uint8_t* reply, const uint8_t*, uint32_t) {
  return Whole(reply);
}
template <const ulk_layout& L>
int send_layout(uint8_t* msg, uint32_t) {
  return ulk_walk(L, msg);
}
template <const ulk_layout& L>
int reply_layout(uint8_t* reply, const uint8_t*, uint32_t) {
  return ulk_walk(L, reply);
}

// The 0x0E01 items: their item data behind the heads of a command or reply.
ULK_LAYOUT(command_76, 112, Rec(0, item_command_heads), Rec(32, item_76), P(108));
ULK_LAYOUT(command_396, 432, Rec(0, item_command_heads), Rec(32, item_396), P(428));
ULK_LAYOUT(reply_76, 96, Rec(0, item_reply_head), Rec(20, item_76));
ULK_LAYOUT(reply_396, 416, Rec(0, item_reply_head), Rec(20, item_396));
ULK_LAYOUT(command_1180, 1220, Rec(0, item_inquiry_heads), Rec(36, rec_1180), P(1216));
ULK_LAYOUT(reply_904, 924, Rec(0, item_reply_head), Rec(20, rec_904));
static_assert(command_76.size == 32 + item_76.size + 4 && command_396.size == 32 + item_396.size + 4 &&
                  reply_76.size == 20 + item_76.size && reply_396.size == 20 + item_396.size,
              "the 0x0E01 item data between the heads and the closing pair");

// The 0x0E01.0x0001 reply: one 64-byte record per full 64 bytes of the
// item data's length, read from the result after its reversal.
int reply_0e01_0001(uint8_t* reply, const uint8_t*, uint32_t) {
  int sum = ulk_walk(item_reply_head, reply);
  uint16_t length = read_host_u16(reply + RESULT_LENGTH_AT);
  for (uint32_t at = 0; at + item_64_4.size <= length; at += item_64_4.size)
    sum += swap_item_64_4(reply + USER_REPLY_DATA_AT + at);
  return sum;
}

// Item 0x0801: the sub-row converter on the data, then the heads.
template <const sub_item_row* Table>
int send_sub_item(uint8_t* msg, uint32_t) {
  const sub_item_row* row = qzExtFindSubItemConverter(msg, Table);
  int sum = row ? row->send(msg + SUB_SEND_AT) : 0;
  return sum + ulk_walk(item_command_heads, msg);
}

template <const sub_item_row* Table>
int reply_sub_item(uint8_t* reply, const uint8_t* request, uint32_t) {
  const sub_item_row* row = qzExtFindSubItemConverter(request, Table);
  int sum = row ? row->reply(reply + SUB_REPLY_AT) : 0;
  return sum + swap_msg_header(reply);
}

// Sub-row converters, from the data start.
ULK_LAYOUT(sub_inq_11056, 11064, P(0), Rec(4, rec_11056), P(11060));
ULK_LAYOUT(sub_inq_548, 556, P(0), Rec(4, rec_548), P(552));
ULK_LAYOUT(sub_inq_8_5, 16, P(0), Fn(4, swap_rec_8_5, 8), P(12));
ULK_LAYOUT(sub_inq_8_4, 16, P(0), Rec(4, rec_8_4), P(12));
ULK_LAYOUT(sub_set_276, 284, DH(0), Rec(8, rec_276));
ULK_LAYOUT(sub_set_524, 532, DH(0), Rec(8, rec_524));
ULK_LAYOUT(sub_set_672, 680, DH(0), Rec(8, rec_672));
ULK_LAYOUT(sub_set_656, 664, DH(0), Rec(8, rec_656));
ULK_LAYOUT(sub_set_352, 360, DH(0), Rec(8, rec_352));
ULK_LAYOUT(sub_set_144, 152, DH(0), Rec(8, rec_144));
ULK_LAYOUT(sub_set_10, 18, DH(0), Rec(8, rec_10));
ULK_LAYOUT(sub_set_6, 14, DH(0), Rec(8, rec_6));
ULK_LAYOUT(sub_set_172708, 172716, DH(0), Rec(8, rec_172708));
static_assert(sub_inq_11056.size == 4 + rec_11056.size + 4 && sub_set_172708.size == 8 + rec_172708.size,
              "a sub-item's record between its pairs, or behind its data head");

template <const ulk_layout& L>
int sub_layout(uint8_t* data) {
  return ulk_walk(L, data);
}

int sub_nothing(uint8_t*) { return 0; }

// The INQ 0x0801.0x0001 reply: the variant id is read before anything is
// converted; an id without a variant record ends the conversion.
int sub_reply_variant(uint8_t* data) {
  uint8_t* record = data + VARIANT_RECORD_AT;
  qz_record_fn convert = qzExtFindVariantConverter(record);
  if (!convert) throw ulk_fault{ULK_NO_VARIANT, record + VARIANT_ID_AT};
  int sum = swap_u16_pair(data);
  return sum + convert(record);
}

// The end row: tag, key length and keys all zero.
bool is_sub_end(const sub_item_row& row) {
  if (row.tag != 0 || row.key_length != 0) return false;
  for (uint16_t k : row.keys)
    if (k != 0) return false;
  return true;
}

const user_item_row* find_row(const uint8_t* msg, const user_item_row* table) {
  return qzExtFindUserItemConverter(msg + USER_ITEM_HEAD_AT, table);
}

int send_by_item(uint8_t* msg, uint32_t length, const user_item_row* table) {
  const user_item_row* row = find_row(msg, table);
  if (!row || !row->send) return NO_ITEM_CONVERTER;
  return row->send(msg, length);
}

int reply_by_item(uint8_t* reply, const uint8_t* request, uint32_t size, const user_item_row* table) {
  const user_item_row* row = find_row(request, table);
  if (!row || !row->reply) return NO_ITEM_CONVERTER;
  return row->reply(reply, request, size);
}

const item_tree_node* node_of(const uint8_t* msg, const item_tree_node* tree) {
  return qzUblFindUserNode(msg + PATH_AT, read_host_u16(msg + PATH_LEN_AT), tree);
}

// Both reply entry converters: an error reply (its first result word reads
// 0xFFF0 in wire order) before any row; then the row; then the tree.
int convert_reply(const uint8_t* request, uint8_t* reply, const item_tree_node* tree, const user_item_row* table) {
  if (read_net_u16(reply + USER_RESULT_AT) == QZ_ITEM_RESULT_ERROR) {
    int sum = swap_u16(reply + ERROR_DATA_AT);
    return sum + ulk_walk(item_reply_head, reply);
  }
  int by_item = reply_by_item(reply, request, 0, table);
  if (by_item != NO_ITEM_CONVERTER) return by_item;
  int walked = qzUblConvertEndian4User(reply + USER_REPLY_DATA_AT, node_of(request, tree));
  return walked + ulk_walk(item_reply_head, reply);
}

}  // namespace

extern const sub_item_row sub0801_inq_table[] = {
    {QZ_ITEM_HEAD_TAG, 4, {0x0801, 0x0016}, sub_layout<sub_inq_11056>, swap_rec_11056},
    {QZ_ITEM_HEAD_TAG, 4, {0x0801, 0x000B}, sub_layout<sub_inq_548>, swap_rec_1424},
    {QZ_ITEM_HEAD_TAG, 4, {0x0801, 0x0001}, sub_layout<sub_inq_8_5>, sub_reply_variant},
    {QZ_ITEM_HEAD_TAG, 4, {0x0801, 0x0013}, sub_layout<sub_inq_8_4>, swap_rec_12_2},
    {0, 0, {}, nullptr, nullptr},
};

// Sub-item ids are not variant ids: 0x000A takes the 524-byte record.
extern const sub_item_row sub0801_set_table[] = {
    {QZ_ITEM_HEAD_TAG, 4, {0x0801, 0x0002}, sub_layout<sub_set_276>, swap_rec_16_2},
    {QZ_ITEM_HEAD_TAG, 4, {0x0801, 0x000A}, sub_layout<sub_set_524>, swap_rec_16_2},
    {QZ_ITEM_HEAD_TAG, 4, {0x0801, 0x0005}, sub_layout<sub_set_672>, swap_rec_16_2},
    {QZ_ITEM_HEAD_TAG, 4, {0x0801, 0x0009}, sub_layout<sub_set_656>, swap_rec_16_2},
    {QZ_ITEM_HEAD_TAG, 4, {0x0801, 0x0003}, sub_layout<sub_set_352>, swap_rec_16_2},
    {QZ_ITEM_HEAD_TAG, 4, {0x0801, 0x0015}, sub_layout<sub_set_144>, swap_rec_8_3},
    {QZ_ITEM_HEAD_TAG, 4, {0x0801, 0x000C}, sub_layout<sub_set_10>, swap_rec_16_2},
    {QZ_ITEM_HEAD_TAG, 4, {0x0801, 0x0011}, sub_layout<sub_set_6>, swap_rec_8_2},
    {QZ_ITEM_HEAD_TAG, 4, {0x0801, 0x000D}, sub_nothing, swap_rec_12},
    {QZ_ITEM_HEAD_TAG, 4, {0x0801, 0x0014}, sub_layout<sub_set_172708>, swap_rec_3088},
    {0, 0, {}, nullptr, nullptr},
};

extern const variant_row variant_table[] = {
    {0x000B, 0, swap_rec_276}, {0x000A, 0, swap_rec_352}, {0x0006, 0, swap_rec_280}, {0x0007, 0, swap_rec_672},
    {0x0005, 0, swap_rec_340}, {0x0004, 0, swap_rec_252}, {0x0040, 0, swap_rec_132}, {0x0080, 0, swap_rec_656},
    {0x0009, 0, swap_rec_524}, {0x0008, 0, swap_rec_112}, {0, 0, nullptr},
};
static_assert(std::size(sub0801_inq_table) == 4 + 1 && std::size(sub0801_set_table) == 10 + 1 &&
              std::size(variant_table) == 10 + 1);

namespace {

constexpr user_item_row END_ROW = {ITEM_TABLE_END, {}, nullptr, nullptr};

#define ROW2(a, b, send, reply) {2, {a, b}, send, reply}
#define ROW3(a, b, c, send, reply) {3, {a, b, c}, send, reply}

constexpr user_send_converter INQ_60 = send_whole<swap_item_60>;
constexpr user_send_converter INQ_64 = send_whole<swap_item_64>;
constexpr user_send_converter INQ_68 = send_whole<swap_item_68>;
constexpr user_send_converter INQ_92 = send_whole<swap_item_92>;
constexpr user_send_converter INQ_104 = send_whole<swap_item_104>;
constexpr user_send_converter INQ_116 = send_whole<swap_item_116>;
constexpr user_send_converter INQ_64_3 = send_whole<swap_item_64_3>;
constexpr user_send_converter INQ_64_2 = send_whole<swap_item_64_2>;
constexpr user_send_converter INQ_100 = send_whole<swap_item_100>;
constexpr user_send_converter INQ_HEADS = send_layout<item_inquiry_heads>;
constexpr user_reply_converter REP_424 = reply_whole<swap_item_424>;
constexpr user_reply_converter REP_24_2 = reply_whole<swap_item_24_2>;
constexpr user_reply_converter REP_536 = reply_whole<swap_item_536>;
constexpr user_reply_converter REP_84 = reply_whole<swap_item_84>;
constexpr user_reply_converter REP_428 = reply_whole<swap_item_428>;
constexpr user_reply_converter REP_2200 = reply_whole<swap_item_2200>;
constexpr user_reply_converter REP_72 = reply_whole<swap_item_72>;
constexpr user_reply_converter REP_1700 = reply_whole<swap_item_1700>;
constexpr user_reply_converter REP_24_3 = reply_whole<swap_item_24_3>;

}  // namespace

// The repeated keys (0x0702.0x0002, 0x070B.0x0002, 0x070B.0x0005) stand
// where the table has them; the first row of each is the one found.
extern const user_item_row userinq_item_table[] = {
    ROW2(0x0701, 0x0001, INQ_60, REP_424),
    ROW2(0x0701, 0x0003, INQ_68, REP_24_2),
    ROW2(0x0701, 0x0002, INQ_92, REP_536),
    ROW2(0x0701, 0x0004, INQ_64, REP_84),
    ROW2(0x0702, 0x0001, INQ_116, REP_428),
    ROW2(0x0702, 0x0002, INQ_104, REP_2200),
    ROW2(0x0704, 0x0001, INQ_64_3, REP_72),
    ROW2(0x0713, 0x0001, INQ_64_3, REP_72),
    ROW2(0x0714, 0x0001, INQ_64_3, REP_72),
    ROW2(0x0715, 0x0001, INQ_64_3, REP_72),
    ROW2(0x0704, 0x0002, send_whole<swap_item_92_2>, reply_whole<swap_item_280>),
    ROW2(0x0705, 0x0002, send_whole<swap_item_68_2>, reply_whole<swap_item_2352>),
    ROW2(0x070B, 0x0002, INQ_64_2, REP_1700),
    ROW2(0x070B, 0x0005, INQ_100, REP_24_3),
    ROW2(0x0709, 0x0001, INQ_60, REP_424),
    ROW2(0x0709, 0x0003, INQ_68, REP_24_2),
    ROW2(0x0709, 0x0002, INQ_92, REP_536),
    ROW2(0x0709, 0x0004, INQ_64, REP_84),
    ROW2(0x070A, 0x0002, INQ_104, REP_2200),
    ROW2(0x070D, 0x0001, INQ_60, REP_424),
    ROW2(0x070D, 0x0003, INQ_68, REP_24_2),
    ROW2(0x070D, 0x0002, INQ_92, REP_536),
    ROW2(0x070D, 0x0004, INQ_64, REP_84),
    ROW2(0x070E, 0x0002, INQ_104, REP_2200),
    ROW2(0x070E, 0x0001, INQ_60, REP_424),
    ROW2(0x0702, 0x0002, INQ_104, REP_2200),
    ROW2(0x070A, 0x0001, INQ_116, REP_428),
    ROW2(0x070B, 0x0002, INQ_64_2, REP_1700),
    ROW2(0x070B, 0x0005, INQ_100, REP_24_3),
    ROW2(0x0E01, 0x0001, INQ_HEADS, reply_0e01_0001),
    ROW3(0x0E01, 0x0003, 0x0001, INQ_HEADS, reply_layout<reply_76>),
    ROW3(0x0E01, 0x0003, 0x0002, INQ_HEADS, reply_layout<reply_396>),
    ROW3(0x0E01, 0x0004, 0x0001, send_layout<command_76>, reply_layout<reply_76>),
    ROW3(0x0E01, 0x0004, 0x0002, send_layout<command_396>, reply_layout<reply_396>),
    {1, {0x0801}, send_sub_item<sub0801_inq_table>, reply_sub_item<sub0801_inq_table>},
    ROW3(0x0C01, 0x0007, 0x000D, send_layout<command_1180>, reply_layout<reply_904>),
    END_ROW,
};

extern const user_item_row userset_item_table[] = {
    ROW2(0x0701, 0x0002, send_whole<swap_item_140>, reply_whole<swap_item_20>),
    ROW2(0x0702, 0x0002, send_whole<swap_item_352>, reply_whole<swap_item_20_2>),
    ROW2(0x070B, 0x0002, send_whole<swap_item_1756>, reply_whole<swap_item_20_3>),
    ROW3(0x0E01, 0x0003, 0x0001, send_layout<command_76>, reply_layout<reply_76>),
    ROW3(0x0E01, 0x0003, 0x0002, send_layout<command_396>, reply_layout<reply_396>),
    {1, {0x0801}, send_sub_item<sub0801_set_table>, reply_sub_item<sub0801_set_table>},
    END_ROW,
};
static_assert(std::size(userinq_item_table) == 36 + 1 && std::size(userset_item_table) == 6 + 1);

#undef ROW2
#undef ROW3

int qzExtMatchUserItemPath(uint16_t n, const uint16_t* keys, const uint8_t* path) {
  return qzExtMatchItemPath(n, keys, path);
}

const user_item_row* qzExtFindUserItemConverter(const uint8_t* item_head, const user_item_row* table) {
  // Only the row's keys are compared, never the path length.
  for (const user_item_row* row = table; row->key_count != ITEM_TABLE_END; ++row)
    if (qzExtMatchUserItemPath(row->key_count, row->keys, item_head + PATH_IN_HEAD) == 0) return row;
  return nullptr;
}

const item_tree_node* qzUblFindUserNode(const uint8_t* path, uint16_t path_len, const item_tree_node* root) {
  return qzUblFindServiceNode(path, path_len, root);
}

const item_tree_node* qzUblFindUserChild(uint16_t id, const item_tree_node* table) {
  return item_tree_child(id, table);
}

int qzUblConvertEndian4User(uint8_t* data, const item_tree_node* node) { return qzUblConvertEndian4Service(data, node); }

bool qzExtMatchSubItemKey(const sub_item_row* row, const uint8_t* item_head) {
  if (read_host_u16(item_head) != row->tag) return false;
  int n = row->key_length / 2;
  return qzExtMatchItemPath(static_cast<uint16_t>(n), row->keys, item_head + PATH_IN_HEAD) == 0;
}

const sub_item_row* qzExtFindSubItemConverter(const uint8_t* msg, const sub_item_row* table) {
  for (const sub_item_row* row = table; !is_sub_end(*row); ++row)
    if (qzExtMatchSubItemKey(row, msg + USER_ITEM_HEAD_AT)) return row;
  return nullptr;
}

qz_record_fn qzExtFindVariantConverter(const uint8_t* record) {
  // The id is read in wire order before any byte of the reply is converted.
  uint16_t id = read_net_u16(record + VARIANT_ID_AT);
  for (const variant_row* v = variant_table; v->id != 0; ++v)
    if (v->id == id) return v->convert;
  return nullptr;
}

int qzExtConvertUserInqCommandByItem(uint8_t* msg, uint32_t length) {
  return send_by_item(msg, length, userinq_item_table);
}
int qzExtConvertUserSetCommandByItem(uint8_t* msg, uint32_t length) {
  return send_by_item(msg, length, userset_item_table);
}
int qzExtConvertUserInqReplyByItem(uint8_t* reply, const uint8_t* request, uint32_t size) {
  return reply_by_item(reply, request, size, userinq_item_table);
}
int qzExtConvertUserSetReplyByItem(uint8_t* reply, const uint8_t* request, uint32_t size) {
  return reply_by_item(reply, request, size, userset_item_table);
}

int qzExtConvertUserInqCommand(uint8_t* msg, const item_tree_node*) {
  int by_item = qzExtConvertUserInqCommandByItem(msg, read_host_u32(msg + LENGTH_AT));
  if (by_item != NO_ITEM_CONVERTER) return by_item;
  int sum = ulk_walk(item_command_heads, msg);
  // A 32-byte command has no tail; it still counts as 36.
  if (ulk_msg_holds(msg + USER_TAIL_AT, 4)) swap_u16_pair(msg + USER_TAIL_AT);
  return sum + 4;
}

int qzExtConvertUserSetCommand(uint8_t* msg, const item_tree_node* tree) {
  int by_item = qzExtConvertUserSetCommandByItem(msg, read_host_u32(msg + LENGTH_AT));
  if (by_item != NO_ITEM_CONVERTER) return by_item;
  // The path is read before anything is converted.
  int walked = qzUblConvertEndian4User(msg + USER_COMMAND_DATA_AT, node_of(msg, tree));
  int sum = walked + ulk_walk(item_command_heads, msg);
  // This guard covers the data head alone: a fault there ends the
  // conversion with the count reached before it.
  try {
    sum += swap_item_data_head(msg + USER_DATA_HEAD_AT);
  } catch (const ulk_fault&) {
  }
  return sum;
}

int qzExtConvertUserInqReply(const uint8_t* request, uint8_t* reply, const item_tree_node* tree) {
  return convert_reply(request, reply, tree, userinq_item_table);
}

int qzExtConvertUserSetReply(const uint8_t* request, uint8_t* reply, const item_tree_node* tree) {
  return convert_reply(request, reply, tree, userset_item_table);
}

int qzConvertCommand_TXCORE_USERINQ(uint8_t* msg, uint32_t) { return qzExtConvertUserInqCommand(msg, user_item_tree); }
int qzConvertReply_TXCORE_USERINQ(const uint8_t* request, uint8_t* reply, uint32_t) {
  return qzExtConvertUserInqReply(request, reply, user_item_tree);
}
int qzConvertCommand_TXCORE_USERSET(uint8_t* msg, uint32_t) { return qzExtConvertUserSetCommand(msg, user_item_tree); }
int qzConvertReply_TXCORE_USERSET(const uint8_t* request, uint8_t* reply, uint32_t) {
  return qzExtConvertUserSetReply(request, reply, user_item_tree);
}
