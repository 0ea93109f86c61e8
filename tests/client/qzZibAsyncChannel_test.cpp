// Status channels: the registration bytes, prepare and start with their
// refusals and failures, the queue receive, and the close.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qzZibAsyncTask.h"
#include "qzZibFilter.h"
#include "qz_status_fixture.h"

namespace {

using qztest::chunk;
using qztest::status_body;
using qztest::StsRecorder;
using clock_type = std::chrono::steady_clock;

// Writes each word high byte first, whatever the byte order of the machine, so that expected bytes
// can be given as numbers: 0x00086601 becomes 00 08 66 01.
std::string words(const std::vector<uint32_t>& w) {
  std::string s;
  for (uint32_t v : w) {
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    s.append(b, 4);
  }
  return s;
}

const std::string A = qztest::qelm(0x0100, 0x1000, "status A");
const std::string B = qztest::qelm(0x0100, 0x1000, "status B");

std::string piece(const std::string& msg, uint32_t seq) { return chunk(status_body(msg, seq)); }

// ---- the registration ---------------------------------------------------------

class Registration : public ::testing::Test {
 protected:
  // No connection is opened here: slot 0 of the table is marked as a status channel by hand, which
  // is enough to build a registration from it. The heap is created before the table and destroyed
  // after it.
  void SetUp() override {
    qzZibHeapCreate();
    qzZibChannelTableInit();
    ch = &qzZibChannelTable[0];
    ch->kind = QZ_ZIB_KIND_STATUS;
  }
  void TearDown() override {
    qzZibFilterTreeClear(ch);
    qzZibChannelTableClose();
    qzZibHeapDestroy();
  }
  qzZibChannel* ch = nullptr;
};

// The registration value ends up in the upper half of the second word after the frame header:
// 0x1234 gives 0x12340002, and 0 gives 0x00000002.
void plain(qzZibChannel* ch, uint16_t registration) {
  qzZibOpenParam p{};
  p.registration = registration;
  qzZibAsyncChannelSetup(ch, &p);
}

// Sets up through the Ex record. The rows below show how the flags reach the registration: 0x1
// puts 1 into the upper half of the second word, and 0x10003 also puts 1 into the upper half of
// the first, which the plain set-up has there without flags.
void ex(qzZibChannel* ch, uint32_t flags) {
  qzZibOpenParamEx p{};
  p.size = 44;
  p.flags = flags;
  qzZibAsyncChannelSetupEx(ch, &p);
}

TEST_F(Registration, BytesBySetUpAndFilterTree) {
  const uint32_t basic[4] = {0x1F, 0, 0, 0};
  const uint32_t two[2] = {1, 3};
  // The low byte of the group word is 3, and the byte above it counts the words that follow, the
  // closing 0 included. Here 300 leaves and the 0 make 301 = 0x12D, of which 0x2D is kept, so the
  // word is 0x00002D03.
  std::vector<uint32_t> many = {(301 & 0xFF) << 8 | 3};
  for (uint32_t i = 0; i < 300; ++i) many.push_back(i << 16 | 9);
  many.push_back(0);

  struct Row {
    const char* name;
    std::function<void(void*)> build;  // set-up and filters on the handle
    std::vector<uint32_t> items;       // the words after the frame header
  } rows[] = {
      {"plain, no registration value", [](void* h) { plain(static_cast<qzZibChannel*>(h), 0); },
       {0x00010001, 0x00000002}},
      {"plain with a registration value", [](void* h) { plain(static_cast<qzZibChannel*>(h), 0x1234); },
       {0x00010001, 0x12340002}},
      {"Ex without flags", [](void* h) { ex(static_cast<qzZibChannel*>(h), 0); }, {0x00000001, 0x00000002}},
      {"Ex flag 0x1", [](void* h) { ex(static_cast<qzZibChannel*>(h), 0x1); }, {0x00000001, 0x00010002}},
      {"Ex flags 0x10003", [](void* h) { ex(static_cast<qzZibChannel*>(h), 0x10003); }, {0x00010001, 0x00010002}},
      {"Begin(2) Applied(5) Basic{1,3} End",
       [&](void* h) {
         // Two leaves and the closing 0 give the count 3 in 0x00000303. Applied 5 is 5 << 16 | 9.
         // Basic packs its values four bits apart above a low digit of 8, so {1, 3} becomes 3 << 8
         // | 1 << 4 | 8 = 0x318.
         plain(static_cast<qzZibChannel*>(h), 0);
         qzZIBfilterBegin(h, 2);
         qzZIBfilterApplied(h, 5);
         qzZIBfilterBasic(h, 2, two);
         qzZIBfilterEnd(h);
       },
       {0x00010001, 0x00000002, 0x00000303, 0x00050009, 0x00000318, 0}},
      {"nested groups",
       [](void* h) {
         // The inner group has no opening word. It adds its leaf and a closing 0 to the outer
         // group's words, so the count is 4: leaf, 0, leaf, 0.
         plain(static_cast<qzZibChannel*>(h), 0);
         qzZIBfilterBegin(h, 3);
         qzZIBfilterBegin(h, 2);
         qzZIBfilterApplied(h, 1);
         qzZIBfilterEnd(h);
         qzZIBfilterSubunitId(h, 7);
         qzZIBfilterEnd(h);
       },
       {0x00010001, 0x00000002, 0x00000403, 0x00010009, 0, 0x0007000A, 0}},
      {"a type-1 group sends its first leaf only",
       [](void* h) {
         plain(static_cast<qzZibChannel*>(h), 0);
         qzZIBfilterBegin(h, 1);
         for (uint32_t v : {1u, 2u, 3u}) qzZIBfilterApplied(h, v);
         qzZIBfilterEnd(h);
       },
       {0x00010001, 0x00000002, 0x00000203, 0x00010009, 0}},
      {"an empty type-1 group",
       [](void* h) {
         plain(static_cast<qzZibChannel*>(h), 0);
         qzZIBfilterBegin(h, 1);
         qzZIBfilterEnd(h);
       },
       {0x00010001, 0x00000002, 0x00000103, 0}},
      {"Basic {0x1F,0,0,0} spills",
       [&](void* h) {
         // 0x1F needs five bits but a value has four: 0x1F << 4 | 8 = 0x1F8, so its top bit lands
         // in the place of the second value.
         plain(static_cast<qzZibChannel*>(h), 0);
         qzZIBfilterBegin(h, 2);
         qzZIBfilterBasic(h, 4, basic);
         qzZIBfilterEnd(h);
       },
       {0x00010001, 0x00000002, 0x00000203, 0x000001F8, 0}},
      {"Applied 0x12345 in an unclosed group",
       [](void* h) {
         // The shift by 16 drops the bits above the lower half: 0x12345 << 16 | 9 leaves
         // 0x23450009 in 32 bits. The group gets its closing 0 although no End was called.
         plain(static_cast<qzZibChannel*>(h), 0);
         qzZIBfilterBegin(h, 2);
         qzZIBfilterApplied(h, 0x12345);
       },
       {0x00010001, 0x00000002, 0x00000203, 0x23450009, 0}},
      {"301 words: the count is cut to 8 bits, the tree sent whole",
       [](void* h) {
         plain(static_cast<qzZibChannel*>(h), 0);
         qzZIBfilterBegin(h, 2);
         for (uint32_t i = 0; i < 300; ++i) qzZIBfilterApplied(h, i);
       },
       {}},
  };
  // The words of the 301-word row are put in here from the computed list, so that row has to stay
  // the last one; a row added after it would get them instead.
  rows[std::size(rows) - 1].items = {0x00010001, 0x00000002};
  rows[std::size(rows) - 1].items.insert(rows[std::size(rows) - 1].items.end(), many.begin(), many.end());

  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    qzZibFilterTreeClear(ch);
    r.build(ch);
    uint32_t length = 0;
    uint8_t* reg = qzZibStsRegistration(ch, &length);
    ASSERT_NE(reg, nullptr);
    // The second header word is 8 in each row, with two words after it or with more than 300, so
    // it does not follow the length of the tree.
    std::vector<uint32_t> all = {0x00086601, 8};
    all.insert(all.end(), r.items.begin(), r.items.end());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reg), length), words(all));
    qzZibHeapFree(reg);
  }
}

