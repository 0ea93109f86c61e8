// User item conversion: the user setting inquiry and user setting commands
// and their replies. A converter made for the item comes from an item table
// (for item 0x0801 from a table of sub-items); an item without one has its
// heads converted and, where the user item tree knows its path, its data by
// the tree.
#pragma once
#include <cstdint>

#include "catalogue/ulk_msg_header.h"
#include "catalogue/ulk_service_items.h"

// The converters of a user item row. Unlike the catalogue's, the reply
// converter takes the reply first; the send converter gets the header's
// length and the reply converter size 0, and neither depends on them.
using user_send_converter = int (*)(uint8_t* msg, uint32_t length);
using user_reply_converter = int (*)(uint8_t* reply, const uint8_t* request, uint32_t size);

// key_count 0xFFFF (ITEM_TABLE_END) ends a table.
struct user_item_row {
  uint16_t key_count;
  uint16_t keys[6];
  user_send_converter send;
  user_reply_converter reply;
};

// A sub-item of item 0x0801: matched by the tag at 16 and the first
// key_length / 2 path ids. A row whose first 16 bytes are all zero ends a
// table. The converters work from the data start: byte 32 of a command,
// byte 16 of a reply.
struct sub_item_row {
  uint16_t tag;
  uint16_t key_length;
  uint16_t keys[6];
  qz_record_fn send;
  qz_record_fn reply;
};

// A variant record of the INQ 0x0801.0x0001 reply by its id; id 0 ends the
// table.
struct variant_row {
  uint16_t id;
  uint16_t reserved;
  qz_record_fn convert;
};

extern const item_tree_node user_item_tree[];
extern const user_item_row userinq_item_table[];
extern const user_item_row userset_item_table[];
extern const sub_item_row sub0801_inq_table[];
extern const sub_item_row sub0801_set_table[];
extern const variant_row variant_table[];

// Entry converters; the tree serves the items without a row.
int qzExtConvertUserInqCommand(uint8_t* msg, const item_tree_node* tree);
int qzExtConvertUserSetCommand(uint8_t* msg, const item_tree_node* tree);
int qzExtConvertUserInqReply(const uint8_t* request, uint8_t* reply, const item_tree_node* tree);
int qzExtConvertUserSetReply(const uint8_t* request, uint8_t* reply, const item_tree_node* tree);

// By-item steps: the row converter's result, or -1 when there is no row.
int qzExtConvertUserInqCommandByItem(uint8_t* msg, uint32_t length);
int qzExtConvertUserSetCommandByItem(uint8_t* msg, uint32_t length);
int qzExtConvertUserInqReplyByItem(uint8_t* reply, const uint8_t* request, uint32_t size);
int qzExtConvertUserSetReplyByItem(uint8_t* reply, const uint8_t* request, uint32_t size);

// The first row whose keys begin the item path of item_head, or null.
const user_item_row* qzExtFindUserItemConverter(const uint8_t* item_head, const user_item_row* table);
int qzExtMatchUserItemPath(uint16_t n, const uint16_t* keys, const uint8_t* path);

const item_tree_node* qzUblFindUserNode(const uint8_t* path, uint16_t path_len, const item_tree_node* root);
const item_tree_node* qzUblFindUserChild(uint16_t id, const item_tree_node* table);
int qzUblConvertEndian4User(uint8_t* data, const item_tree_node* node);

// The first sub-row of table that matches the message's item head, or null.
const sub_item_row* qzExtFindSubItemConverter(const uint8_t* msg, const sub_item_row* table);
// Whether row matches the item head (tag and key_length / 2 path ids).
bool qzExtMatchSubItemKey(const sub_item_row* row, const uint8_t* item_head);
// The converter of the variant record at record by its id (u16 at 8, in
// wire order), or null.
qz_record_fn qzExtFindVariantConverter(const uint8_t* record);

// The catalogue's converters of QZ_TXCORE_USERINQ and QZ_TXCORE_USERSET.
int qzConvertCommand_TXCORE_USERINQ(uint8_t* msg, uint32_t size);
int qzConvertReply_TXCORE_USERINQ(const uint8_t* request, uint8_t* reply, uint32_t size);
int qzConvertCommand_TXCORE_USERSET(uint8_t* msg, uint32_t size);
int qzConvertReply_TXCORE_USERSET(const uint8_t* request, uint8_t* reply, uint32_t size);
