// Service item conversion through the catalogue's service converters: the
// item tables first, then the tree and factory fallbacks, the factory switch
// and its ini file, and data described past the end of a message.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/ulk_service_items.h"
#include "service_fixture.h"
#include "ulk_bounds.h"

namespace {

using bytes = std::vector<uint8_t>;
using send_fn = int (*)(uint8_t*, uint32_t);
using recv_fn = int (*)(const uint8_t*, uint8_t*, uint32_t);

constexpr uint16_t CORE = 0x0100;
constexpr uint16_t SERVINQ = 0x02F1;
constexpr uint16_t SERVSET = 0x03F1;
constexpr uint16_t SERVINIT = 0xC0F1;

void put16(bytes& b, size_t at, uint16_t v) { memcpy(&b[at], &v, 2); }
void put32(bytes& b, size_t at, uint32_t v) { memcpy(&b[at], &v, 4); }

void put_header(bytes& m, uint16_t cmd) {
  put16(m, 0, CORE);
  put16(m, 2, cmd);
  put16(m, 4, 0x0060);
  put32(m, 12, static_cast<uint32_t>(m.size() - 16));
}

void put_item_head(bytes& m, const std::vector<uint16_t>& path, int path_len) {
  put16(m, 16, 0xFFFD);
  put16(m, 18, static_cast<uint16_t>(path_len < 0 ? 2 * path.size() : path_len));
  for (size_t i = 0; i < path.size(); ++i) put16(m, 20 + 2 * i, path[i]);
}

bytes counting(size_t n, uint8_t first = 1) {
  bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
  return b;
}

// A service setting command in host order: header, item head, data head,
// item data.
bytes setting(const std::vector<uint16_t>& path, const bytes& data, int path_len = -1) {
  bytes m(40 + data.size());
  put_header(m, SERVSET);
  put_item_head(m, path, path_len);
  put16(m, 32, 0xFFFE);
  put16(m, 34, static_cast<uint16_t>(data.size()));
  std::copy(data.begin(), data.end(), m.begin() + 40);
  return m;
}

// A command without item data: 32 bytes, or 36 with the tail 0xFFFF, 2.
bytes plain_command(uint16_t cmd, const std::vector<uint16_t>& path, size_t size) {
  bytes m(size);
  put_header(m, cmd);
  put_item_head(m, path, -1);
  if (size == 36) {
    put16(m, 32, 0xFFFF);
    put16(m, 34, 2);
  }
  return m;
}

// A reply: header, result head, item data, as it comes off the wire.
bytes reply_with(const bytes& data, uint16_t tag = 0) {
  bytes m(20 + data.size());
  put_header(m, 0x1100);
  put16(m, 16, tag);
  put16(m, 18, static_cast<uint16_t>(data.size()));
  std::copy(data.begin(), data.end(), m.begin() + 20);
  return m;
}

// Reverses count elements of size bytes from at, as the expected result.
bytes reversed(bytes m, size_t at, size_t size, size_t count) {
  for (size_t k = 0; k < count; ++k) std::reverse(m.begin() + at + k * size, m.begin() + at + (k + 1) * size);
  return m;
}

// Only the fallbacks' lines: the switch's own lines come with every first
// conversion after set_switch.
class ServiceConv : public ServiceFixture {
 protected:
  std::vector<std::string> take_fallback_log() {
    std::vector<std::string> out;
    for (const std::string& l : take_log())
      if (l.find("qzExtFuncConfigFileCheck") == std::string::npos && l.find("GetPrivateProfileString") == std::string::npos)
        out.push_back(l);
    return out;
  }
};

const std::vector<std::string> kCommandFallbackLog = {"# qzExtConvertServiceCommand()",
                                                      "  qzUblConvertEndian4Service Return Size [0]"};
const std::vector<std::string> kReplyFallbackLog = {"# qzExtConvertServiceReply()",
                                                    "  qzUblConvertEndian4Service Return Size [0]"};

TEST_F(ServiceConv, Commands) {
  const bytes seven_words = counting(14);
  const std::vector<uint16_t> item_row_path = {0x0001, 0x0004, 0x0011, 0x0009, 0x0002};
  bytes item_row_cmd = setting(item_row_path, counting(3));
  put32(item_row_cmd, 36, 0x11223344);  // the data head's word stays as it is
  bytes item_row_out = reversed(reversed(item_row_cmd, 0, 2, 4), 8, 4, 2);  // header
  item_row_out = reversed(item_row_out, 16, 2, 8);                          // item head
  item_row_out = reversed(item_row_out, 32, 2, 2);                          // tag and length
  bytes inq_row = plain_command(SERVINQ, {0x0001, 0x0004, 0x0011, 0x000A}, 36);
  bytes inq_row_out = reversed(reversed(reversed(inq_row, 0, 2, 4), 8, 4, 2), 16, 2, 10);
  const bytes dup_key = setting({0x1000, 0x3001, 0x0001, 0x0000}, counting(4));

  struct Row {
    const char* name;
    const char* ini;  // the switch's value
    send_fn conv;
    bytes in;
    bytes out;
    int result;
    std::vector<std::string> log;
  };
  const Row rows[] = {
      {"tree: seven words of 0x1000.0x0002", "0", qzConvertCommand_TXCORE_SERVSET,
       setting({0x1000, 0x0002}, seven_words), reversed(setting({0x1000, 0x0002}, seven_words), 40, 2, 7), 54, {}},
      {"tree: 0x1000.0x0001 has no data", "0", qzConvertCommand_TXCORE_SERVSET, setting({0x1000, 0x0001}, counting(4)),
       setting({0x1000, 0x0001}, counting(4)), 44, kCommandFallbackLog},
      {"tree: odd path length finds no node", "0", qzConvertCommand_TXCORE_SERVSET,
       setting({0x1000, 0x0002}, seven_words, 3), setting({0x1000, 0x0002}, seven_words, 3), 54, kCommandFallbackLog},
      {"tree: other roots convert with the switch on", "1", qzConvertCommand_TXCORE_SERVSET,
       setting({0x0004, 0x0001}, counting(2)), reversed(setting({0x0004, 0x0001}, counting(2)), 40, 2, 1), 42, {}},
      {"factory: one word", "1", qzConvertCommand_TXCORE_SERVSET, setting({0x1000, 0x1002, 0x0001, 0x0000}, counting(4)),
       reversed(setting({0x1000, 0x1002, 0x0001, 0x0000}, counting(4)), 40, 2, 1), 42, {}},
      {"factory: zero first run", "1", qzConvertCommand_TXCORE_SERVSET,
       setting({0x1000, 0x2001, 0x0001, 0x0000}, counting(4)), setting({0x1000, 0x2001, 0x0001, 0x0000}, counting(4)),
       40, {}},
      {"factory: first of a duplicated key", "1", qzConvertCommand_TXCORE_SERVSET, dup_key, reversed(dup_key, 40, 4, 1),
       44, {}},
      {"factory: no row", "1", qzConvertCommand_TXCORE_SERVSET, setting({0x1000, 0x0002}, seven_words),
       setting({0x1000, 0x0002}, seven_words), 40, {}},
      {"item row matches a longer path", "0", qzConvertCommand_TXCORE_SERVSET, item_row_cmd, item_row_out, 43, {}},
      {"inquiry item row", "0", qzConvertCommand_TXCORE_SERVINQ, inq_row, inq_row_out, 36, {}},
      {"inquiry of 32 bytes", "0", qzConvertCommand_TXCORE_SERVINQ, plain_command(SERVINQ, {0x1000, 0x0002}, 32),
       plain_command(SERVINQ, {0x1000, 0x0002}, 32), 32, {}},
      {"inquiry of 36 bytes", "0", qzConvertCommand_TXCORE_SERVINQ, plain_command(SERVINQ, {0x1000, 0x0002}, 36),
       plain_command(SERVINQ, {0x1000, 0x0002}, 36), 36, {}},
      {"init of 40 bytes counts 36", "0", qzConvertCommand_TXCORE_SERVINIT,
       plain_command(SERVINIT, {0x1000, 0x0002}, 40), plain_command(SERVINIT, {0x1000, 0x0002}, 40), 36, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    set_switch(r.ini);
    bytes m = r.in;
    ulk_bounds_scope scope(m.data(), static_cast<uint32_t>(m.size()));
    EXPECT_EQ(r.conv(m.data(), static_cast<uint32_t>(m.size())), r.result);
    EXPECT_EQ(m, r.out);
    EXPECT_EQ(take_fallback_log(), r.log);
  }
}

TEST_F(ServiceConv, Replies) {
  const bytes req_0002 = setting({0x1000, 0x0002}, counting(14));
  const bytes inq_0002 = plain_command(SERVINQ, {0x1000, 0x0002}, 32);
  const bytes seven_words = reply_with(counting(14));
  const bytes req_factory = plain_command(SERVINQ, {0x1000, 0x300B, 0x0002, 0x0000}, 32);
  const bytes inq_0008 = plain_command(SERVINQ, {0x0001, 0x0004, 0x0011, 0x0008}, 36);
  const bytes inq_000a = plain_command(SERVINQ, {0x0001, 0x0004, 0x0011, 0x000A}, 36);
  // Replies of the item rows arrive in wire order: the length is big-endian.
  bytes wire_8 = reply_with(counting(9));
  put16(wire_8, 18, 0x0900);
  bytes wire_8_out = reversed(reversed(reversed(wire_8, 0, 2, 4), 8, 4, 2), 16, 2, 2);
  bytes wire_3 = wire_8;
  put16(wire_3, 18, 0x0300);
  bytes wire_3_out = wire_8_out;
  put16(wire_3_out, 18, 0x0003);

  struct Row {
    const char* name;
    const char* ini;
    recv_fn conv;
    bytes req;
    bytes in;
    bytes out;
    int result;
    std::vector<std::string> log;
  };
  const Row rows[] = {
      {"20-byte reply", "0", qzConvertReply_TXCORE_SERVSET, req_0002, reply_with({}), reply_with({}), 20, {}},
      {"data by the request's path", "0", qzConvertReply_TXCORE_SERVSET, req_0002, seven_words,
       reversed(seven_words, 20, 2, 7), 34, {}},
      {"error reply converted alike", "0", qzConvertReply_TXCORE_SERVINQ, inq_0002, reply_with(counting(14), 0xFFF0),
       reversed(reply_with(counting(14), 0xFFF0), 20, 2, 7), 34, {}},
      {"no node", "0", qzConvertReply_TXCORE_SERVINQ, plain_command(SERVINQ, {0x1000, 0x0001}, 32),
       reply_with(counting(6)), reply_with(counting(6)), 26, kReplyFallbackLog},
      {"factory: 21 words", "1", qzConvertReply_TXCORE_SERVINQ, req_factory, reply_with(counting(42)),
       reversed(reply_with(counting(42)), 20, 2, 21), 62, {}},
      {"inquiry item row 0008: whole words", "0", qzConvertReply_TXCORE_SERVINQ, inq_0008, wire_8,
       reversed(wire_8_out, 20, 4, 2), 28, {}},
      {"inquiry item row 000A: bytes", "0", qzConvertReply_TXCORE_SERVINQ, inq_000a, wire_3, wire_3_out, 23, {}},
      {"init reply: header and result", "0", qzConvertReply_TXCORE_SERVINIT,
       plain_command(SERVINIT, {0x1000, 0x0002}, 32), reply_with(counting(4)),
       reversed(reversed(reversed(reply_with(counting(4)), 0, 2, 4), 8, 4, 2), 16, 2, 2), 20, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    set_switch(r.ini);
    bytes m = r.in;
    ulk_bounds_scope scope(m.data(), static_cast<uint32_t>(m.size()), r.req.data(),
                           static_cast<uint32_t>(r.req.size()));
    EXPECT_EQ(r.conv(r.req.data(), m.data(), static_cast<uint32_t>(m.size())), r.result);
    EXPECT_EQ(m, r.out);
    EXPECT_EQ(take_fallback_log(), r.log);
  }
}

TEST_F(ServiceConv, SwitchFromTheIniFile) {
  struct Row {
    const char* name;
    const char* file;  // nullptr: no file
    int on;
    const char* shown;
  };
  const Row rows[] = {
      {"1", "[FACTORY]\nFACTORY_CONVERT_MODE=1\n", 1, "1"},
      {"empty", "[FACTORY]\nFACTORY_CONVERT_MODE=\n", 1, ""},
      {"0", "[FACTORY]\nFACTORY_CONVERT_MODE=0\n", 0, "0"},
      {"10", "[FACTORY]\nFACTORY_CONVERT_MODE=10\n", 0, "10"},
      {"on", "[FACTORY]\nFACTORY_CONVERT_MODE=on\n", 0, "on"},
      {"missing file", nullptr, 0, "NON"},
      {"missing section", "[OTHER]\nFACTORY_CONVERT_MODE=1\n", 0, "NON"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::filesystem::remove(ini_);
    if (r.file) write_ini(r.file);
    EXPECT_EQ(qzExtFuncConfigFileCheck("FACTORY", "FACTORY_CONVERT_MODE"), r.on);
    const std::vector<std::string> log = {
        "# qzExtFuncConfigFileCheck Start #",
        std::string("# GetPrivateProfileString lpResultBuff [") + r.shown + "] #",
        std::string("# qzExtFuncConfigFileCheck End Return [0x000") + (r.on ? "1" : "0") + "] #"};
    EXPECT_EQ(take_log(), log);
  }
}

TEST_F(ServiceConv, SwitchIsReadOncePerProcess) {
  const bytes cmd = setting({0x1000, 0x1002, 0x0001, 0x0000}, counting(4));
  set_switch("1");
  bytes m = cmd;
  {
    ulk_bounds_scope scope(m.data(), static_cast<uint32_t>(m.size()));
    EXPECT_EQ(qzConvertCommand_TXCORE_SERVSET(m.data(), static_cast<uint32_t>(m.size())), 42);
  }
  EXPECT_EQ(g_factory_mode_read.load(), 1);
  EXPECT_EQ(take_log().size(), 3u);

  // The file changes, the answer does not; nor is the file read again, by a
  // reply either.
  write_ini("[FACTORY]\nFACTORY_CONVERT_MODE=0\n");
  m = cmd;
  bytes reply = reply_with(counting(4));
  {
    ulk_bounds_scope scope(m.data(), static_cast<uint32_t>(m.size()));
    EXPECT_EQ(qzConvertCommand_TXCORE_SERVSET(m.data(), static_cast<uint32_t>(m.size())), 42);
  }
  {
    ulk_bounds_scope scope(reply.data(), static_cast<uint32_t>(reply.size()), cmd.data(),
                           static_cast<uint32_t>(cmd.size()));
    EXPECT_EQ(qzConvertReply_TXCORE_SERVSET(cmd.data(), reply.data(), static_cast<uint32_t>(reply.size())), 22);
  }
  EXPECT_TRUE(take_log().empty());
}

TEST_F(ServiceConv, ShortReplyStillReadsTheSwitch) {
  set_switch("1");
  const bytes req = setting({0x1000, 0x0002}, counting(14));
  bytes reply = reply_with({});
  ulk_bounds_scope scope(reply.data(), static_cast<uint32_t>(reply.size()), req.data(),
                         static_cast<uint32_t>(req.size()));
  EXPECT_EQ(qzConvertReply_TXCORE_SERVSET(req.data(), reply.data(), 20), 20);
  EXPECT_EQ(g_factory_mode_read.load(), 1);
  EXPECT_EQ(g_factory_mode.load(), 1);
}

// Data that a node or a factory row describes past the end of the message end
// in the guard's fault at the message's end; what came before stays converted.
TEST_F(ServiceConv, DataPastTheEndFaultAtTheEnd) {
  bytes short_path = setting({0x1000, 0x0002}, {});
  short_path.resize(22);
  struct Row {
    const char* name;
    const char* ini;
    bytes req;    // empty: a command
    bytes in;
    size_t converted_words;  // 16-bit words converted before the fault
  };
  const Row rows[] = {
      {"tree, command", "0", {}, setting({0x1000, 0x0026}, counting(30)), 15},
      {"tree, reply", "0", setting({0x1000, 0x0026}, {}), reply_with(counting(31)), 15},
      {"factory, command", "1", {}, setting({0x1000, 0x300B, 0x0002, 0x0000}, counting(11)), 5},
      {"item path cut short", "0", {}, short_path, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    set_switch(r.ini);
    bytes m = r.in;
    const uint32_t size = static_cast<uint32_t>(m.size());
    bool faulted = false;
    try {
      ulk_bounds_scope scope(m.data(), size, r.req.empty() ? nullptr : r.req.data(),
                             static_cast<uint32_t>(r.req.size()));
      if (r.req.empty())
        qzConvertCommand_TXCORE_SERVSET(m.data(), size);
      else
        qzConvertReply_TXCORE_SERVSET(r.req.data(), m.data(), size);
    } catch (const ulk_fault& f) {
      faulted = true;
      EXPECT_EQ(f.code, ULK_ACCESS_VIOLATION);
      EXPECT_EQ(f.address, m.data() + size);
    }
    EXPECT_TRUE(faulted);
    const size_t at = r.req.empty() ? 40 : 20;
    if (r.converted_words) {
      EXPECT_EQ(m, reversed(r.in, at, 2, r.converted_words));
    }
  }
}

TEST(ServiceItemPath, MatchGivesThePositionOfTheFirstDifference) {
  const uint16_t keys[] = {0x0001, 0x0004, 0x0011, 0x0009};
  struct Row {
    uint16_t n;
    std::vector<uint16_t> path;
    int result;
  };
  const Row rows[] = {
      {0, {0x7777}, 0},
      {4, {0x0001, 0x0004, 0x0011, 0x0009}, 0},
      {4, {0x0001, 0x0004, 0x0011, 0x0009, 0x0002}, 0},
      {4, {0x0002, 0x0004, 0x0011, 0x0009}, 1},
      {4, {0x0001, 0x0004, 0x0011, 0x000A}, 4},
      {2, {0x0001, 0x0004, 0x0099}, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "n " << r.n << " row " << (&r - rows));
    bytes path(12);
    for (size_t i = 0; i < r.path.size(); ++i) put16(path, 2 * i, r.path[i]);
    ulk_bounds_scope scope(path.data(), 12);
    EXPECT_EQ(qzExtMatchItemPath(r.n, keys, path.data()), r.result);
  }
}

TEST(ServiceItemPath, FindNodeByPathAndLength) {
  struct Row {
    const char* name;
    std::vector<uint16_t> path;
    uint16_t len;
    bool found;
    uint16_t id;
  };
  const Row rows[] = {
      {"root", {0x1000}, 2, true, 0x1000},
      {"child", {0x1000, 0x0002}, 4, true, 0x0002},
      {"leaf", {0x1000, 0x0002, 0x000B}, 6, true, 0x000B},
      {"deep leaf", {0x0007, 0x000D, 0x0006, 0x0004}, 8, true, 0x0004},
      {"length 0", {0x1000}, 0, false, 0},
      {"odd length", {0x1000, 0x0002}, 3, false, 0},
      {"unknown id", {0x1000, 0x0004}, 4, false, 0},
      {"past a leaf", {0x1000, 0x0002, 0x000B, 0x0001}, 8, false, 0},
      {"shorter length stops early", {0x1000, 0x0002, 0x7777}, 4, true, 0x0002},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    bytes path(12);
    for (size_t i = 0; i < r.path.size(); ++i) put16(path, 2 * i, r.path[i]);
    ulk_bounds_scope scope(path.data(), 12);
    const item_tree_node* n = qzUblFindServiceNode(path.data(), r.len, service_item_tree);
    ASSERT_EQ(n != nullptr, r.found);
    if (n) {
      EXPECT_EQ(n->id, r.id);
    }
  }
}

// The walk over each root converts exactly the bytes the root describes, all
// within a buffer of that size.
TEST(ServiceItemPath, EachRootConvertsItsBytes) {
  const std::pair<uint16_t, int> roots[] = {{0x0001, 10630}, {0x0002, 34}, {0x0004, 6},
                                            {0x0008, 10},    {0x0007, 2496}, {0x1000, 208}};
  for (const auto& [id, size] : roots) {
    SCOPED_TRACE(id);
    const item_tree_node* root = service_item_tree;
    while (root->id != id) ++root;
    bytes data(static_cast<size_t>(size));
    ulk_bounds_scope scope(data.data(), static_cast<uint32_t>(data.size()));
    EXPECT_EQ(qzUblConvertEndian4Service(data.data(), root), size);
  }
  EXPECT_EQ(qzUblConvertEndian4Service(nullptr, service_item_tree), 0);
}

}  // namespace