// A walk of a deep tree that finds no memory for its path, in the sizing
// (heap block 1) or in the writing (block 3, after the buffer), gives no
// registration and leaves nothing behind.
TEST_F(Registration, NoneWhenADeepTreeWalkHasNoMemory) {
  plain(ch, 0);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(qzZIBfilterBegin(ch, 2), 1);
  // Counted after the tree is built, so its nodes are part of the baseline. When the third block
  // fails, the output buffer already exists, and the count shows that it was freed.
  const uint32_t blocks = qzZibHeapBlocks();
  for (unsigned nth : {1u, 3u}) {
    SCOPED_TRACE(nth);
    uint32_t length = 0;
    pl_fault_inject(PL_CALL_HEAP, nth, ENOMEM);
    EXPECT_EQ(qzZibStsRegistration(ch, &length), nullptr);
    pl_fault_clear();
    EXPECT_EQ(qzZibHeapBlocks(), blocks);
  }
}

// ---- prepare and start ----------------------------------------------------------

class StatusStart : public qztest::StatusFixture {
 protected:
  qzZibOpenParam plain_record(uint16_t registration = 0) {
    qzZibOpenParam p{};
    p.address = 0x7F000001;  // no host text: the numeric address
    p.port = peer.port();
    p.registration = registration;
    return p;
  }
  static bool all_slots_free() {
    for (const qzZibChannel& c : qzZibChannelTable)
      if (qzZibKindOf(&c) != QZ_ZIB_KIND_FREE) return false;
    return true;
  }
};

