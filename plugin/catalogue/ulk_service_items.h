// Service item conversion: the item tables, the service item tree and the
// factory table, and the routines that convert service messages by them.
#pragma once
#include <atomic>
#include <cstdint>

#include "catalogue/ulk_catalogue.h"

// A node of an item tree. A table is a run of nodes ended by id 0xFFFF; a
// leaf has no child table and describes count elements of size bytes (only
// the low 16 bits of count are used).
struct item_tree_node {
  uint16_t id;
  uint16_t size;
  uint32_t count;
  const item_tree_node* children;
};

// A row of the factory table: keys compared with the second, third and
// fourth ids of the item path, then two runs of elements. key0 0xFFFF ends
// the table.
struct factory_item_row {
  uint16_t key0, key1, key2;
  uint16_t size0, count0;
  uint16_t size1, count1;
};

// A row of an item table: the first key_count ids of the item path, and the
// item's converters (either may be absent). key_count 0xFFFF ends the table.
struct item_table_row {
  uint16_t key_count;
  uint16_t keys[6];
  qz_send_converter send;
  qz_recv_converter reply;
};

constexpr uint16_t ITEM_TABLE_END = 0xFFFF;

// Where the parts of a service message start: the item head of a command
// (and of the request a reply answers), the item data of a setting command,
// and a reply's result head and the item data behind it.
constexpr uint32_t SERVICE_ITEM_HEAD_AT = 16;
constexpr uint32_t SERVICE_RESULT_AT = 16;
constexpr uint32_t SERVICE_COMMAND_DATA_AT = 40;
constexpr uint32_t SERVICE_REPLY_DATA_AT = 20;
constexpr uint16_t ITEM_CLASS_DEVICE = 0x1000;  // the item class the gate admits

extern const item_tree_node service_item_tree[];
extern const factory_item_row factory_item_table[];

extern const item_table_row servinq_item_table[];
extern const item_table_row servset_item_table[];
extern const item_table_row servstart_item_table[];
extern const item_table_row servstop_item_table[];
extern const item_table_row servinit_item_table[];

// The data head of a setting command: reverses the tag and the data length,
// leaves the 32-bit word alone; 8.
int swap_item_data_head(uint8_t* p);

// Converters made for single items: header and heads included.
int qzExtConvertServInqItem0001_0004_0011_0008Command(uint8_t* msg, uint32_t size);
int qzExtConvertServInqItem0001_0004_0011_000aCommand(uint8_t* msg, uint32_t size);
int qzExtConvertServInqItem0001_0004_0011_0008Reply(const uint8_t* req, uint8_t* reply, uint32_t size);
int qzExtConvertServInqItem0001_0004_0011_000aReply(const uint8_t* req, uint8_t* reply, uint32_t size);
int qzExtConvertServSetItem0001_0004_0011_0009Command(uint8_t* msg, uint32_t size);
int qzExtConvertServSetItem0001_0004_0011_0009Reply(const uint8_t* req, uint8_t* reply, uint32_t size);

// The first row of table whose keys begin the item path of item_head, or
// null.
const item_table_row* qzExtFindServItemConverter(const uint8_t* item_head, const item_table_row* table);
// 0 when the first n ids of path equal the n keys (also for n = 0), else the
// position, counted from 1, of the first id that differs.
int qzExtMatchItemPath(uint16_t n, const uint16_t* keys, const uint8_t* path);

// Item steps: the item converter's result, or -1 when no row or no converter
// of the direction applies.
int qzExtConvertServInqCommandByItem(uint8_t* msg, uint32_t size);
int qzExtConvertServSetCommandByItem(uint8_t* msg, uint32_t size);
int qzExtConvertServStartCommandByItem(uint8_t* msg, uint32_t size);
int qzExtConvertServStopCommandByItem(uint8_t* msg, uint32_t size);
int qzExtConvertServInitCommandByItem(uint8_t* msg, uint32_t size);
int qzExtConvertServInqReplyByItem(const uint8_t* req, uint8_t* reply, uint32_t size);
int qzExtConvertServSetReplyByItem(const uint8_t* req, uint8_t* reply, uint32_t size);
int qzExtConvertServStartReplyByItem(const uint8_t* req, uint8_t* reply, uint32_t size);
int qzExtConvertServStopReplyByItem(const uint8_t* req, uint8_t* reply, uint32_t size);
int qzExtConvertServInitReplyByItem(const uint8_t* req, uint8_t* reply, uint32_t size);

// Fallbacks: each returns the bytes it counts as converted.
int qzExtServiceCommandSize(uint8_t* msg, uint32_t size);
int qzExtConvertServiceCommand(uint8_t* msg, uint32_t size);
int qzExtConvertServiceReply(const uint8_t* req, uint8_t* reply, uint32_t size);
int qzExtConvertServiceInitReply(const uint8_t* req, uint8_t* reply, uint32_t size);

// The node of table whose id is id (the table ends at id 0xFFFF), or null.
const item_tree_node* item_tree_child(uint16_t id, const item_tree_node* table);
// The node that the item path (path_len bytes of ids) names under root, or
// null.
const item_tree_node* qzUblFindServiceNode(const uint8_t* path, uint16_t path_len, const item_tree_node* root);
// Converts the item data that node describes, at data; returns their bytes.
int qzUblConvertEndian4Service(uint8_t* data, const item_tree_node* node);
// Converts the item data at data by the factory row of the item head's path;
// commands pass mode 1, replies mode 3, and both convert alike.
int qzUblConvertEndian4Factory(uint8_t* data, const uint8_t* item_head, int mode);

// The factory switch: read once per process from the plug-in's ini file.
constexpr int FACTORY_MODE_UNREAD = 0xFFFF;
// Threads that convert first may both read the file; the mode is stored
// before the read mark, so a thread that sees the mark sees the mode.
extern std::atomic<int> g_factory_mode_read;  // 0xFFFF until read, then 1
extern std::atomic<int> g_factory_mode;       // 1 on, 0 off
// 1 when key of section reads "1" or empty in the ini file, else 0.
int qzExtFuncConfigFileCheck(const char* section, const char* key);
// The ini file that qzExtFuncConfigFileCheck reads (the build setting);
// tests point it elsewhere before the switch is read.
extern const char* g_ulk_ini_path;

// The catalogue's converters of the five service rows: the item step, then
// the fallback when the step finds no converter.
int qzConvertCommand_TXCORE_SERVSTART(uint8_t* msg, uint32_t size);
int qzConvertReply_TXCORE_SERVSTART(const uint8_t* req, uint8_t* reply, uint32_t size);
int qzConvertCommand_TXCORE_SERVSTOP(uint8_t* msg, uint32_t size);
int qzConvertReply_TXCORE_SERVSTOP(const uint8_t* req, uint8_t* reply, uint32_t size);
int qzConvertCommand_TXCORE_SERVINQ(uint8_t* msg, uint32_t size);
int qzConvertReply_TXCORE_SERVINQ(const uint8_t* req, uint8_t* reply, uint32_t size);
int qzConvertCommand_TXCORE_SERVSET(uint8_t* msg, uint32_t size);
int qzConvertReply_TXCORE_SERVSET(const uint8_t* req, uint8_t* reply, uint32_t size);
int qzConvertCommand_TXCORE_SERVINIT(uint8_t* msg, uint32_t size);
int qzConvertReply_TXCORE_SERVINIT(const uint8_t* req, uint8_t* reply, uint32_t size);
