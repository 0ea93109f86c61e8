// The receive task against the scripted peer: what reaches the application
// for each shape of status stream, in queue mode and by callback, the
// conversion by the plug-in, the pause after each event, and the task's end.
#include "qzZibAsyncTask.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "pl_fault.h"
#include "qz_status_fixture.h"

namespace {

using qztest::chunk;
using qztest::Delivery;
using qztest::status_body;
using qztest::StsRecorder;

constexpr uint32_t GAP = QZ_ZIB_FLAG_SEQUENCE_GAP;
constexpr uint32_t BROKEN = QZ_ZIB_FLAG_CONNECTION_BROKEN;

const std::string A = qztest::qelm(0x0100, 0x1000, "status A");
const std::string B = qztest::qelm(0x0100, 0x1000, "status B!");
const std::string C = qztest::qelm(0x0100, 0x1000, "");

std::string piece(const std::string& msg, std::optional<uint32_t> seq, int skipped = -1) {
  return chunk(status_body(msg, seq, skipped));
}

struct Want {
  std::optional<std::string> message;  // none: an error notice
  uint32_t flags;                      // as a mode 4 callback sees them
};

struct StreamCase {
  const char* name;
  std::vector<std::string> pieces;  // after the stream head
  bool close;                       // the peer closes after the pieces
  unsigned failed_inquiry;          // the nth network event inquiry fails (0: none)
  std::vector<Want> want;
};

const std::vector<StreamCase> kStreams = {
    {"first sequence 1, then 2", {piece(A, 1), piece(B, 2)}, false, 0, {{A, 0}, {B, 0}}},
    {"first sequence other than 1", {piece(A, 7)}, false, 0, {{A, GAP}}},
    {"a lost number", {piece(A, 1), piece(B, 3)}, false, 0, {{A, 0}, {B, GAP}}},
    {"no sequence block counts as 0", {piece(A, 1), chunk(status_body(B)), piece(C, 1)}, false, 0,
     {{A, 0}, {B, GAP}, {C, 0}}},
    {"skipped blocks", {piece(A, 1, 2), piece(B, 2, 0)}, false, 0, {{A, 0}, {B, 0}}},
    {"a body without payload keeps the channel armed", {chunk(status_body(std::nullopt, 1)), piece(B, 2)}, false,
     0, {{std::nullopt, BROKEN}, {B, 0}}},
    {"the zero chunk: one notice, then silence", {piece(A, 1), qztest::kStreamEnd, piece(B, 2)}, true, 0,
     {{A, 0}, {std::nullopt, BROKEN}}},
    {"a close after a message: one notice", {piece(A, 1)}, true, 0, {{A, 0}, {std::nullopt, BROKEN}}},
    {"a close before any message: one notice", {}, true, 0, {{std::nullopt, BROKEN}}},
    {"a notice keeps the last sequence", {piece(A, 1), piece(B, 2)}, false, 2,
     {{A, 0}, {std::nullopt, BROKEN}, {B, 0}}},
};

class StatusStream : public qztest::StatusFixture {
 protected:
  qzZibChannel* start_case(uint32_t mode, const StreamCase& c) {
    if (c.failed_inquiry) pl_fault_inject(PL_CALL_NETEVENTS, c.failed_inquiry, EIO);
    qztest::PeerScript s;
    qztest::status_start(s);
    for (const std::string& p : c.pieces) s.send(p);
    if (c.close) s.close();
    peer.script(s);
    qzZibOpenParamEx p = record(mode);
    void* ch = qzZIBopenAsyncEx(&p);
    EXPECT_NE(ch, reinterpret_cast<void*>(-1));
    return ch == reinterpret_cast<void*>(-1) ? nullptr : static_cast<qzZibChannel*>(ch);
  }
  // The peer has sent all it will.
  void peer_done() { ASSERT_TRUE(peer.wait_done(peer.connections() - 1)); }
};

TEST_F(StatusStream, CallbackWithResultInfoSeesTheFlags) {
  for (const StreamCase& c : kStreams) {
    SCOPED_TRACE(c.name);
    StsRecorder::get().clear();
    qzZibChannel* ch = start_case(4, c);
    ASSERT_NE(ch, nullptr);
    ASSERT_TRUE(StsRecorder::get().wait_for(c.want.size()));
    peer_done();
    EXPECT_FALSE(StsRecorder::get().wait_for(c.want.size() + 1, 100)) << "nothing beyond the stream";
    const std::vector<Delivery> got = StsRecorder::get().got();
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].message, c.want[i].message);
      EXPECT_EQ(got[i].result, c.want[i].flags);
      EXPECT_EQ(got[i].channel, nullptr) << "a status node's info names no channel";
    }
    EXPECT_EQ(qzZIBcloseAsync(ch, nullptr), 0u);
    pl_fault_clear();
  }
}

