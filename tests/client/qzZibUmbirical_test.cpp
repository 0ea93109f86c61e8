#include "qzZibUmbirical.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "qzZibDriverMsgMem.h"
#include "qz_channel_fixture.h"

namespace {

using Frames = qztest::ChannelFixture;

std::string be32(uint32_t v) {
  return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string header(uint8_t kind, uint8_t type, uint32_t length) {
  return std::string{'\0', char(kind), char(type), '\1'} + be32(length);
}

// A reply carrying body, as the command channel's reader takes it.
std::string reply_with(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A status stream chunk carrying body.
std::string chunk_with(const std::string& body) {
  char size[16];
  snprintf(size, sizeof size, "%zx\r\n", body.size());
  return size + body + "\r\n";
}

TEST_F(Frames, KindCodes) {
  qzZibChannel ch{};
  for (auto [kind, code] : {std::pair{QZ_ZIB_KIND_STATUS, 8}, {QZ_ZIB_KIND_COMMAND, 6}, {QZ_ZIB_KIND_FREE, -1}}) {
    ch.kind = kind;
    EXPECT_EQ(qzZibUmbiricalKindCode(&ch), code) << "kind " << kind;
  }
}

TEST_F(Frames, Replies) {
  const std::string msg20(20, 'm');
  struct Row {
    const char* name;
    std::string body;
    int32_t result;
    std::string payload;
  } rows[] = {
      {"payload", header(6, 0xFE, 20) + msg20, 20, msg20},
      {"first word not examined", header(0x77, 0x11, 3) + "abc", 3, "abc"},
      {"length word 0", header(6, 0xFE, 0), 0, ""},
      {"bytes beyond the length word", header(6, 0xFE, 2) + "abcd", 2, "ab"},
      {"length word beyond the body", header(6, 0xFE, 21) + msg20, -1, ""},
      {"length word far beyond the body", header(6, 0xFE, 0xFFFFFFFF) + "ab", -1, ""},
      {"shorter than a header", std::string("\0\6\xFE\1\0", 5), -1, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    peer.script(qztest::PeerScript().send(reply_with(r.body)));
    qzZibChannel* ch = open(QZ_ZIB_KIND_COMMAND);
    ASSERT_NE(ch, nullptr);
    void* payload = &payload;
    uint32_t length = 99;
    int err = 0;
    EXPECT_EQ(qzZibUmbiricalRecvReply(ch, &payload, &length, &err), r.result);
    if (r.result < 0) {
      EXPECT_EQ(payload, nullptr);
      EXPECT_EQ(length, 0u);
    } else {
      ASSERT_NE(payload, nullptr);
      EXPECT_EQ(length, static_cast<uint32_t>(r.result));
      EXPECT_EQ(std::string(static_cast<char*>(payload), length), r.payload);
    }
    qzZibMsgFree(payload == &payload ? nullptr : payload);
    qzZibCloseSocket(ch, nullptr);
  }
}

TEST_F(Frames, ReplyFailures) {
  // No body: the reply reader failed.
  peer.script(qztest::PeerScript().send("HTTP/1.1 200 OK\r\nServer: z\r\n\r\n"));
  qzZibChannel* ch = open(QZ_ZIB_KIND_COMMAND);
  ASSERT_NE(ch, nullptr);
  void* payload = &payload;
  uint32_t length = 99;
  int err = 0;
  EXPECT_EQ(qzZibUmbiricalRecvReply(ch, &payload, &length, &err), -1);
  EXPECT_EQ(payload, nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(qzZibUmbiricalRecvReply(ch, nullptr, &length, &err), -1);
}

// Every allocation that fails is logged with its own source line and gives
// no payload; the reply still reports its length. The frame is a heap block;
// the payload is the only message memory (the body is a heap block too).
TEST_F(Frames, AllocationFailures) {
  enum Op { Send, Reply, Status };
  struct Row {
    const char* name;
    Op op;
    pl_call call;  // the first call of this kind fails
    unsigned line;
    int32_t result;
    uint32_t length;  // 99: left alone
  } rows[] = {
      {"data frame", Send, PL_CALL_HEAP, 54, 0, 99},
      {"reply payload", Reply, PL_CALL_MMAP, 84, 3, 3},
      {"status payload", Status, PL_CALL_MMAP, 145, 1, 99},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    qztest::LibLog lines;
    const size_t conn = peer.connections();
    qztest::PeerScript script;  // the data frame's peer stays silent
    if (r.op == Reply) script.send(reply_with(header(6, 0xFE, 3) + "abc"));
    if (r.op == Status) script.send(chunk_with(header(8, 0xFE, 0) + "abc"));
    peer.script(script);
    qzZibChannel* ch = open(r.op == Status ? QZ_ZIB_KIND_STATUS : QZ_ZIB_KIND_COMMAND, 5000);
    ASSERT_NE(ch, nullptr);
    void* payload = &payload;
    uint32_t length = 99;
    int err = 0;
    pl_fault_inject(r.call, 1, ENOMEM);
    int32_t got = 0;
    switch (r.op) {
      case Send:
        got = static_cast<int32_t>(qzZibUmbiricalSend(ch, "abc", 3, &err));
        payload = nullptr;
        break;
      case Reply:
        got = qzZibUmbiricalRecvReply(ch, &payload, &length, &err);
        break;
      case Status:
        got = qzZibUmbiricalRecvStatus(ch, &payload, &length, &err, nullptr);
        break;
    }
    pl_fault_clear();
    EXPECT_EQ(got, r.result);
    EXPECT_EQ(payload, nullptr);
    EXPECT_EQ(length, r.length);
    EXPECT_EQ(lines.count("Memory Allocation failed.src\\qzZibUmbirical:" + std::to_string(r.line) + "\n"), 1u);
    EXPECT_EQ(peer.received(conn), "");
    qzZibCloseSocket(ch, nullptr);
  }
}

TEST_F(Frames, StatusBodies) {
  const std::string msg30(30, 's');
  constexpr uint32_t kDefault = 0xDEFA;
  struct Row {
    const char* name;
    std::string body;
    bool has_payload;
    std::string payload;
    uint32_t sequence;
  } rows[] = {
      {"sequence block then payload", header(8, 0x3D, 0) + be32(0xFE) + be32(4711) + msg30, true, msg30, 4711},
      {"skipped block of 2 words", header(8, 0x3C, 0) + be32(0x02FE) + be32(0) + be32(1) + be32(2) + msg30, true,
       msg30, kDefault},
      {"skip, sequence, old payload type",
       header(8, 0x3C, 0) + be32(0x013D) + be32(0) + be32(9) + be32(0x00) + be32(7) + "x", true, "x", 7},
      {"negotiation type", header(8, 0x64, 0) + msg30, false, "", kDefault},
      {"header only", header(8, 0xFE, 0), false, "", kDefault},
      {"blocks end with the body", header(8, 0x3D, 0) + be32(0xFE) + be32(5), false, "", 5},
      {"sequence names another type", header(8, 0x3D, 0) + be32(0x70) + be32(6) + msg30, false, "", 6},
      {"shorter than a header", std::string("\0\x08\xFE", 3), false, "", kDefault},
      {"sequence block cut short", header(8, 0x3D, 0) + be32(0xFE), false, "", kDefault},
      {"skipped block longer than the rest", header(8, 0x3C, 0) + be32(0x03FE) + be32(0) + be32(1), false, "",
       kDefault},
      {"skipped block of 255 words", header(8, 0x3C, 0) + be32(0xFFFE) + be32(0), false, "", kDefault},
  };
  std::string stream;
  for (const Row& r : rows) stream += chunk_with(r.body);
  peer.script(qztest::PeerScript().send(stream));
  qzZibChannel* ch = open(QZ_ZIB_KIND_STATUS);
  ASSERT_NE(ch, nullptr);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    void* payload = &payload;
    uint32_t length = 99;
    uint32_t sequence = kDefault;
    int err = 0;
    ASSERT_EQ(qzZibUmbiricalRecvStatus(ch, &payload, &length, &err, &sequence), 1);
    EXPECT_EQ(sequence, r.sequence);
    if (r.has_payload) {
      ASSERT_NE(payload, nullptr);
      EXPECT_EQ(std::string(static_cast<char*>(payload), length), r.payload);
      qzZibMsgFree(payload);
    } else {
      EXPECT_EQ(payload, nullptr);
      EXPECT_EQ(length, 99u);
    }
  }
  // The stream's end: no body.
  peer.script(qztest::PeerScript().send(chunk_with(header(8, 0x3D, 0) + be32(0xFE) + be32(1) + "p") + "0\r\n\r\n"));
  ch = open(QZ_ZIB_KIND_STATUS);
  ASSERT_NE(ch, nullptr);
  void* payload = nullptr;
  uint32_t length = 0;
  int err = 0;
  EXPECT_EQ(qzZibUmbiricalRecvStatus(ch, &payload, &length, &err, nullptr), 1);  // no sequence output
  EXPECT_EQ(std::string(static_cast<char*>(payload), length), "p");
  qzZibMsgFree(payload);
  EXPECT_EQ(qzZibUmbiricalRecvStatus(ch, &payload, &length, &err, nullptr), 0);
  EXPECT_EQ(payload, nullptr);
}

}  // namespace
