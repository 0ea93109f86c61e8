// The catalogue: its figures, lookup by group and command, and the
// converters its rows carry, tried on messages of the rows' layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "catalogue/ulk_catalogue.h"
#include "ulk_bounds.h"
#include "ulk_driver.h"

namespace {

using bytes = std::vector<uint8_t>;

TEST(Catalogue, Figures) {
  size_t groups = 0, empty = 0, rows = 0, max_rows = 0;
  std::set<uint32_t> group_ids;
  std::multiset<std::string> names;
  for (const qz_func_desc* const* g = g_func_table; *g; ++g) {
    SCOPED_TRACE((*g)->name);
    ++groups;
    EXPECT_TRUE(group_ids.insert((*g)->funcID).second);
    EXPECT_LE((*g)->funcID, 0xFFFFu);
    std::set<uint32_t> ids;
    size_t n = 0;
    for (const qz_cmd_desc* c = (*g)->commands; c->cmdID != QZ_CMD_END_ID; ++c, ++n) {
      SCOPED_TRACE(c->name);
      EXPECT_TRUE(ids.insert(c->cmdID).second);
      EXPECT_LE(c->cmdID, 0xFFFFu);
      names.insert(c->name);
      std::string name = c->name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, "_MAX") == 0) {
        ++max_rows;
        // An ordinary row that lookup finds, not an end marker.
        EXPECT_EQ(find_command_desc((*g)->funcID, c->cmdID), c);
        if (name != "QZ_TXMORAV_MAX") {
          EXPECT_EQ(c->send_conv, nullptr);
          EXPECT_EQ(c->recv_conv, nullptr);
        }
      }
    }
    EXPECT_EQ((*g)->commands[n].name, nullptr);
    EXPECT_EQ((*g)->commands[n].send_conv, nullptr);
    rows += n;
    empty += n == 0;
  }
  EXPECT_EQ(groups, 49u);
  EXPECT_EQ(empty, 18u);
  EXPECT_EQ(rows, 266u);
  EXPECT_EQ(max_rows, 27u);
  EXPECT_EQ(std::string(g_func_table[0]->name), "QZ_FUNC_CORE");
  EXPECT_EQ(std::string(g_func_table[48]->name), "QZ_FUNC_ID_MAX");
  EXPECT_EQ(g_func_table[48]->funcID, 0xF001u);

  // Only QZ_TXBOX_SEND names two rows, in two groups, with the same converters.
  for (const std::string& n : names) {
    if (n != "QZ_TXBOX_SEND") {
      EXPECT_EQ(names.count(n), 1u) << n;
    }
  }
  EXPECT_EQ(names.count("QZ_TXBOX_SEND"), 2u);
  const qz_cmd_desc* boxs = find_command_desc(0x0161, 0x0003);
  const qz_cmd_desc* box = find_command_desc(0x0163, 0x0003);
  ASSERT_TRUE(boxs && box);
  EXPECT_STREQ(boxs->name, "QZ_TXBOX_SEND");
  EXPECT_STREQ(box->name, "QZ_TXBOX_SEND");
  EXPECT_EQ(boxs->send_conv, box->send_conv);
  EXPECT_EQ(boxs->recv_conv, box->recv_conv);
}

TEST(Catalogue, LookupIsByGroupThenCommand) {
  struct row {
    uint32_t func, cmd;
    const char* want;  // null: no row
  };
  const row rows[] = {
      {0x0100, 0x0100, "QZ_TXCORE_STOP"},
      {0x0111, 0x0100, "QZ_TXCP_STOP"},
      {0x0100, 0x1000, "QZ_RXCORE_STSREP"},
      {0x01A0, 0x0000, "QZ_TXMORAV_MAX"},
      {0x0100, 0x0004, nullptr},
      {0x0100, 0xFFFF, nullptr},
      {0x0125, 0x0000, nullptr},  // an empty group
      {0x0999, 0x0001, nullptr},  // no such group
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.func << "/" << r.cmd);
    const qz_cmd_desc* c = find_command_desc(r.func, r.cmd);
    if (!r.want) {
      EXPECT_EQ(c, nullptr);
      continue;
    }
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->name, r.want);
  }
  EXPECT_EQ(find_func_desc(0x0999), nullptr);
  EXPECT_STREQ(find_func_desc(0x0111)->name, "QZ_FUNC_CP");
}

