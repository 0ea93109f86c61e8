// The conversion drivers over a catalogue of test converters: the gate, the
// widening of old setting commands, replies converted by their request's
// row, and the guard's report when a converter runs out of its message.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "uiu_plugin.h"
#include "ulk_driver.h"
#include "ulk_log_capture.h"
#include "ulk_swap.h"

namespace {

using bytes = std::vector<uint8_t>;

struct Seen {
  int calls = 0;
  uint32_t size = 0;
  bytes at40;  // what the send converter found from offset 40
};
Seen g_seen;

int record_send(uint8_t* msg, uint32_t size) {
  ++g_seen.calls;
  g_seen.size = size;
  if (size > 40) g_seen.at40.assign(msg + 40, msg + size);
  return 7;
}

int record_recv(const uint8_t*, uint8_t*, uint32_t size) {
  ++g_seen.calls;
  g_seen.size = size;
  return 7;
}

// Reverses u32 fields from byte 16 on, 64 of them, whatever the size.
int overrun_send(uint8_t* msg, uint32_t) { return swap_array(msg + 16, 4, 64); }
int overrun_recv(const uint8_t*, uint8_t* reply, uint32_t) { return swap_array(reply + 16, 4, 64); }

constexpr qz_cmd_desc core_rows[] = {
    {"QZ_TXCORE_PRTONLINE", 0x0001, record_send, record_recv},
    {"QZ_TXCORE_SERVINQ", 0x02F1, record_send, record_recv},
    {"QZ_TXCORE_SERVSET", 0x03F1, record_send, record_recv},
    QZ_CMD_END,
};
constexpr qz_cmd_desc faulty_rows[] = {
    {"TEST_OVERRUN", 0x03F1, overrun_send, overrun_recv},
    QZ_CMD_END,
};
constexpr qz_func_desc core_group = {"QZ_FUNC_CORE", 0x0100, core_rows};
constexpr qz_func_desc faulty_group = {"TEST_FUNC", 0x0777, faulty_rows};
constexpr const qz_func_desc* test_catalogue[] = {&core_group, &faulty_group, nullptr};

// A command of size bytes with the item class at 20; body bytes count up.
bytes command(uint16_t func, uint16_t cmd, uint32_t size, uint16_t item_class = 0x1000) {
  bytes m(size + ULK_WIDEN_SIZE, 0xEE);  // the spare bytes behind it
  for (size_t i = 16; i + ULK_WIDEN_SIZE < m.size(); ++i) m[i] = static_cast<uint8_t>(i);
  qz_msg_header h{func, cmd, 0x0060, 0, 0, size - 16};
  memcpy(m.data(), &h, sizeof h);
  if (size >= 22) memcpy(m.data() + 20, &item_class, 2);
  return m;
}

std::string addr(const void* p) {
  char s[16];
  snprintf(s, sizeof s, "0x%08X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)));
  return s;
}

// The dump lines of n bytes at p, as the log holds them.
std::vector<std::string> dump_lines(const uint8_t* p, uint32_t n) {
  std::vector<std::string> out;
  for (uint32_t at = 0; at < n; at += 16) {
    std::string line = addr(p + at) + " : ";
    for (uint32_t i = at; i < n && i < at + 16; ++i) {
      char b[4];
      snprintf(b, sizeof b, "%02x ", p[i]);
      line += b;
    }
    out.push_back(line);
  }
  return out;
}

class Drivers : public ::testing::Test {
 protected:
  void SetUp() override { g_seen = Seen{}; }
  LogCapture log;
};

TEST_F(Drivers, GateAdmitsOnlyServiceMessagesOfItemClass1000) {
  struct row {
    const char* name;
    uint16_t func, cmd, item_class;
    bool runs;
  };
  const row rows[] = {
      {"service setting, class 0x1000", 0x0100, 0x03F1, 0x1000, true},
      {"service setting, class 0x0001", 0x0100, 0x03F1, 0x0001, false},
      {"service inquiry, class 0x1000", 0x0100, 0x02F1, 0x1000, true},
      {"service inquiry, class 0x0001", 0x0100, 0x02F1, 0x0001, false},
      {"online command", 0x0100, 0x0001, 0x1000, false},
      {"uncatalogued group", 0x0999, 0x03F1, 0x1000, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    g_seen = Seen{};
    bytes cmd = command(r.func, r.cmd, 48, r.item_class);
    bytes sent = cmd;
    EXPECT_EQ(send_msg_convert_in(test_catalogue, cmd.data(), 48, nullptr), 0);
    EXPECT_EQ(g_seen.calls, r.runs ? 1 : 0);
    EXPECT_EQ(cmd, sent);

    g_seen = Seen{};
    bytes reply = command(r.func, 0x1100, 32);
    EXPECT_EQ(recv_msg_convert_in(test_catalogue, reply.data(), sent.data(), 32), r.runs ? 7 : 0);
    EXPECT_EQ(g_seen.calls, r.runs ? 1 : 0);
  }
  EXPECT_EQ(log.raw(), "");
}

TEST_F(Drivers, OldSettingCommandsAreWidened) {
  struct row {
    const char* name;
    uint16_t cmd;
    uint32_t size;
    uint32_t extra;  // body length = data length + extra
    int32_t result;
  };
  const row rows[] = {
      {"old user setting", 0x03F0, 42, 20, 1},
      {"old service setting of class 0x0001", 0x03F1, 42, 20, 1},
      {"new layout", 0x03F0, 46, 24, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    bytes cmd = command(0x0100, r.cmd, r.size, 0x0001);
    uint16_t data_length = 6;
    uint32_t length = data_length + r.extra;
    memcpy(cmd.data() + 34, &data_length, 2);
    memcpy(cmd.data() + 12, &length, 4);
    bytes sent = cmd;
    uint32_t after = 0;
    EXPECT_EQ(send_msg_convert(cmd.data(), r.size, &after), r.result);
    if (r.result == 0) {
      EXPECT_EQ(cmd, sent);
      EXPECT_EQ(after, r.size);
      continue;
    }
    EXPECT_EQ(after, 46u);
    uint32_t widened;
    memcpy(&widened, cmd.data() + 12, 4);
    EXPECT_EQ(widened, 30u);
    EXPECT_EQ(bytes(cmd.begin(), cmd.begin() + 12), bytes(sent.begin(), sent.begin() + 12));
    EXPECT_EQ(bytes(cmd.begin() + 16, cmd.begin() + 36), bytes(sent.begin() + 16, sent.begin() + 36));
    EXPECT_EQ(bytes(cmd.begin() + 36, cmd.begin() + 40), bytes(4, 0));
    EXPECT_EQ(bytes(cmd.begin() + 40, cmd.begin() + 46), bytes(sent.begin() + 36, sent.begin() + 42));
  }
  const std::string seems = "It seems Old SET command was arrived";
  const std::string sizes = "[USERSET/SERVSET] len = 36 total = 1a data len = 6";
  std::vector<std::string> want = {seems, sizes, seems, sizes};
  EXPECT_EQ(log.lines(), want);
}

TEST_F(Drivers, ShortOrUncataloguedSettingIsWidenedOnlyWhenItHoldsTheDataHead) {
  bytes shortcmd = command(0x0100, 0x03F0, 34);
  uint32_t length = 18 + 20;  // data length at 34 would be 18: outside a 34-byte command
  memcpy(shortcmd.data() + 12, &length, 4);
  bytes sent = shortcmd;
  EXPECT_EQ(send_msg_convert(shortcmd.data(), 34), 0);
  EXPECT_EQ(shortcmd, sent);

  bytes foreign = command(0x0999, 0x03F1, 42, 0x0001);
  uint16_t data_length = 6;
  length = 26;
  memcpy(foreign.data() + 34, &data_length, 2);
  memcpy(foreign.data() + 12, &length, 4);
  EXPECT_EQ(send_msg_convert(foreign.data(), 42), 1);
}

TEST_F(Drivers, OldServiceSettingIsWidenedBeforeItIsConverted) {
  bytes cmd = command(0x0100, 0x03F1, 42, 0x1000);
  uint16_t data_length = 6;
  uint32_t length = 26;
  memcpy(cmd.data() + 34, &data_length, 2);
  memcpy(cmd.data() + 12, &length, 4);
  bytes data(cmd.begin() + 36, cmd.begin() + 42);
  EXPECT_EQ(send_msg_convert_in(test_catalogue, cmd.data(), 42, nullptr), 1);
  EXPECT_EQ(g_seen.calls, 1);
  EXPECT_EQ(g_seen.size, 46u);
  EXPECT_EQ(g_seen.at40, data);
}

TEST_F(Drivers, ReplyIsConvertedByItsRequestsRow) {
  bytes request = command(0x0100, 0x03F1, 40, 0x1000);
  // The reply's own header names a command of another group.
  bytes reply = command(0x0777, 0x0001, 24);
  EXPECT_EQ(recv_msg_convert_in(test_catalogue, reply.data(), request.data(), 24), 7);
  EXPECT_EQ(g_seen.size, 24u);
}

TEST_F(Drivers, CommandThatRunsOutFaultsAndIsDumped) {
  bytes cmd = command(0x0777, 0x03F1, 36, 0x1000);
  bytes sent = cmd;
  uint32_t after = 0;
  EXPECT_EQ(send_msg_convert_in(test_catalogue, cmd.data(), 36, &after), -1);
  EXPECT_EQ(after, 36u);
  // Converted up to the end; the spare bytes behind were not touched.
  for (uint32_t i = 16; i < 36; i += 4) {
    EXPECT_EQ(cmd[i], sent[i + 3]) << i;
  }
  EXPECT_EQ(bytes(cmd.begin() + 36, cmd.end()), bytes(4, 0xEE));

  std::vector<std::string> want = {":send msg convert error at TEST_FUNC/TEST_OVERRUN(" + addr(cmd.data() + 36) + ")",
                                   "exception code : 0xc0000005", "send message : "};
  for (const std::string& l : dump_lines(cmd.data(), 36)) want.push_back(l);
  EXPECT_EQ(log.lines(), want);
  EXPECT_EQ(want.size(), 6u);  // 36 bytes: lines of 16, 16 and 4
}

TEST_F(Drivers, ReplyThatRunsOutDumpsRequestAndReplyAsArrived) {
  bytes request = command(0x0777, 0x03F1, 24, 0x1000);
  bytes reply = command(0x0777, 0x1100, 20);
  bytes arrived = reply;
  EXPECT_EQ(recv_msg_convert_in(test_catalogue, reply.data(), request.data(), 20), -1);
  EXPECT_EQ(bytes(reply.begin() + 16, reply.begin() + 20), bytes({19, 18, 17, 16}));
  EXPECT_EQ(bytes(reply.begin() + 20, reply.end()), bytes(4, 0xEE));

  std::vector<std::string> want = {":recv msg convert error at TEST_FUNC/TEST_OVERRUN(" + addr(reply.data() + 20) + ")",
                                   "exception code : 0xc0000005", "send message : "};
  for (const std::string& l : dump_lines(request.data(), 24)) want.push_back(l);
  want.push_back("recv message : ");
  for (const std::string& l : dump_lines(arrived.data(), 20)) {
    // The dump shows the copy taken before the conversion, at its own address.
    want.push_back(l.substr(10));
  }
  std::vector<std::string> got = log.lines();
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    if (i >= 6 && i < 8) {
      EXPECT_EQ(got[i].substr(10), want[i]);
    } else {
      EXPECT_EQ(got[i], want[i]);
    }
  }
}

TEST_F(Drivers, UncataloguedFaultIsReportedByIds) {
  // The gate reads the item class at 20 of a request that reaches 18 bytes.
  bytes request = command(0x0999, 0x03F1, 18);
  bytes reply = command(0x0999, 0x1100, 16);
  EXPECT_EQ(recv_msg_convert(reply.data(), request.data(), 16), -1);
  std::vector<std::string> got = log.lines();
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[0], ":recv msg convert error at 0x0999/0x03f1(" + addr(request.data() + 20) + ")");
  EXPECT_EQ(got[1], "exception code : 0xc0000005");
}

TEST_F(Drivers, HexDumpLines) {
  uint8_t data[20];
  for (int i = 0; i < 20; ++i) data[i] = static_cast<uint8_t>(0xA0 + i);
  hex_dump(data, 0);
  EXPECT_EQ(log.raw(), "");
  hex_dump(data, 20);
  std::vector<std::string> want = {addr(data) + " : a0 a1 a2 a3 a4 a5 a6 a7 a8 a9 aa ab ac ad ae af ",
                                   addr(data + 16) + " : b0 b1 b2 b3 "};
  EXPECT_EQ(log.lines(), want);
}

}  // namespace