TEST_F(StatusStart, RegistrationWithFiltersIsTheThirdPost) {
  qztest::PeerScript s;
  qztest::status_start(s);
  peer.script(s);
  qzZibOpenParam p = plain_record(7);
  void* h = qzZIBprepareStsChannel(&p);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(static_cast<qzZibChannel*>(h)->started, 0u);
  ASSERT_EQ(qzZIBfilterBegin(h, 2), 1);
  ASSERT_EQ(qzZIBfilterApplied(h, 5), 1);
  ASSERT_EQ(qzZIBstartStsChannel(h), h);
  EXPECT_EQ(static_cast<qzZibChannel*>(h)->started, 1u);

  const std::string rx = peer.received(0);
  ASSERT_EQ(qztest::count_http_requests(rx), 3u);
  EXPECT_EQ(rx.rfind("POST /zib/status HTTP/1.1\r\n", 0), 0u);
  // The first POST is at 0, so a search from 1 finds the second, and one from just past that finds
  // the third. The 27 characters compared next are the request line with its CR LF.
  const size_t third = rx.find("POST ", rx.find("POST ", 1) + 1);
  EXPECT_EQ(rx.compare(third, 27, "POST /zib/status HTTP/1.1\r\n"), 0);
  EXPECT_EQ(qztest::request_body(rx, 2),
            words({0x00086601, 8, 0x00010001, 0x00070002, 0x00000203, 0x00050009, 0}));
}

// A filter tree of 300,000 nested groups is cleared, sent whole by the
// start, and freed by the close of a prepared or started channel.
TEST_F(StatusStart, DeepFilterTreeIsClearedSentAndClosed) {
  // Deep enough that a walk using a stack frame per level could run out of stack. 300,000 is
  // 0x493E0, so the count byte is 0xE0 and the group word 0x0000E003; the nested groups have no
  // leaves and add one closing 0 each.
  constexpr uint32_t kDepth = 300000;
  enum Then { CLEAR, START, CLOSE };
  const struct Row {
    const char* name;
    Then then;
  } rows[] = {{"cleared", CLEAR}, {"started", START}, {"closed while prepared", CLOSE}};
  const uint32_t blocks = qzZibHeapBlocks();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    qztest::FakePeer at;
    qztest::PeerScript s;
    qztest::status_start(s);
    at.script(s);
    qzZibOpenParam p = plain_record();
    p.port = at.port();
    void* h = qzZIBprepareStsChannel(&p);
    ASSERT_NE(h, nullptr);
    for (uint32_t i = 0; i < kDepth; ++i) ASSERT_EQ(qzZIBfilterBegin(h, 2), 1);
    if (r.then == CLEAR) qzZIBfilterClear(h);
    if (r.then == START) {
      ASSERT_EQ(qzZIBstartStsChannel(h), h);
      ASSERT_TRUE(at.wait_received(4 * kDepth));
      std::vector<uint32_t> want = {0x00086601, 8, 0x00010001, 0x00000002, (kDepth & 0xFF) << 8 | 3};
      want.resize(want.size() + kDepth, 0);
      // Compared inside EXPECT_TRUE because EXPECT_EQ would print strings of about 1.2 million
      // bytes on a mismatch.
      EXPECT_TRUE(qztest::request_body(at.received(0), 2) == words(want)) << "the registration, tree whole";
    }
    EXPECT_EQ(qzZIBcloseChannel(h), 0u);
    EXPECT_TRUE(all_slots_free());
    EXPECT_EQ(qzZibHeapBlocks(), blocks);
  }
}