// Messages are given as bytes; "W" fields below are big-endian (wire), "H"
// fields little-endian (host).
struct msg_builder {
  bytes b;
  explicit msg_builder(size_t n) : b(n, 0) {}
  msg_builder& h16(size_t at, uint16_t v) { memcpy(&b[at], &v, 2); return *this; }
  msg_builder& h32(size_t at, uint32_t v) { memcpy(&b[at], &v, 4); return *this; }
  msg_builder& w16(size_t at, uint16_t v) { b[at] = uint8_t(v >> 8); b[at + 1] = uint8_t(v); return *this; }
  msg_builder& w32(size_t at, uint32_t v) { w16(at, uint16_t(v >> 16)); return w16(at + 2, uint16_t(v)); }
  msg_builder& fill(size_t from, size_t to, uint8_t first) {
    for (size_t i = from; i < to; ++i) b[i] = uint8_t(first + i - from);
    return *this;
  }
};

// A host header {func, cmd, 0x0060, 0, 0, length} and its wire form.
msg_builder host_header(size_t n, uint16_t func, uint16_t cmd) {
  msg_builder m(n);
  m.h16(0, func).h16(2, cmd).h16(4, 0x0060).h32(12, uint32_t(n - 16));
  return m;
}
msg_builder wire_header(size_t n, uint16_t func, uint16_t cmd) {
  msg_builder m(n);
  m.w16(0, func).w16(2, cmd).w16(4, 0x0060).w32(12, uint32_t(n - 16));
  return m;
}

struct conv_case {
  const char* name;
  uint16_t func, cmd;
  bool reply;
  bytes in;    // as the converter gets it
  bytes out;   // as it leaves it
  int result;
};

