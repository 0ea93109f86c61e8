// Service item conversion: the item step (a converter made for the item),
// then the fallbacks that convert the item data alone, by the service item
// tree or, with the factory switch on, by the factory table.
#include <cstddef>
#include <cstring>

#include "catalogue/ulk_item_heads.h"
#include "catalogue/ulk_msg_header.h"
#include "catalogue/ulk_service_items.h"
#include "pl_ini.h"
#include "ulk_log.h"
#include "ulk_swap.h"

std::atomic<int> g_factory_mode_read{FACTORY_MODE_UNREAD};
std::atomic<int> g_factory_mode{0};
const char* g_ulk_ini_path = QZ_ULK_INI_PATH;

namespace {

constexpr uint32_t PATH_LEN_IN_HEAD = offsetof(qz_item_head, path_length);
constexpr uint32_t PATH_IN_HEAD = offsetof(qz_item_head, path);

constexpr uint16_t TREE_END = 0xFFFF;
constexpr uint16_t FACTORY_END = 0xFFFF;
constexpr int FACTORY_MODE_COMMAND = 1;
constexpr int FACTORY_MODE_REPLY = 3;

uint16_t path_id(const uint8_t* path, int i) { return read_host_u16(path + 2 * i); }

int send_by_item(uint8_t* msg, uint32_t size, const item_table_row* table) {
  const item_table_row* row = qzExtFindServItemConverter(msg + SERVICE_ITEM_HEAD_AT, table);
  if (!row || !row->send) return -1;
  return row->send(msg, size);
}

int reply_by_item(const uint8_t* req, uint8_t* reply, uint32_t size, const item_table_row* table) {
  const item_table_row* row = qzExtFindServItemConverter(req + SERVICE_ITEM_HEAD_AT, table);
  if (!row || !row->reply) return -1;
  return row->reply(req, reply, size);
}

bool factory_mode_on() {
  if (g_factory_mode_read.load(std::memory_order_acquire) == FACTORY_MODE_UNREAD) {
    g_factory_mode.store(qzExtFuncConfigFileCheck("FACTORY", "FACTORY_CONVERT_MODE"), std::memory_order_relaxed);
    g_factory_mode_read.store(1, std::memory_order_release);
  }
  return g_factory_mode.load(std::memory_order_relaxed) == 1;
}

// Both fallbacks: the item data at data (data_at bytes into the message) by
// the factory table, or by the tree node of the item head's path. Nothing to
// convert by the tree is logged under the fallback's name and counts as the
// whole message.
int convert_item_data(const char* fallback, uint8_t* data, const uint8_t* item_head, uint32_t data_at,
                      uint32_t size, bool factory, int factory_mode) {
  if (factory && path_id(item_head + PATH_IN_HEAD, 0) == ITEM_CLASS_DEVICE)
    return static_cast<int>(data_at) + qzUblConvertEndian4Factory(data, item_head, factory_mode);
  const item_tree_node* node = qzUblFindServiceNode(item_head + PATH_IN_HEAD,
                                                    read_host_u16(item_head + PATH_LEN_IN_HEAD), service_item_tree);
  int n = qzUblConvertEndian4Service(data, node);
  if (n != 0) return n + static_cast<int>(data_at);
  log_printf("# %s()\n", fallback);
  log_printf("  qzUblConvertEndian4Service Return Size [%d]\n", n);
  return static_cast<int>(size);
}

}  // namespace

int qzExtMatchItemPath(uint16_t n, const uint16_t* keys, const uint8_t* path) {
  for (int i = 0; i < n && i < QZ_ITEM_PATH_MAX; ++i)
    if (path_id(path, i) != keys[i]) return i + 1;
  return 0;
}

const item_table_row* qzExtFindServItemConverter(const uint8_t* item_head, const item_table_row* table) {
  // The path length is not compared: a longer path that begins with a row's
  // keys matches the row.
  for (const item_table_row* row = table; row->key_count != ITEM_TABLE_END; ++row)
    if (qzExtMatchItemPath(row->key_count, row->keys, item_head + PATH_IN_HEAD) == 0) return row;
  return nullptr;
}

int qzExtConvertServInqCommandByItem(uint8_t* msg, uint32_t size) { return send_by_item(msg, size, servinq_item_table); }
int qzExtConvertServSetCommandByItem(uint8_t* msg, uint32_t size) { return send_by_item(msg, size, servset_item_table); }
int qzExtConvertServStartCommandByItem(uint8_t* msg, uint32_t size) { return send_by_item(msg, size, servstart_item_table); }
int qzExtConvertServStopCommandByItem(uint8_t* msg, uint32_t size) { return send_by_item(msg, size, servstop_item_table); }
int qzExtConvertServInitCommandByItem(uint8_t* msg, uint32_t size) { return send_by_item(msg, size, servinit_item_table); }

