#include "qzZibHttpHandShake.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "log_lines.h"
#include "pl_elf.h"
#include "pl_fault.h"
#include "plugin_folder.h"
#include "qzZibChannelTable.h"
#include "qzZibHttp.h"
#include "qzZibLibHeap.h"
#include "qzZibLibMain.h"
#include "qzZibLibPlugin.h"
#include "qz_channel_fixture.h"

// Allocations through operator new on the test's own thread can be made to
// fail: after qztest_allow more succeed, the next one throws std::bad_alloc
// (and qztest_allow becomes -2). -1 (the default) never fails.
namespace {
thread_local long qztest_allow = -1;
}

void* operator new(std::size_t n) {
  if (qztest_allow == 0) {
    qztest_allow = -2;
    throw std::bad_alloc();
  }
  if (qztest_allow > 0) --qztest_allow;
  if (void* p = std::malloc(n != 0 ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
// The replacements pair malloc with free; g++ cannot tell once it inlines
// them into a new-expression.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using Lines = std::vector<std::string>;

const std::string kVersionA = "QELM40.01.121-a0.71-a0.10-a0.03";  // 31 characters: fake_a and the real plug-in
const std::string kVersionB = "QELM41.00.000-b0.00";              // fake_b, which refuses operation 4

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

std::string be32(uint32_t v) { return bytes({int(v >> 24), int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF)}); }

const std::string kEncodeRequest = bytes({0, 4, 0x64, 1, 0, 0, 0, 0x14}) + "application/binary" + bytes({0, 0});

std::string version_request(const std::string& list) {
  const uint32_t p = (static_cast<uint32_t>(list.size()) + 4) & ~3u;
  return bytes({0, 2, 0x64, 1}) + be32(p) + list + std::string(p - list.size(), '\0');
}

// An answer of the controller: 8 bytes that nobody reads, the text and its zero.
std::string answer_body(const std::string& text) { return bytes({0, 9, 9, 9, 0, 0, 0, 0}) + text + '\0'; }

std::string http_reply(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}


// The fake variants still loaded by the trace's count of loads and unloads.
Lines still_loaded(const qztest::PluginFolder& folder) {
  std::map<std::string, int> n;
  for (const std::string& l : folder.trace()) {
    const size_t blank = l.find(' ');
    if (l.compare(blank, std::string::npos, " load") == 0) ++n[l.substr(0, blank)];
    if (l.compare(blank, std::string::npos, " unload") == 0) --n[l.substr(0, blank)];
  }
  Lines out;
  for (const auto& [variant, count] : n)
    if (count != 0) out.push_back(variant);
  return out;
}

// True when want appears in lines in this order (other lines may stand between).
bool in_order(const Lines& lines, const Lines& want) {
  auto at = lines.begin();
  for (const std::string& w : want) {
    at = std::find(at, lines.end(), w);
    if (at == lines.end()) return false;
    ++at;
  }
  return true;
}

TEST(NegoFrames, RequestsByteForByte) {
  qzZibHeapCreate();
  uint32_t n = 0;
  uint8_t* req = qzZibNegoEncodeTypeRequest(&n);
  ASSERT_NE(req, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(req), n), kEncodeRequest);
  qzZibHeapFree(req);

  const struct {
    std::string list;
    uint32_t size;
  } rows[] = {
      {kVersionA, 40},                            // 31 characters and one zero byte
      {std::string(32, 'v'), 44},                 // P = 36: four zero bytes
      {kVersionA + "," + kVersionB, 8 + 52},      // 51 characters
      {"", 12},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.list);
    req = qzZibNegoVersionRequest(row.list.c_str(), &n);
    ASSERT_NE(req, nullptr);
    EXPECT_EQ(n, row.size);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(req), n), version_request(row.list));
    qzZibHeapFree(req);
  }
  EXPECT_EQ(version_request(kVersionA), bytes({0, 2, 0x64, 1, 0, 0, 0, 0x20}) + kVersionA + '\0');
  qzZibHeapDestroy();
}