// The plain start hands -1 back as it is, so the result of a failed open stays recognisable when
// passed on. Null, a free slot and a pointer into the middle of a slot give null, and the peer
// sees no connection.
TEST_F(StatusStart, StartHandles) {
  EXPECT_EQ(qzZIBstartStsChannel(reinterpret_cast<void*>(-1)), reinterpret_cast<void*>(-1));
  EXPECT_EQ(qzZIBstartStsChannelEx(nullptr), nullptr);
  EXPECT_EQ(qzZIBstartStsChannel(&qzZibChannelTable[3]), nullptr) << "a free slot";
  EXPECT_EQ(qzZIBstartStsChannel(reinterpret_cast<char*>(&qzZibChannelTable[3]) + 4), nullptr);
  EXPECT_EQ(peer.connections(), 0u);
}

// The stream of a started channel is live: a second start sends nothing on
// it, reads nothing from it, and the channel goes on delivering.
TEST_F(StatusStart, StartOfAStartedChannelIsRefused) {
  qztest::PeerScript s;
  qztest::status_start(s).send(piece(A, 1)).await_release().send(piece(B, 2));
  peer.script(s);
  qzZibOpenParamEx p = record(0);
  void* h = qzZIBopenStsChannelEx(&p);
  ASSERT_NE(h, reinterpret_cast<void*>(-1));
  auto* ch = static_cast<qzZibChannel*>(h);
  ASSERT_TRUE(wait_queued(ch, 1));
  auto again = std::async(std::launch::async, [h] { return qzZIBstartStsChannelEx(h); });
  // The peer holds B back, so a second start that waited for an answer would block on a silent
  // stream. Releasing the peer after two seconds lets B through, so that the test can fail on the
  // checks below instead of hanging in get().
  if (again.wait_for(std::chrono::seconds(2)) != std::future_status::ready) peer.release();
  EXPECT_EQ(again.get(), nullptr);
  EXPECT_EQ(qzZibKindOf(ch), QZ_ZIB_KIND_STATUS) << "the channel stays open";
  peer.release();
  ASSERT_TRUE(wait_queued(ch, 2));
  const auto got = take(ch, 2);
  EXPECT_EQ(got[0].message, A);
  EXPECT_EQ(got[1].message, B);
  EXPECT_EQ(got[1].result, 0u);
  EXPECT_EQ(qztest::count_http_requests(peer.received(0)), 3u) << "the start's two negotiations and registration";
}

// From the controller's last negotiation answer on, each of the next few
// blocks of the private heap fails in turn: the registration's is among
// them, and its line names the component's source file.
struct FailHeapAfterVersions {
  unsigned nth;
  unsigned replies = 0;
};
void fail_heap_after_versions(void* user, uint32_t direction, const uint8_t*, uint32_t) {
  auto* f = static_cast<FailHeapAfterVersions*>(user);
  // Direction 2 is data from the peer. The comparison with exactly 2 arms the fault once, so the
  // answer to the registration does not arm it again.
  if (direction == 2 && ++f->replies == 2) pl_fault_inject(PL_CALL_HEAP, f->nth, ENOMEM);
}

TEST_F(StatusStart, AllocationFailureLinesNameTheComponent) {
  size_t registration_lines = 0;
  for (unsigned nth = 1; nth <= 4; ++nth) {
    SCOPED_TRACE(nth);
    qztest::PeerScript s;
    qztest::status_start(s);
    peer.script(s);
    FailHeapAfterVersions fail{nth};
    qzZibOpenParamEx p = record(0);
    p.size = sizeof p;
    p.trace_callback = &fail_heap_after_versions;
    p.trace_data = &fail;
    qztest::LibLog lines;
    void* h = qzZIBopenAsyncEx(&p);
    // A fault whose block was not reached is still armed here and would hit the close or the next
    // round.
    pl_fault_clear();
    if (h != reinterpret_cast<void*>(-1)) qzZIBcloseAsync(h, nullptr);  // the failure came after the start
    EXPECT_EQ(lines.count("Memory Allocation failed.src\\qzZibAsyncChannel"), 0u);
    registration_lines += lines.count("Memory Allocation failed.src\\qzZibAsyncTask:");
  }
  EXPECT_EQ(registration_lines, 1u);
}