int qzExtConvertServInqReplyByItem(const uint8_t* req, uint8_t* reply, uint32_t size) {
  return reply_by_item(req, reply, size, servinq_item_table);
}
int qzExtConvertServSetReplyByItem(const uint8_t* req, uint8_t* reply, uint32_t size) {
  return reply_by_item(req, reply, size, servset_item_table);
}
int qzExtConvertServStartReplyByItem(const uint8_t* req, uint8_t* reply, uint32_t size) {
  return reply_by_item(req, reply, size, servstart_item_table);
}
int qzExtConvertServStopReplyByItem(const uint8_t* req, uint8_t* reply, uint32_t size) {
  return reply_by_item(req, reply, size, servstop_item_table);
}
int qzExtConvertServInitReplyByItem(const uint8_t* req, uint8_t* reply, uint32_t size) {
  return reply_by_item(req, reply, size, servinit_item_table);
}

int qzExtServiceCommandSize(uint8_t*, uint32_t size) { return size == 32 ? 32 : 36; }

int qzExtConvertServiceInitReply(const uint8_t*, uint8_t* reply, uint32_t) {
  return swap_msg_header(reply) + swap_u16_pair(reply + SERVICE_RESULT_AT);
}

int qzExtConvertServiceCommand(uint8_t* msg, uint32_t size) {
  bool factory = factory_mode_on();
  return convert_item_data("qzExtConvertServiceCommand", msg + SERVICE_COMMAND_DATA_AT, msg + SERVICE_ITEM_HEAD_AT,
                           SERVICE_COMMAND_DATA_AT, size, factory, FACTORY_MODE_COMMAND);
}

int qzExtConvertServiceReply(const uint8_t* req, uint8_t* reply, uint32_t size) {
  // The switch is read also when the reply turns out to be too short.
  bool factory = factory_mode_on();
  if (size <= SERVICE_REPLY_DATA_AT) return static_cast<int>(SERVICE_REPLY_DATA_AT);
  return convert_item_data("qzExtConvertServiceReply", reply + SERVICE_REPLY_DATA_AT, req + SERVICE_ITEM_HEAD_AT,
                           SERVICE_REPLY_DATA_AT, size, factory, FACTORY_MODE_REPLY);
}

const item_tree_node* item_tree_child(uint16_t id, const item_tree_node* table) {
  for (const item_tree_node* n = table; n->id != TREE_END; ++n)
    if (n->id == id) return n;
  return nullptr;
}

const item_tree_node* qzUblFindServiceNode(const uint8_t* path, uint16_t path_len, const item_tree_node* root) {
  // An odd or zero length never reaches 0, so it finds no node; a path
  // deeper than the tree runs out of child tables first.
  int remaining = path_len;
  const item_tree_node* table = root;
  for (int i = 0; table; ++i) {
    const item_tree_node* n = item_tree_child(path_id(path, i), table);
    if (!n) return nullptr;
    remaining -= 2;
    if (remaining == 0) return n;
    table = n->children;
  }
  return nullptr;
}

int qzUblConvertEndian4Service(uint8_t* data, const item_tree_node* node) {
  if (!data || !node) return 0;
  if (node->children) {
    // A node's data are its children's, laid end to end in table order.
    int sum = 0;
    for (const item_tree_node* k = node->children; k->id != TREE_END; ++k)
      sum += qzUblConvertEndian4Service(data + sum, k);
    return sum;
  }
  uint16_t count = static_cast<uint16_t>(node->count & 0xFFFF);
  if (node->size == 0 || count == 0) return 0;
  return swap_array(data, node->size, count);
}

int qzUblConvertEndian4Factory(uint8_t* data, const uint8_t* item_head, int) {
  if (!item_head) return 0;
  const uint8_t* path = item_head + PATH_IN_HEAD;
  uint16_t k0 = path_id(path, 1), k1 = path_id(path, 2), k2 = path_id(path, 3);
  int total = 0;
  for (const factory_item_row* row = factory_item_table; row->key0 != FACTORY_END; ++row) {
    if (row->key0 != k0 || row->key1 != k1 || row->key2 != k2) continue;
    const uint16_t runs[2][2] = {{row->size0, row->count0}, {row->size1, row->count1}};
    for (const auto& run : runs) {
      if (run[0] == 0 || run[1] == 0) return total;
      total += swap_array(data + total, run[0], run[1]);
    }
  }
  return total;
}

int qzExtFuncConfigFileCheck(const char* section, const char* key) {
  log_printf("# qzExtFuncConfigFileCheck Start #\n");
  char value[30];
  size_t n = pl_ini_read_string(g_ulk_ini_path, section, key, "NON", value, sizeof value);
  // The value read must be a beginning of "1": "1" and an empty value.
  int on = strncmp(value, "1", n) == 0 ? 1 : 0;
  log_printf("# GetPrivateProfileString lpResultBuff [%s] #\n", value);
  log_printf("# qzExtFuncConfigFileCheck End Return [0x%04x] #\n", on);
  return on;
}