std::vector<conv_case> conversion_cases() {
  std::vector<conv_case> cs;
  // Header alone on a command; the body stays.
  cs.push_back({"H", 0x0100, 0x0001, false, host_header(20, 0x0100, 0x0001).fill(16, 20, 1).b,
                wire_header(20, 0x0100, 0x0001).fill(16, 20, 1).b, 16});
  cs.push_back({"RS", 0x0100, 0x0001, true,
                wire_header(28, 0x0100, 0x1100).w32(16, 5).w32(20, 6).w16(24, 0x0001).b,
                host_header(28, 0x0100, 0x1100).h32(16, 5).h32(20, 6).h16(24, 0x0001).b, 28});
  {
    bytes in = wire_header(20, 0x0100, 0x1100).w32(16, 7).b;
    cs.push_back({"0 leaves even the header", 0x0100, 0x00EF, true, in, in, 0});
  }
  cs.push_back({"H+u16 pair", 0x0100, 0x0300, false, host_header(20, 0x0100, 0x0300).h16(16, 1).h16(18, 2).b,
                wire_header(20, 0x0100, 0x0300).w16(16, 1).w16(18, 2).b, 20});
  cs.push_back({"H+u16 pair reply", 0x0100, 0x0201, true, wire_header(20, 0x0100, 0x1100).w16(16, 0xFFF0).w16(18, 3).b,
                host_header(20, 0x0100, 0x1100).h16(16, 0xFFF0).h16(18, 3).b, 20});
  {
    msg_builder in = host_header(36, 0x0100, 0xC0F0).h16(16, 0xFFFD).h16(18, 4).h16(20, 0x1000).h16(22, 2).h16(32, 9);
    msg_builder out = wire_header(36, 0x0100, 0xC0F0).w16(16, 0xFFFD).w16(18, 4).w16(20, 0x1000).w16(22, 2).h16(32, 9);
    cs.push_back({"H+item head, tail left", 0x0100, 0xC0F0, false, in.b, out.b, 32});
  }
  // READSTS command: the count at 20 is read before it is reversed.
  for (uint16_t n : {0, 1, 5}) {
    size_t size = 22 + n;
    msg_builder in = host_header(size, 0x0100, 0x02F7).h32(16, 0x01020304).h16(20, n);
    msg_builder out = wire_header(size, 0x0100, 0x02F7).w32(16, 0x01020304).w16(20, n);
    for (size_t i = 22; i + 1 < size; i += 2) {
      in.h16(i, uint16_t(0x1100 + i));
      out.w16(i, uint16_t(0x1100 + i));
    }
    if (n % 2) in.b[size - 1] = out.b[size - 1] = 0x77;
    cs.push_back({n == 0 ? "READSTS 0" : n == 1 ? "READSTS 1" : "READSTS 5", 0x0100, 0x02F7, false, in.b, out.b,
                  22 + 2 * (n / 2)});
  }
  // GETPREVIMG reply: the image byte count at 36, read once reversed.
  for (uint32_t n : {0u, 100u}) {
    msg_builder in = wire_header(40 + n, 0x0100, 0x1100).w32(16, 1).w32(28, 2).w32(32, 3).w32(36, n).fill(40, 40 + n, 9);
    msg_builder out = host_header(40 + n, 0x0100, 0x1100).h32(16, 1).h32(28, 2).h32(32, 3).h32(36, n).fill(40, 40 + n, 9);
    cs.push_back({n ? "GETPREVIMG 100" : "GETPREVIMG 0", 0x0100, 0xC001, true, in.b, out.b, int(40 + n)});
  }
  {
    // A count below what the reply holds: the bytes after the image count too little.
    msg_builder in = wire_header(48, 0x0100, 0x1100).w32(16, 1).w32(28, 2).w32(32, 3).w32(36, 3).fill(40, 48, 9);
    msg_builder out = host_header(48, 0x0100, 0x1100).h32(16, 1).h32(28, 2).h32(32, 3).h32(36, 3).fill(40, 48, 9);
    cs.push_back({"GETPREVIMG 3 of 8 bytes", 0x0100, 0xC001, true, in.b, out.b, 43});
  }
  // STORRESTA and UD_STOP replies: unaligned u32 at 30 and 34.
  for (uint16_t cmd : {0x0001, 0x0102}) {
    msg_builder in = wire_header(38, 0x0140, 0x1100).w32(16, 1).w16(28, 0xABCD).w32(30, 0x11223344).w32(34, 0x55667788);
    msg_builder out = host_header(38, 0x0140, 0x1100).h32(16, 1).h16(28, 0xABCD).h32(30, 0x11223344).h32(34, 0x55667788);
    cs.push_back({cmd == 1 ? "STORRESTA" : "UD_STOP", 0x0140, cmd, true, in.b, out.b, 38});
  }
  // File-download replies, by their own cmdID after the header's conversion.
  for (uint16_t request : {0x0000, 0x0100, 0x0201, 0x0500}) {
    msg_builder in = wire_header(28, 0x0181, 0x1100).w32(16, 1).w32(20, 2).w16(24, 3);
    msg_builder out = host_header(28, 0x0181, 0x1100).h32(16, 1).h32(20, 2).h16(24, 3);
    cs.push_back({"FDLOAD 0x1100", 0x0181, request, true, in.b, out.b, 28});
  }
  cs.push_back({"FDLOAD 0x1101", 0x0181, 0x0000, true, wire_header(20, 0x0181, 0x1101).w16(16, 1).w16(18, 2).b,
                host_header(20, 0x0181, 0x1101).h16(16, 1).h16(18, 2).b, 20});
  cs.push_back({"FDLOAD 0x1102", 0x0181, 0x0100, true, wire_header(20, 0x0181, 0x1102).w16(16, 1).w16(18, 2).b,
                host_header(20, 0x0181, 0x1102).w16(16, 1).w16(18, 2).b, 16});
  // Directory-search replies: the status at 32, bytes 16 to 31 left alone.
  for (uint16_t cmd : {0x0001, 0x0101, 0x0102}) {
    msg_builder in = wire_header(44, 0x0147, 0x1100).fill(16, 32, 0x40).w32(32, 1).w32(36, 2).w16(40, cmd);
    msg_builder out = host_header(44, 0x0147, 0x1100).fill(16, 32, 0x40).h32(32, 1).h32(36, 2).h16(40, cmd);
    cs.push_back({"LDAP", 0x0147, cmd, true, in.b, out.b, 28});
  }
  return cs;
}