// A failed start closes the channel: the slot is free, and everything it
// took from the heap (host name, mutexes, filter tree, registration) is back.
TEST_F(StatusStart, FailedStartFreesEverything) {
  struct Row {
    const char* name;
    bool refuse_handshake;  // else the registration's send fails
    bool with_filter;
    const char* line;
  } rows[] = {
      {"handshake refused", true, false, "ERROR: qzZibAsyncChannelInit failed STS handshake\n"},
      {"handshake refused, with a filter", true, true, "ERROR: qzZibAsyncChannelInit failed STS handshake\n"},
      {"registration not sent", false, true, "ERROR: qzZibAsyncChannelInit failed to send HTTP command\n"},
  };
  const uint32_t blocks = qzZibHeapBlocks();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    qztest::PeerScript s;
    // A close after the first request leaves the handshake without an answer. In the other case
    // the whole handshake is scripted, and the injected fault breaks the third send.
    if (r.refuse_handshake)
      s.await_request().close();
    else
      qztest::status_start(s);
    peer.script(s);
    qztest::LibLog log_of_case;
    qzZibOpenParam p = plain_record();
    void* h = qzZIBprepareStsChannel(&p);
    ASSERT_NE(h, nullptr);
    if (r.with_filter) {
      qzZIBfilterBegin(h, 3);
      qzZIBfilterBegin(h, 2);
      qzZIBfilterApplied(h, 9);
    }
    // Armed after prepare, so that the two negotiation posts go through and the registration's
    // send is the one that fails.
    if (!r.refuse_handshake) pl_fault_inject(PL_CALL_SEND, 3, EPIPE);  // the third POST
    EXPECT_EQ(qzZIBstartStsChannel(h), nullptr);
    pl_fault_clear();
    EXPECT_TRUE(all_slots_free());
    EXPECT_EQ(qzZibHeapBlocks(), blocks);
    EXPECT_EQ(log_of_case.count(r.line), 1u);
    // The failed start closes the channel as the status close does, and
    // logs it the same way, after the failure.
    char close_line[96];
    snprintf(close_line, sizeof close_line, "QELM close reqest (qzZIBcloseAsync) socket = %p\n", h);
    const std::string text = log_of_case.text();
    EXPECT_EQ(log_of_case.count(close_line), 1u);
    EXPECT_GT(text.find(close_line), text.find(r.line));
  }

  // The same failure through the one-call open: it returns -1 where start returned null, while its
  // log line gives the result as (nil).
  qztest::PeerScript s;
  s.await_request().close();
  peer.script(s);
  qztest::LibLog log_of_open;
  qzZibOpenParam p = plain_record();
  EXPECT_EQ(qzZIBopenStsChannel(&p), reinterpret_cast<void*>(-1));
  EXPECT_TRUE(all_slots_free());
  EXPECT_EQ(log_of_open.count("QELM open reqest (qzZIBopenStsChannel)\n"), 1u);
  EXPECT_EQ(log_of_open.count("result = (nil)\n"), 1u);
  EXPECT_EQ(qzZibHeapBlocks(), blocks);
}