// The queue hands out code 0 for a message after a gap too, and 0xFFFD with
// no message for a notice; the info carries the code, not the flags.
TEST_F(StatusStream, QueueReceiveGivesTheCodes) {
  for (const StreamCase& c : kStreams) {
    SCOPED_TRACE(c.name);
    qzZibChannel* ch = start_case(0, c);
    ASSERT_NE(ch, nullptr);
    ASSERT_TRUE(wait_queued(ch, c.want.size()));
    peer_done();
    EXPECT_FALSE(wait_queued(ch, c.want.size() + 1, 100)) << "nothing beyond the stream";
    const std::vector<Delivery> got = take(ch, c.want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].message, c.want[i].message);
      EXPECT_EQ(got[i].result, c.want[i].message ? 0u : 0xFFFDu);
      EXPECT_EQ(got[i].channel, ch);
    }
    EXPECT_EQ(qzZIBcloseAsync(ch, nullptr), 0u);
    pl_fault_clear();
  }
}

using StatusDelivery = qztest::StatusFixture;

TEST_F(StatusDelivery, CallbackFormByMode) {
  struct Row {
    uint32_t mode;
    bool delivered;
    bool with_channel;
  } rows[] = {{1, true, false}, {2, true, false}, {3, true, true}, {6, true, true}, {9, false, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mode);
    StsRecorder::get().clear();
    qzZibChannel* ch = start(r.mode, {piece(A, 1)});
    ASSERT_NE(ch, nullptr);
    if (r.delivered) {
      ASSERT_TRUE(StsRecorder::get().wait_for(1));
      const Delivery d = StsRecorder::get().got()[0];
      EXPECT_EQ(d.message, A);
      EXPECT_EQ(d.channel, r.with_channel ? ch : nullptr);
    } else {
      ASSERT_TRUE(peer.wait_done(peer.connections() - 1));
      EXPECT_FALSE(StsRecorder::get().wait_for(1, 100));
      EXPECT_EQ(queued(ch), 0u) << "a mode without a form discards, it does not queue";
    }
    EXPECT_EQ(qzZIBcloseAsync(ch, nullptr), 0u);
  }
}

TEST_F(StatusDelivery, Slot1ConvertsUnlessSwitchedOff) {
  for (bool switched_off : {false, true}) {
    SCOPED_TRACE(switched_off);
    StsRecorder::get().clear();
    // The stream must wait until the switch is set, also in the second round.
    peer.hold();
    qztest::PeerScript s;
    qztest::status_start(s).await_release().send(piece(A, 1) + piece(B, 2));
    peer.script(s);
    qzZibOpenParamEx p = record(1);
    void* h = qzZIBopenAsyncEx(&p);
    ASSERT_NE(h, reinterpret_cast<void*>(-1));
    if (switched_off) {
      EXPECT_NE(qzZIBdbgNotConvertExternal(h), 0);
    }
    folder.clear_trace();
    peer.release();
    ASSERT_TRUE(StsRecorder::get().wait_for(2));
    size_t conversions = 0;
    for (const std::string& line : folder.trace()) conversions += line == "fake_a op 102";
    EXPECT_EQ(conversions, switched_off ? 0u : 2u);
    EXPECT_EQ(StsRecorder::get().got()[1].message, B);
    EXPECT_EQ(qzZIBcloseAsync(h, nullptr), 0u);
  }
}