TEST(NegoFrames, AnswerTextEndsAtZeroOrBody) {
  const struct {
    std::string body;
    std::string text;
  } rows[] = {
      {answer_body("application/binary"), "application/binary"},
      {bytes({1, 2, 3, 4, 5, 6, 7, 8}) + "a,b" + bytes({0}) + "hidden", "a,b"},
      {bytes({1, 2, 3, 4, 5, 6, 7, 8}) + "no zero", "no zero"},
      {bytes({1, 2, 3, 4, 5, 6, 7, 8}), ""},
      {bytes({1, 2, 3}), ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    // The body in a buffer of its own size, so that a read past it is caught.
    std::vector<char> body(row.body.begin(), row.body.end());
    EXPECT_EQ(qzZibNegoAnswerText(body.data(), static_cast<uint32_t>(body.size())), row.text);
  }
}

// A channel to the scripted peer, with the copy of the client library whose
// folder holds the plug-ins.
class HandShake : public qztest::ChannelFixture {
 protected:
  void SetUp() override {
    ChannelFixture::SetUp();
    qzZibSetModuleHandle(folder.add_client_lib());
  }
  void TearDown() override {
    ChannelFixture::TearDown();
    qzZibSetModuleHandle(nullptr);
  }
  void add(std::initializer_list<std::pair<const char*, const char*>> files) {
    for (const auto& [variant, as] : files) folder.add_fake(variant, as);
    folder.clear_trace();
  }
  // The peer answers the encode type, then the versions.
  void answers(const std::string& encode_type, const std::string& versions) {
    qztest::PeerScript s;
    s.await_request().send(http_reply(answer_body(encode_type))).await_request().send(http_reply(answer_body(versions)));
    peer.script(s);
  }
  std::string post(const qzZibChannel* ch, const std::string& path, const std::string& body) const {
    return "POST " + path + " HTTP/1.1\r\nHost:" + ch->host_name + ":" + std::to_string(peer.port()) +
           "\r\nContent-Type: application/binary\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  Lines log_lines() const { return qztest::log_lines(log.text()); }

  qztest::PluginFolder folder;
};

TEST_F(HandShake, TwoExchangesOnOneConnection) {
  add({{"fake_a", "ulk_1.so"}, {"fake_ct", "ulk_2.so"}});
  const struct {
    const char* name;
    int32_t kind;
    const char* path;
    std::string encode_type;
    std::string encoder;  // file of the encoder output, "" for none
  } rows[] = {
      {"command channel", QZ_ZIB_KIND_COMMAND, "/zib/command", "application/binary", "ulk_1.so"},
      {"status channel", QZ_ZIB_KIND_STATUS, "/zib/status", "application/x-test", "ulk_2.so"},
      {"no content type matches", QZ_ZIB_KIND_COMMAND, "/zib/command", "application/other", ""},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    const auto& row = rows[i];
    SCOPED_TRACE(row.name);
    answers(row.encode_type, "*");
    qzZibChannel* ch = open(row.kind);
    ASSERT_NE(ch, nullptr);
    void* encoder = nullptr;
    void** candidates = nullptr;
    int32_t count = -5;
    EXPECT_EQ(qzZIBhandShake(ch, &encoder, &candidates, &count), 2);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(qztest::module_file(candidates[0]), "ulk_1.so");
    EXPECT_EQ(qztest::module_file(candidates[1]), "ulk_2.so");
    EXPECT_EQ(encoder ? qztest::module_file(encoder) : "", row.encoder);
    ASSERT_TRUE(peer.wait_done(i));
    EXPECT_EQ(peer.received(i), post(ch, row.path, kEncodeRequest) +
                                    post(ch, row.path, version_request(kVersionA + ",QELM40.03")));
    qzZibPluginList list(candidates, candidates + count);
    qzZibFreePlugins(&list);
    qzZibHeapFree(candidates);
    qzZibCloseSocket(ch, nullptr);
  }
}

TEST_F(HandShake, FailedStepsGiveMinusOne) {
  add({{"fake_a", "ulk_1.so"}});
  const std::string encode_ok = http_reply(answer_body("application/binary"));
  const struct {
    const char* name;
    pl_call fault;  // PL_CALL_COUNT: none
    unsigned nth;
    qztest::PeerScript script;
    Lines lines;
  } rows[] = {
      {"encode type not sent", PL_CALL_SEND, 1, qztest::PeerScript(),
       {"ERROR: qzZibGetServerEncodeType failed to send nego message (0)",
        "ERROR: qzZIBhandShake failed to get server encode type"}},
      {"encode type answer not read", PL_CALL_COUNT, 0, qztest::PeerScript().await_request().close(),
       {"ERROR: qzZIBhandShake failed to get server encode type"}},
      {"versions not sent", PL_CALL_SEND, 2, qztest::PeerScript().await_request().send(encode_ok),
       {"ERROR: qzZibGetServerQelmVersion failed to send nego message",
        "ERROR: qzZIBhandShake failed to get server QELM version"}},
      {"versions answer not read", PL_CALL_COUNT, 0,
       qztest::PeerScript().await_request().send(encode_ok).await_request().close(),
       {"ERROR: qzZibGetServerQelmVersion failed to receive answer",
        "ERROR: qzZIBhandShake failed to get server QELM version"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    peer.script(row.script);
    qzZibChannel* ch = open(QZ_ZIB_KIND_COMMAND);
    ASSERT_NE(ch, nullptr);
    if (row.fault != PL_CALL_COUNT) pl_fault_inject(row.fault, row.nth, ECONNRESET);
    qztest::LibLog step_log;
    int sentinel = 0;
    void* encoder = &sentinel;
    void** candidates = reinterpret_cast<void**>(&encoder);
    int32_t count = 77;
    EXPECT_EQ(qzZIBhandShake(ch, &encoder, &candidates, &count), -1);
    pl_fault_clear();
    EXPECT_EQ(encoder, &sentinel) << "outputs unchanged";
    EXPECT_EQ(count, 77);
    const Lines lines = qztest::log_lines(step_log.text());
    EXPECT_TRUE(in_order(lines, row.lines)) << step_log.text();
    if (std::string(row.name) == "encode type answer not read") {
      EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
                  return l.rfind("ERROR: qzZibGetServerEncodeType failed to receive answer (0, ", 0) == 0;
                }), 1);
    }
    EXPECT_EQ(still_loaded(folder), Lines{});
    qzZibCloseSocket(ch, nullptr);
  }
  EXPECT_EQ(qzZIBhandShake(nullptr, nullptr, nullptr, nullptr), -1);
  EXPECT_TRUE(in_order(log_lines(), {"ERROR: qzZIBhandShake called with invalid parameters ((nil), (nil), (nil), (nil))"}));
}

// Whichever allocation of the handshake fails, no plug-in stays loaded that
// the channel did not file: every failure point is tried in turn, up to the
// first handshake that needed no more allocations than it was given.
TEST_F(HandShake, AllocationFailureAnywhereLeavesNoLoadBehind) {
  add({{"fake_a", "ulk_1.so"}, {"fake_b", "ulk_2.so"}});
  for (long n = 0; n < 10000; ++n) {
    SCOPED_TRACE(n);
    answers("application/binary", "*");
    qzZibChannel* ch = open(QZ_ZIB_KIND_COMMAND);
    ASSERT_NE(ch, nullptr);
    qztest_allow = n;
    const int32_t r = qzZibSyncHandShake(ch);
    const bool failed = qztest_allow == -2;
    qztest_allow = -1;
    qzZibCloseSocket(ch, nullptr);  // unloads what was filed in slots 0 and 1
    EXPECT_EQ(still_loaded(folder), Lines{});
    if (!failed) {
      EXPECT_EQ(r, 1);
      EXPECT_GT(n, 0);
      break;
    }
    EXPECT_EQ(r, -1) << "an allocation failure fails the handshake";
    folder.clear_trace();
  }
}

TEST_F(HandShake, NoPluginInTheFolder) {
  folder.add_fake("fake_noexport", "ulk_0.so");
  answers("application/binary", "*");
  qzZibChannel* ch = open(QZ_ZIB_KIND_COMMAND);
  ASSERT_NE(ch, nullptr);
  qztest::LibLog step_log;
  void* encoder = nullptr;
  void** candidates = nullptr;
  int32_t count = 0;
  EXPECT_EQ(qzZIBhandShake(ch, &encoder, &candidates, &count), -1);
  EXPECT_EQ(qztest::log_lines(step_log.text()),
            (Lines{"ERROR: qzZIBgetAllQelmVersion failed to get plugin list (path=" + folder.path() +
                       "), missing ulk dll(s)?",
                   "ERROR: qzZibGetServerQelmVersion failed to get all QELM version",
                   "ERROR: qzZIBhandShake failed to get server QELM version"}));
  EXPECT_TRUE(peer.wait_received(post(ch, "/zib/command", kEncodeRequest).size()));
  EXPECT_EQ(peer.received(), post(ch, "/zib/command", kEncodeRequest)) << "no version request";
  EXPECT_EQ(candidates, nullptr);
}

TEST_F(HandShake, SelectionByControllerAnswer) {
  add({{"fake_a", "ulk_1.so"}, {"fake_b", "ulk_2.so"}});
  const struct {
    const char* name;
    uint32_t flags;
    std::string versions;
    int32_t result;
    Lines selected;
    Lines asked;
  } rows[] = {
      {"any", 0, "*", 2, {"ulk_1.so", "ulk_2.so"}, {}},
      {"unknown, then fake_b's own", 0, "QELM9," + kVersionB, 2, {"ulk_1.so", "ulk_2.so"},
       {"fake_a op 4 QELM9", "fake_b op 4 QELM9"}},
      {"empty list", 0, "", 0, {}, {}},
      {"accept-ex flag", QZ_ZIB_CH_ACCEPT_VERSION_EX, "QELM9", 1, {"ulk_1.so"},
       {"fake_a op 5 QELM9", "fake_a op 4 QELM9", "fake_b op 5 QELM9", "fake_b op 4 QELM9"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    answers("application/binary", row.versions);
    qzZibChannel* ch = open(QZ_ZIB_KIND_COMMAND);
    ASSERT_NE(ch, nullptr);
    ch->flags = row.flags;
    folder.clear_trace();
    qztest::LibLog step_log;
    void* encoder = nullptr;
    void** candidates = nullptr;
    int32_t count = -5;
    EXPECT_EQ(qzZIBhandShake(ch, &encoder, &candidates, &count), row.result);
    EXPECT_EQ(count, row.result);
    ASSERT_NE(candidates, nullptr) << "handed out also when empty";
    Lines files;
    for (int32_t i = 0; i < count; ++i) files.push_back(qztest::module_file(candidates[i]));
    EXPECT_EQ(files, row.selected);
    Lines asked;
    for (const std::string& l : folder.trace())
      if (l.find(" op 4") != std::string::npos || l.find(" op 5") != std::string::npos) asked.push_back(l);
    EXPECT_EQ(asked, row.asked);
    EXPECT_EQ(qztest::log_lines(step_log.text()),
              row.result ? Lines{} : Lines{"ERROR: qzZIBhandShake failed to negotiate encoding"});
    qzZibPluginList list(candidates, candidates + count);
    qzZibFreePlugins(&list);
    qzZibHeapFree(candidates);
    qzZibCloseSocket(ch, nullptr);
  }
}

TEST_F(HandShake, FilingFirstOfASlotWins) {
  add({{"fake_slot0", "ulk_0.so"}, {"fake_a", "ulk_1.so"}, {"fake_a2", "ulk_2.so"}, {"fake_slot9", "ulk_3.so"}});
  for (int32_t kind : {QZ_ZIB_KIND_COMMAND, QZ_ZIB_KIND_STATUS}) {
    SCOPED_TRACE(kind);
    answers("application/binary", "*");
    qzZibChannel* ch = open(kind);
    ASSERT_NE(ch, nullptr);
    folder.clear_trace();
    EXPECT_EQ(kind == QZ_ZIB_KIND_COMMAND ? qzZibSyncHandShake(ch) : qzZibAsyncHandShake(ch), 1);
    EXPECT_EQ(qztest::module_file(ch->plugin[0]), "ulk_0.so");
    EXPECT_EQ(qztest::module_file(ch->plugin[1]), "ulk_1.so");
    for (int s = 2; s < 8; ++s) EXPECT_EQ(ch->plugin[s], nullptr) << s;
    EXPECT_EQ(still_loaded(folder), (Lines{"fake_a", "fake_slot0"}));
    const char* text = nullptr;
    EXPECT_EQ(qzZIBgetQelmVersion(ch, &text), 1);
    EXPECT_EQ(text, kVersionA);
    qzZibCloseSocket(ch, nullptr);
  }
}

TEST_F(HandShake, FilingResultsWhenNothingIsFiled) {
  add({{"fake_b", "ulk_1.so"}});
  const struct {
    const char* name;
    qztest::PeerScript script;
    int32_t sync_result;
  } rows[] = {
      {"handshake fails", qztest::PeerScript().await_request().close(), -1},
      {"nothing selected",
       qztest::PeerScript()
           .await_request()
           .send(http_reply(answer_body("application/binary")))
           .await_request()
           .send(http_reply(answer_body("QELM9"))),
       0},
  };
  for (const auto& row : rows) {
    for (int32_t kind : {QZ_ZIB_KIND_COMMAND, QZ_ZIB_KIND_STATUS}) {
      SCOPED_TRACE(std::string(row.name) + (kind == QZ_ZIB_KIND_COMMAND ? " command" : " status"));
      peer.script(row.script);
      qzZibChannel* ch = open(kind);
      ASSERT_NE(ch, nullptr);
      EXPECT_EQ(kind == QZ_ZIB_KIND_COMMAND ? qzZibSyncHandShake(ch) : qzZibAsyncHandShake(ch),
                kind == QZ_ZIB_KIND_COMMAND ? row.sync_result : 0);
      for (void* module : ch->plugin) EXPECT_EQ(module, nullptr);
      qzZibCloseSocket(ch, nullptr);
    }
  }
  const char* text = "untouched";
  EXPECT_EQ(qzZIBgetQelmVersion(open(QZ_ZIB_KIND_COMMAND), &text), 0) << "slot 1 empty";
  EXPECT_EQ(text, nullptr);
}

TEST_F(HandShake, PostsCarryTheSlotOneContentType) {
  add({{"fake_ct", "ulk_ct.so"}});
  void* module = qzZibProbeLoadPlugin(folder.file("ulk_ct.so").c_str());
  ASSERT_NE(module, nullptr);
  using post_fn = uint32_t (*)(qzZibChannel*, const void*, uint32_t, int*);
  const struct {
    const char* name;
    int32_t kind;
    post_fn post;
    bool plugin;
    const char* type;
  } rows[] = {
      {"command", QZ_ZIB_KIND_COMMAND, qzZibHttpPostCommand, true, "application/x-test"},
      {"status", QZ_ZIB_KIND_STATUS, qzZibHttpPostStatus, true, "application/x-test"},
      {"negotiation", QZ_ZIB_KIND_COMMAND, qzZibHttpPostNego, true, "application/binary"},
      {"command, slot 1 empty", QZ_ZIB_KIND_COMMAND, qzZibHttpPostCommand, false, "application/binary"},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    peer.script(qztest::PeerScript());
    qzZibChannel* ch = open(rows[i].kind);
    ASSERT_NE(ch, nullptr);
    if (rows[i].plugin) ch->plugin[1] = module;
    int err = 0;
    EXPECT_NE(rows[i].post(ch, "body", 4, &err), 0u);
    // Each wait asks for one byte more than the look before it saw.
    for (std::string got = peer.received(i); qztest::count_http_requests(got) == 0; got = peer.received(i))
      ASSERT_TRUE(peer.wait_received(got.size() + 1, i));
    EXPECT_NE(peer.received(i).find(std::string("\r\nContent-Type: ") + rows[i].type + "\r\n"), std::string::npos)
        << peer.received(i);
    ch->plugin[1] = nullptr;
    qzZibCloseSocket(ch, nullptr);
  }
  qzZibPluginList list{module};
  qzZibFreePlugins(&list);
}

TEST_F(HandShake, RealPluginFillsSlotOne) {
  if (!pl_elf_exports(qztest::plugin_lib().c_str(), QZ_ZIB_PLUGIN_ENTRY)) GTEST_SKIP() << "ulk.so has no entry yet";
  folder.add_real("ulk.so");
  folder.add_real("ulk_copy.so");
  answers("application/binary", "QELM9.99," + kVersionA);
  qzZibChannel* ch = open(QZ_ZIB_KIND_COMMAND);
  ASSERT_NE(ch, nullptr);
  EXPECT_EQ(qzZibSyncHandShake(ch), 1);
  EXPECT_EQ(qztest::module_file(ch->plugin[1]), "ulk.so");
  EXPECT_EQ(ch->plugin[0], nullptr);
  ASSERT_TRUE(peer.wait_done());
  EXPECT_EQ(peer.received(), post(ch, "/zib/command", kEncodeRequest) +
                                 post(ch, "/zib/command", version_request(kVersionA)))
      << "equal versions of neighbouring files are offered once";
}

}  // namespace