TEST(Catalogue, RowConvertersConvertTheirLayouts) {
  for (const conv_case& c : conversion_cases()) {
    SCOPED_TRACE(testing::Message() << c.name << " " << std::hex << c.func << "/" << c.cmd);
    const qz_cmd_desc* row = find_command_desc(c.func, c.cmd);
    ASSERT_NE(row, nullptr);
    bytes msg = c.in;
    uint32_t size = uint32_t(msg.size());
    bytes request = host_header(16, c.func, c.cmd).b;
    ulk_bounds_scope scope(msg.data(), size, request.data(), 16);
    if (c.reply) {
      ASSERT_NE(row->recv_conv, nullptr);
      EXPECT_EQ(row->recv_conv(request.data(), msg.data(), size), c.result);
    } else {
      ASSERT_NE(row->send_conv, nullptr);
      EXPECT_EQ(row->send_conv(msg.data(), size), c.result);
    }
    EXPECT_EQ(msg, c.out);
  }
}

// A count that reaches past the message ends in a fault, not in a write
// outside it.
TEST(Catalogue, CountsBeyondTheMessageFault) {
  bytes buf = host_header(26, 0x0100, 0x02F7).h16(20, 40).b;  // 40 bytes of entries announced, 4 present
  buf.resize(40, 0xEE);
  const qz_cmd_desc* row = find_command_desc(0x0100, 0x02F7);
  ulk_bounds_scope scope(buf.data(), 26);
  try {
    row->send_conv(buf.data(), 26);
    ADD_FAILURE() << "no fault";
  } catch (const ulk_fault& f) {
    EXPECT_EQ(f.address, buf.data() + 26);
  }
  EXPECT_EQ(bytes(buf.begin() + 26, buf.end()), bytes(14, 0xEE));
}

// A GETPREVIMG reply whose image byte count reaches past the reply faults at
// the reply's end, however large the count (no sum that wraps to -1 or to
// another negative number passes for a result).
TEST(Catalogue, ImageCountBeyondTheReplyFaultsAtItsEnd) {
  const struct {
    const char* name;
    uint32_t size;  // of the reply
    uint32_t n;     // image bytes it announces
  } rows[] = {
      {"one byte more than it holds", 50, 11},
      {"a sum that wraps negative", 40, 0x7FFFFFD8},
      {"a sum that wraps to -1", 40, 0xFFFFFFD7},
      {"the largest count", 60, 0xFFFFFFFF},
  };
  const qz_cmd_desc* row = find_command_desc(0x0100, 0xC001);
  ASSERT_NE(row, nullptr);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    bytes reply = wire_header(r.size, 0x0100, 0x1100).w32(16, 1).w32(28, 2).w32(32, 3).w32(36, r.n).b;
    bytes request = host_header(16, 0x0100, 0xC001).b;
    ulk_bounds_scope scope(reply.data(), r.size, request.data(), 16);
    try {
      const int result = row->recv_conv(request.data(), reply.data(), r.size);
      ADD_FAILURE() << "no fault; result " << result;
    } catch (const ulk_fault& f) {
      EXPECT_EQ(f.code, ULK_ACCESS_VIOLATION);
      EXPECT_EQ(f.address, reply.data() + r.size);
    }
  }
}

}  // namespace