TEST_F(StatusStart, ExRecordsRefusedBeforeAnyConnect) {
  struct Row {
    const char* name;
    std::function<void(qzZibOpenParamEx*)> change;
  } rows[] = {
      {"no host text", [](qzZibOpenParamEx* p) { p->host = nullptr; }},
      {"host text of address 0", [](qzZibOpenParamEx* p) { p->host = "0.0.0.0"; }},
      {"mode 4 without callback", [](qzZibOpenParamEx* p) { p->callback = nullptr; }},
      {"mode 7 without callback",
       [](qzZibOpenParamEx* p) {
         p->callback_mode = 7;
         p->callback = nullptr;
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    qzZibOpenParamEx p = record(4);
    r.change(&p);
    // A refusal is null from the prepare and from the ExDB open but -1 from the Ex open, so a
    // caller must test for the right value.
    EXPECT_EQ(qzZIBprepareStsChannelEx(&p), nullptr);
    EXPECT_EQ(qzZIBopenStsChannelExDB(&p), nullptr);
    EXPECT_EQ(qzZIBopenStsChannelEx(&p), reinterpret_cast<void*>(-1));
  }
  EXPECT_EQ(peer.connections(), 0u);
}

TEST_F(StatusStart, ExConnectErrorGoesIntoRecordsOf44BytesOrMore) {
  uint16_t closed_port;
  {
    // The peer is gone at the end of this block, which leaves a port number where nothing listens
    // any more, so a connect to it is refused.
    qztest::FakePeer gone;
    closed_port = gone.port();
  }
  for (uint32_t size : {52u, 44u, 40u}) {
    SCOPED_TRACE(size);
    qzZibOpenParamEx p = record(0);
    p.size = size;
    p.port = closed_port;
    EXPECT_EQ(qzZIBprepareStsChannelEx(&p), nullptr);
    // Prepare already connects, so the refused port shows here and not at start. The error is
    // written only if the stated size is at least 44; at 40 the field keeps its 0, and info.result
    // stays 0 for each size.
    EXPECT_EQ(p.info.socket_error, size >= 44 ? uint32_t{PL_WSAECONNREFUSED} : 0u);
    EXPECT_EQ(p.info.result, 0u);
  }
}

// The size of an Ex record decides what of it the channel takes: the
// receive time-out from 44 bytes on, the trace callback only at 52.
std::vector<std::string> traced;
// Keeps the direction and the first line of the data, as in "1 POST /zib/status HTTP/1.1". The
// text is built from pointer and length, so it needs no closing zero, and without a CR LF it is
// kept whole.
void trace_into(void* user, uint32_t direction, const uint8_t* bytes, uint32_t length) {
  EXPECT_EQ(user, &traced);
  const std::string text(reinterpret_cast<const char*>(bytes), length);
  traced.push_back(std::to_string(direction) + " " + text.substr(0, text.find("\r\n")));
}

TEST_F(StatusStart, ExRecordSizeDecidesTimeOutAndTrace) {
  for (uint32_t size : {40u, 44u, 52u}) {
    SCOPED_TRACE(size);
    traced.clear();
    qztest::PeerScript s;
    qztest::status_start(s);
    peer.script(s);
    qzZibOpenParamEx p = record(0);
    p.size = size;
    p.recv_timeout = 3000;
    p.trace_callback = &trace_into;
    p.trace_data = &traced;
    void* h = qzZIBopenStsChannelEx(&p);
    ASSERT_NE(h, reinterpret_cast<void*>(-1));
    // A record too short for a field is not an error: at 40 bytes the open succeeds, the 3000 set
    // above is ignored and the channel has no time-out.
    EXPECT_EQ(static_cast<qzZibChannel*>(h)->recv_timeout, size >= 44 ? 3000u : QZ_ZIB_NO_TIMEOUT);
    const std::vector<std::string> want = {
        "1 POST /zib/status HTTP/1.1", "2 HTTP/1.1 200 OK", "1 POST /zib/status HTTP/1.1",
        "2 HTTP/1.1 200 OK",           "1 POST /zib/status HTTP/1.1", "2 HTTP/1.1 200 OK"};
    EXPECT_EQ(traced, size == 52 ? want : std::vector<std::string>{});
    EXPECT_EQ(qzZIBcloseAsync(h, nullptr), 0u);
  }
}

// ---- the queue receive ---------------------------------------------------------------

using StatusReceive = qztest::StatusFixture;

TEST_F(StatusReceive, RefusedAtOnce) {
  qzZibChannel* cb = start(1, {});
  ASSERT_NE(cb, nullptr);
  void* m = reinterpret_cast<void*>(0x1);
  uint32_t len = 0;
  struct Row {
    const char* name;
    void* handle;
    void** message;
  } rows[] = {
      {"NULL", nullptr, &m},
      {"-1", reinterpret_cast<void*>(-1), &m},
      {"a free slot", &qzZibChannelTable[40], &m},
      {"inside a slot", reinterpret_cast<char*>(cb) + 8, &m},
      {"a callback channel", cb, &m},
      {"no message out", cb, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The result starts at 77, which is neither success nor refusal, so a 1 afterwards was written
    // by the call. The channel field starts null and has to come back as the handle that was
    // passed, even an invalid one.
    qzZibResultInfo info{sizeof info, nullptr, 0, 77};
    const auto t0 = clock_type::now();
    EXPECT_EQ(qzZIBrecvQelmStsEx(r.handle, r.message, &len, &info), 1u);
    EXPECT_EQ(qzZIBrecvQelmSts(r.handle, r.message, &len), 1u);
    EXPECT_LT(clock_type::now() - t0, std::chrono::milliseconds(100));
    EXPECT_EQ(info.result, 1u);
    EXPECT_EQ(info.channel, r.handle);
    EXPECT_EQ(info.socket_error, 0u);
  }
}

TEST_F(StatusReceive, IdleReceiveReturnsAsSoonAsAMessageIsQueued) {
  qztest::PeerScript s;
  qztest::status_start(s).await_release().send(piece(A, 1));
  peer.script(s);
  qzZibOpenParamEx p = record(0);
  void* h = qzZIBopenStsChannelEx(&p);
  ASSERT_NE(h, reinterpret_cast<void*>(-1));

  // The receive runs on another thread because it blocks. The receiver owns the message, so the
  // text is copied by its length before the buffer goes back through qzZIBdeallocQelmMsg.
  auto got = std::async(std::launch::async, [h] {
    void* m = nullptr;
    uint32_t len = 0;
    const uint32_t code = qzZIBrecvQelmSts(h, &m, &len);
    std::string text = m ? std::string(static_cast<char*>(m), len) : "";
    qzZIBdeallocQelmMsg(m);
    return std::make_pair(code, text);
  });
  EXPECT_EQ(got.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout) << "it waits";
  const auto released = clock_type::now();
  peer.release();
  ASSERT_EQ(got.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_LT(clock_type::now() - released, std::chrono::milliseconds(500)) << "woken, not polled";
  EXPECT_EQ(got.get(), std::make_pair(0u, A));
}

// A close from another thread must wake the blocked receive, which then returns 1 instead of a
// message. Otherwise its caller would be left waiting on a channel that is gone.
TEST_F(StatusReceive, CloseEndsAWaitingReceive) {
  qzZibChannel* ch = start(0, {});
  ASSERT_NE(ch, nullptr);
  auto got = std::async(std::launch::async, [ch] {
    void* m = nullptr;
    uint32_t len = 0;
    return qzZIBrecvQelmSts(ch, &m, &len);
  });
  EXPECT_EQ(got.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout) << "it waits";
  const auto closing = clock_type::now();
  EXPECT_EQ(qzZIBcloseAsync(ch, nullptr), 0u);
  ASSERT_EQ(got.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_LT(clock_type::now() - closing, std::chrono::milliseconds(1200));
  EXPECT_EQ(got.get(), 1u);
}

// ---- the close --------------------------------------------------------------------------

using StatusClose = qztest::StatusFixture;

TEST_F(StatusClose, OnlyStatusChannels) {
  EXPECT_EQ(qzZIBcloseAsync(nullptr, nullptr), 1u);
  EXPECT_EQ(qzZIBcloseAsync(reinterpret_cast<void*>(-1), nullptr), 1u);
  EXPECT_EQ(qzZIBcloseAsync(&qzZibChannelTable[5], nullptr), 1u);
  qzZibChannel* cmd = open(QZ_ZIB_KIND_COMMAND);
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(qzZIBcloseAsync(cmd, nullptr), 1u);
  EXPECT_EQ(cmd->kind, QZ_ZIB_KIND_COMMAND);
}

TEST_F(StatusClose, FreesQueuedMessagesAndTheFilterTree) {
  // Taken before prepare, so the comparison at the end covers the filter tree, the two messages
  // that nobody received and whatever else the channel took from the heap.
  const uint32_t blocks = qzZibHeapBlocks();
  qztest::PeerScript s;
  qztest::status_start(s).send(piece(A, 1) + piece(B, 2));
  peer.script(s);
  qzZibOpenParamEx p = record(0);
  void* h = qzZIBprepareStsChannelEx(&p);
  ASSERT_NE(h, nullptr);
  qzZIBfilterBegin(h, 2);
  qzZIBfilterApplied(h, 1);
  ASSERT_EQ(qzZIBstartStsChannelEx(h), h);
  ASSERT_TRUE(wait_queued(static_cast<qzZibChannel*>(h), 2));
  EXPECT_EQ(qzZIBcloseAsync(h, nullptr), 0u);
  EXPECT_EQ(qzZibKindOf(static_cast<qzZibChannel*>(h)), QZ_ZIB_KIND_FREE);
  EXPECT_EQ(qzZibHeapBlocks(), blocks);
}

// A callback that closes its own channel on the receive task.
std::atomic<uint32_t> self_close_result{99};
// A close that waited here for the running callback would wait for itself. self_close_result
// starts at 99, so a 0 shows that the close returned, and with success.
void close_own_channel(void* message, void* channel) {
  StsRecorder::on_message_channel(message, channel);
  self_close_result = qzZIBcloseAsync(channel, nullptr);
}

TEST_F(StatusClose, CallbackClosesItsOwnChannel) {
  qztest::PeerScript s;
  qztest::status_start(s).send(piece(A, 1) + piece(B, 2));
  peer.script(s);
  qzZibOpenParamEx p = record(3);
  // The callback's parameters depend on the mode: message and channel in mode 3, the message alone
  // in mode 1. The cast hides a mismatch from the compiler, so mode and function must be changed
  // together.
  p.callback = reinterpret_cast<qzZibCallback>(&close_own_channel);
  void* h = qzZIBopenStsChannelEx(&p);
  ASSERT_NE(h, reinterpret_cast<void*>(-1));
  ASSERT_TRUE(StsRecorder::get().wait_for(1));
  // The peer sends both messages together, so B may already be there when A's callback closes the
  // channel, and it must not be delivered. The 200 ms also give the close time to store its
  // result.
  EXPECT_FALSE(StsRecorder::get().wait_for(2, 200)) << "nothing after the close";
  EXPECT_EQ(self_close_result.load(), 0u);
  EXPECT_EQ(qzZibKindOf(static_cast<qzZibChannel*>(h)), QZ_ZIB_KIND_FREE);
}

// A callback that holds on until the test lets it go.
struct Gate {
  // The mutex guards the three flags. The callback sets inside and left, the test sets open, and
  // the condition variable announces inside and open.
  std::mutex m;
  std::condition_variable cv;
  bool inside = false, open = false, left = false;
};
Gate gate;
void wait_at_gate(void* message) {
  std::unique_lock<std::mutex> l(gate.m);
  gate.inside = true;
  gate.cv.notify_all();
  // The limit of five seconds lets the receive task go on if the test stops early and does not
  // open the gate.
  gate.cv.wait_for(l, std::chrono::seconds(5), [] { return gate.open; });
  gate.left = true;
  qzZIBdeallocQelmMsg(message);
}

TEST_F(StatusClose, WaitsForTheCallbackOfItsChannel) {
  qztest::PeerScript s;
  qztest::status_start(s).send(piece(A, 1));
  peer.script(s);
  qzZibOpenParamEx p = record(1);
  p.callback = reinterpret_cast<qzZibCallback>(&wait_at_gate);
  void* h = qzZIBopenStsChannelEx(&p);
  ASSERT_NE(h, reinterpret_cast<void*>(-1));
  {
    std::unique_lock<std::mutex> l(gate.m);
    ASSERT_TRUE(gate.cv.wait_for(l, std::chrono::seconds(5), [] { return gate.inside; }));
  }
  auto closed = std::async(std::launch::async, [h] { return qzZIBcloseAsync(h, nullptr); });
  EXPECT_EQ(closed.wait_for(std::chrono::milliseconds(150)), std::future_status::timeout)
      << "the close waits while the callback runs";
  {
    std::lock_guard<std::mutex> l(gate.m);
    gate.open = true;
    gate.cv.notify_all();
  }
  ASSERT_EQ(closed.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(closed.get(), 0u);
  std::lock_guard<std::mutex> l(gate.m);
  // The flag is set once the callback has passed the gate, so false here would mean that the close
  // returned too early.
  EXPECT_TRUE(gate.left);
}

}  // namespace