// A peer that sends its stream a few bytes at a time: each message still
// arrives whole and in order, and a read that has to wait for the rest of
// its chunk waits as a blocking receive does, with no failed receive logged
// and no retry; the socket is left as its event leaves it, non-blocking.
TEST_F(StatusDelivery, AStreamInSmallSegmentsArrivesWhole) {
  const std::string stream = piece(A, 1) + piece(B, 2);
  qztest::PeerScript s;
  qztest::status_start(s);
  for (size_t at = 0; at < stream.size(); at += 3) s.send(stream.substr(at, 3)).pause_ms(5);
  peer.script(s);
  qzZibOpenParamEx p = record(1);
  void* h = qzZIBopenAsyncEx(&p);
  ASSERT_NE(h, reinterpret_cast<void*>(-1));
  ASSERT_TRUE(StsRecorder::get().wait_for(2));
  const std::vector<Delivery> got = StsRecorder::get().got();
  EXPECT_EQ(got[0].message, A);
  EXPECT_EQ(got[1].message, B);
  EXPECT_EQ(log.count("qzZIBrecvNoWait"), 0u) << log.text();
  const auto* ch = static_cast<qzZibChannel*>(h);
  EXPECT_NE(fcntl(ch->socket, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(qzZIBcloseAsync(h, nullptr), 0u);
}

// Neither the chunk nor the payload inside it is message memory: the first
// mapping made for a status message is the plug-in's output (the plug-in
// reads the payload where it was received), and when that fails the payload
// goes on as it came. With conversions off it is the payload's own copy,
// whose failure is logged and leaves the message out. Either way the
// stream goes on. One peer per case: its release holds for good.
class MappingPerMessage : public qztest::StatusFixture, public testing::WithParamInterface<bool> {};

TEST_P(MappingPerMessage, OnlyTheMessageHandedOnIsAMapping) {
  const bool switched_off = GetParam();
  qztest::PeerScript s;
  qztest::status_start(s).await_release().send(piece(A, 1) + piece(B, 2));
  peer.script(s);
  qzZibOpenParamEx p = record(4);
  void* h = qzZIBopenAsyncEx(&p);
  ASSERT_NE(h, reinterpret_cast<void*>(-1));
  if (switched_off) {
    EXPECT_NE(qzZIBdbgNotConvertExternal(h), 0);
  }
  pl_fault_inject(PL_CALL_MMAP, 1, ENOMEM);
  peer.release();
  ASSERT_TRUE(StsRecorder::get().wait_for(2));
  pl_fault_clear();
  const std::vector<Delivery> got = StsRecorder::get().got();
  const size_t failed = log.count("Memory Allocation failed.src\\qzZibUmbirical:145\n");
  if (switched_off) {
    EXPECT_EQ(got[0].message, std::nullopt);
    EXPECT_EQ(got[0].result, BROKEN);
    EXPECT_EQ(failed, 1u);
  } else {
    EXPECT_EQ(got[0].message, A);
    EXPECT_EQ(got[0].result, 0u);
    EXPECT_EQ(failed, 0u);
  }
  EXPECT_EQ(got[1].message, B);
  EXPECT_EQ(qzZIBcloseAsync(h, nullptr), 0u);
}

INSTANTIATE_TEST_SUITE_P(Conversion, MappingPerMessage, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "Off" : "BySlot1"; });

TEST_F(StatusDelivery, PauseAfterEachEventFromZibStsWait) {
  struct Row {
    const char* value;  // NULL: unset
    uint32_t ms;
  } rows[] = {{nullptr, 5}, {"", 5}, {"0", 0}, {"abc", 0}, {"20", 20}, {"30ms", 30}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.value ? r.value : "(unset)");
    if (r.value)
      setenv("ZIB_STSWAIT", r.value, 1);
    else
      unsetenv("ZIB_STSWAIT");
    EXPECT_EQ(qzZibStsWaitTime(), r.ms);
    StsRecorder::get().clear();
    // Both messages arrive together, so only the pause lies between them.
    qzZibChannel* ch = start(1, {piece(A, 1) + piece(B, 2)});
    ASSERT_NE(ch, nullptr);
    ASSERT_TRUE(StsRecorder::get().wait_for(2));
    const std::vector<Delivery> got = StsRecorder::get().got();
    EXPECT_GE(got[1].at - got[0].at, std::chrono::milliseconds(r.ms));
    EXPECT_EQ(qzZIBcloseAsync(ch, nullptr), 0u);
  }
  unsetenv("ZIB_STSWAIT");
}

// A start or close that wakes the task right after the terminate (its run
// flag back at 1 before the task looked) must not keep the task alive.
TEST_F(StatusDelivery, NothingAfterTheTaskWasTerminated) {
  for (bool woken_at_once : {false, true}) {
    SCOPED_TRACE(woken_at_once ? "terminated, then woken at once" : "terminated");
    StsRecorder::get().clear();
    qzZIBasyncTaskTerminate();
    if (woken_at_once) qzZibAsyncTaskWake();
    qzZibChannel* ch = start(1, {piece(A, 1)});
    ASSERT_NE(ch, nullptr) << "channels still open and start";
    EXPECT_EQ(ch->started, 1u);
    ASSERT_TRUE(peer.wait_done(peer.connections() - 1));
    EXPECT_FALSE(StsRecorder::get().wait_for(1, 200));
    EXPECT_EQ(qzZIBcloseAsync(ch, nullptr), 0u);
    qzZibAsyncTaskStop();
    qzZibAsyncTaskStart();
  }
}

TEST_F(StatusDelivery, AllSixtyThreeChannelsDeliver) {
  std::vector<qzZibChannel*> chans;
  for (uint32_t i = 0; i < QZ_ZIB_CHANNEL_SLOTS; ++i) {
    qzZibChannel* ch = start(4, {piece(qztest::qelm(0x0100, 0x1000, std::to_string(i)), 1)});
    ASSERT_NE(ch, nullptr) << i;
    chans.push_back(ch);
  }
  ASSERT_TRUE(StsRecorder::get().wait_for(chans.size(), 10000));
  std::vector<Delivery> got = StsRecorder::get().got();
  ASSERT_EQ(got.size(), chans.size());
  for (size_t i = 0; i < chans.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string want = qztest::qelm(0x0100, 0x1000, std::to_string(i));
    size_t hits = 0;
    // Only channel i's peer sends message i; a status info names no channel.
    for (const Delivery& d : got) hits += d.channel == nullptr && d.message == want && d.result == 0;
    EXPECT_EQ(hits, 1u);
  }
}

}  // namespace
