// A misbehaving controller: command and status channels of the built library
// against scripted peers that answer at random with delays, resets, closes,
// truncated replies, wrong and oversized lengths and garbage frames. Every
// call must come back within its bound with a code the library may give,
// and (under the sanitizers) the library must hold no more memory at the
// end than after a first round. The command opens ask the engine-information
// server on its fixed port, hence the port lock of the serial tests.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cmd_channel_fixture.h"
#include "plugin_folder.h"
#include "qzZibClientApi.h"
#include "qz_fake_peer.h"
#include "qz_status_peer.h"
#include "scoped_env.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocation hooks (g++ ships no header that
// declares them).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*on_malloc)(const volatile void*, size_t),
                                                         void (*on_free)(const volatile void*));
#endif

namespace {

using Clock = std::chrono::steady_clock;
using qztest::PeerScript;

void* const kFailed = reinterpret_cast<void*>(-1);
constexpr uint32_t kRecvTimeoutMs = 150;
// A call whose every wait is bounded by the receive time-out (a reply read
// byte by byte can take it more than once) and the API lock's 30 s never
// comes near this.
constexpr long kCallBoundMs = 10000;
constexpr auto kSoakTime = std::chrono::seconds(20);
constexpr int kCommandWorkers = 4;
constexpr int kStatusWorkers = 2;

template <typename F>
F sym(void* lib, const char* name) {
  void* p = dlsym(lib, name);
  if (!p) throw std::runtime_error(std::string("no export ") + name);
  return reinterpret_cast<F>(p);
}

struct StatusApi {
  explicit StatusApi(void* lib)
      : open_ex(sym<decltype(open_ex)>(lib, "qzZIBopenStsChannelEx")),
        recv_ex(sym<decltype(recv_ex)>(lib, "qzZIBrecvQelmStsEx")) {}
  decltype(&qzZIBopenStsChannelEx) open_ex;
  decltype(&qzZIBrecvQelmStsEx) recv_ex;
};

// Outcomes by call and code, for the checks and the summary.
class Outcomes {
 public:
  void add(const std::string& call, uint32_t code, long ms) {
    std::lock_guard<std::mutex> l(m_);
    ++counts_[call][code];
    if (ms > slowest_ms_) slowest_ms_ = ms;
  }
  std::map<std::string, std::map<uint32_t, long>> counts() {
    std::lock_guard<std::mutex> l(m_);
    return counts_;
  }
  // Heap nodes the tally holds: one per call and one per code of a call.
  long nodes() {
    std::lock_guard<std::mutex> l(m_);
    long n = static_cast<long>(counts_.size());
    for (const auto& c : counts_) n += static_cast<long>(c.second.size());
    return n;
  }
  long slowest_ms() {
    std::lock_guard<std::mutex> l(m_);
    return slowest_ms_;
  }

 private:
  std::mutex m_;
  std::map<std::string, std::map<uint32_t, long>> counts_;
  long slowest_ms_ = 0;
};

Outcomes g_outcomes;
void* (*g_dealloc)(void*);

// Status callbacks take no user data: one tally for the process.
void on_status(void* message, qzZibResultInfo* info) {
  g_outcomes.add("status callback", info->result, 0);
  if (message) g_dealloc(message);
}

template <typename F>
auto timed(const std::string& call, F f) {
  const auto t0 = Clock::now();
  auto r = f();
  const long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
  EXPECT_LT(ms, kCallBoundMs) << call;
  return std::make_pair(r, ms);
}

std::string random_bytes(std::mt19937& rng, size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

std::string http_with_length(const std::string& body, const std::string& length) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + length + "\r\n\r\n" + body;
}

// The controller's answer to one command, chosen at random. False when the
// connection ends with it.
bool misbehave_on_command(std::mt19937& rng, PeerScript& s, const std::string& good) {
  const std::string body = good.substr(good.find("\r\n\r\n") + 4);
  switch (rng() % 11) {
    case 0:
    case 1:
    case 2: s.send(good); return true;
    case 3: s.pause_ms(static_cast<int>(rng() % 100)).send(good); return true;
    case 4: s.reset(); return false;
    case 5: s.close(); return false;
    case 6: s.send(good.substr(0, rng() % good.size())).close(); return false;
    case 7: s.send(http_with_length(body, std::to_string(body.size() + 1 + rng() % 64))); return true;
    case 8: s.send(http_with_length(body, std::to_string(rng() % body.size()))); return true;
    case 9: s.send(http_with_length(body, rng() % 2 ? "4294967295" : "16777217")); return true;
    default: {
      // A frame whose length word says more than the body holds, or bytes
      // that are no HTTP at all.
      std::string frame = qztest::frame_reply(6, 0xFE, random_bytes(rng, rng() % 40));
      if (rng() % 2) frame[frame.find("\r\n\r\n") + 8] = '\x7F';
      s.send(rng() % 2 ? frame : random_bytes(rng, 1 + rng() % 200));
      return true;
    }
  }
}

// The controller's side of one status channel: sometimes a broken
// handshake, then a stream of good, gapped, garbage and cut chunks.
PeerScript status_script(std::mt19937& rng) {
  PeerScript s;
  if (rng() % 10 == 0) {
    s.await_request().send(random_bytes(rng, rng() % 64)).close();
    return s;
  }
  qztest::status_start(s);
  uint32_t sequence = 1;
  const std::string msg = qztest::qelm(0x0100, 0x1000, 0, "status");
  for (int i = 0, n = 1 + static_cast<int>(rng() % 8); i < n; ++i) {
    switch (rng() % 9) {
      case 0:
      case 1:
      case 2: s.send(qztest::chunk(qztest::status_body(msg, sequence++))); break;
      case 3: s.send(qztest::chunk(qztest::status_body(msg, sequence += 2))); break;
      case 4: s.pause_ms(static_cast<int>(rng() % 100)); break;
      case 5: s.send(qztest::chunk(random_bytes(rng, 1 + rng() % 40))); break;
      case 6: s.send(rng() % 2 ? "FFFFFFFF\r\n" : "HTTP/1.1 500 Busy\r\n"); break;
      case 7: s.send(qztest::chunk(qztest::status_body(msg, sequence++)).substr(0, 8 + rng() % 20)); return s;
      default: s.send(qztest::kStreamEnd); return s;
    }
  }
  if (rng() % 2) s.reset();
  return s;
}

class Soak : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.add_real("ulk.so");
    lib_ = std::make_unique<qztest::ClientLib>(folder_.path());
    void* handle = dlopen(folder_.file("libqzZibClientApi.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    sts_ = std::make_unique<StatusApi>(handle);
    dlclose(handle);
    g_dealloc = lib_->dealloc;
  }

  // One command channel session against a fresh random script.
  void command_session(std::mt19937& rng, qztest::FakePeer& peer) {
    PeerScript s;
    const int commands = 1 + static_cast<int>(rng() % 6);
    const std::string good = qztest::command_reply(qztest::qelm(0x0100, 0x1100, 0, std::string(12, '\0')));
    if (rng() % 10 == 0) {
      s.await_request().send(random_bytes(rng, rng() % 64)).close();
    } else {
      qztest::answer_handshake(s);
      for (int i = 0; i < commands; ++i) {
        s.await_request();
        if (!misbehave_on_command(rng, s, good)) break;
      }
    }
    peer.script(s);
    qzZibOpenParamEx p = qztest::ex_param(peer);
    p.recv_timeout = kRecvTimeoutMs;
    const auto opened = timed("open", [&] { return lib_->open_ex(&p); });
    void* ch = opened.first;
    g_outcomes.add("command open", ch == kFailed ? 1u : 0u, opened.second);
    if (ch == kFailed) return;
    for (int i = 0; i < commands + 1; ++i) command_call(rng, ch);
    auto [closed, close_ms] = timed("close", [&] { return lib_->close(ch); });
    EXPECT_EQ(closed, 0u);
    g_outcomes.add("command close", closed, close_ms);
  }

  enum class Call { Sync, SendThenReceive, NoReply };

  void command_call(std::mt19937& rng, void* ch) {
    static const std::set<uint32_t> kReplyCodes = {0, 1, 0xFFFC, 0xFFFD, 0xFFFE, 0xFF00, 0xFFFF};
    static const char* const kNames[] = {"sync send", "send then receive", "send, no reply"};
    const Call call = rng() % 6 == 0 ? Call::NoReply : rng() % 4 == 0 ? Call::SendThenReceive : Call::Sync;
    const char* name = kNames[static_cast<int>(call)];
    void* cmd = lib_->message(qztest::qelm(0x0100, 0x0001, call == Call::NoReply ? 0xFFFF : 0, "body"));
    void* reply = nullptr;
    uint32_t reply_length = 0;
    bool queued = true;
    auto [code, ms] = timed(name, [&] {
      if (call == Call::Sync) return lib_->sync_send(ch, cmd, 20, &reply, 0, &reply_length);
      const uint32_t sent = lib_->send(ch, cmd, 20);
      queued = sent == 0;
      return call == Call::NoReply || sent != 0 ? sent : lib_->recv(ch, &reply, 0, &reply_length);
    });
    EXPECT_TRUE(kReplyCodes.count(code)) << name << " gave " << std::hex << code;
    if (call == Call::NoReply) {
      // 0xFFFD: refused on a channel that an earlier exchange put out of step.
      EXPECT_TRUE(code == 0 || code == 1 || code == 0xFFFD) << std::hex << code;
    }
    g_outcomes.add(name, code, ms);
    // A command refused before it was queued stays the caller's; a single
    // sender on an open channel sees 1 only for that.
    if (!queued || (call == Call::Sync && code == 1)) lib_->dealloc(cmd);
    if (reply) lib_->dealloc(reply);
  }

  // One status channel: by callback, or by queue with a reader that a close
  // must wake.
  void status_session(std::mt19937& rng, qztest::FakePeer& peer) {
    peer.script(status_script(rng));
    const bool queue = rng() % 2 == 0;
    qzZibOpenParamEx p = qztest::ex_param(peer);
    p.recv_timeout = kRecvTimeoutMs;
    p.callback = queue ? nullptr : reinterpret_cast<qzZibCallback>(&on_status);
    p.callback_mode = queue ? 0 : 4;
    const auto opened = timed("status open", [&] { return sts_->open_ex(&p); });
    void* ch = opened.first;
    g_outcomes.add("status open", ch == kFailed ? 1u : 0u, opened.second);
    if (ch == kFailed) return;
    std::thread reader;
    if (queue) {
      reader = std::thread([this, ch] {
        for (;;) {
          void* m = nullptr;
          uint32_t len = 0;
          auto [code, ms] = timed("status receive", [&] { return sts_->recv_ex(ch, &m, &len, nullptr); });
          EXPECT_TRUE(code == 0 || code == 0xFFFD || code == 1) << std::hex << code;
          g_outcomes.add("status receive", code, ms);
          if (m) lib_->dealloc(m);
          if (code == 1) return;
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 300));
    auto [closed, close_ms] = timed("status close", [&] { return lib_->close(ch); });
    EXPECT_EQ(closed, 0u);
    g_outcomes.add("status close", closed, close_ms);
    if (reader.joinable()) reader.join();
  }

  // Every worker runs sessions on a peer of its own until the time is up.
  void run_round(Clock::duration length, uint32_t seed) {
    const auto until = Clock::now() + length;
    std::vector<std::thread> workers;
    for (int w = 0; w < kCommandWorkers + kStatusWorkers; ++w) {
      workers.emplace_back([this, w, seed, until] {
        std::mt19937 rng(seed + static_cast<uint32_t>(w));
        do {
          qztest::FakePeer peer;
          if (w < kCommandWorkers)
            command_session(rng, peer);
          else
            status_session(rng, peer);
        } while (Clock::now() < until);
      });
    }
    for (std::thread& t : workers) t.join();
  }

  qztest::PluginFolder folder_;
  qztest::ScopedEnv tmpdir_{"TMPDIR", folder_.path()};  // the engine id file's folder
  std::unique_ptr<qztest::ClientLib> lib_;
  std::unique_ptr<StatusApi> sts_;
};

// Heap blocks in use, counted by the sanitizer's hooks; only the sanitizer
// build has them.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCountsBlocks = true;
#else
constexpr bool kCountsBlocks = false;
#endif
std::atomic<long> g_live_blocks{0};

long live_blocks() {
#if defined(__SANITIZE_ADDRESS__)
  static const int installed = __sanitizer_install_malloc_and_free_hooks(
      [](const volatile void*, size_t) { g_live_blocks.fetch_add(1, std::memory_order_relaxed); },
      [](const volatile void*) { g_live_blocks.fetch_sub(1, std::memory_order_relaxed); });
  (void)installed;
#endif
  return g_live_blocks.load();
}

TEST_F(Soak, EveryCallReturnsInTimeWithAnAllowedCodeAndNothingStays) {
  const char* env = getenv("QZ_SOAK_SEED");
  const uint32_t seed = env ? static_cast<uint32_t>(strtoul(env, nullptr, 10)) : 20261226u;
  RecordProperty("seed", static_cast<int>(seed));
  // A short first round lets every lazily made record of the library and the
  // test exist before the memory is measured.
  live_blocks();
  run_round(std::chrono::milliseconds(0), seed);
  // The tally's own nodes for outcomes first seen in the long round are
  // not the library's. The C library keeps a thread record with every stack
  // it caches for reuse; ctest turns that cache off for this test.
  const long before = live_blocks() - g_outcomes.nodes();
  run_round(kSoakTime, seed + 100);
  const long after = live_blocks() - g_outcomes.nodes();
  const char* tunables = getenv("GLIBC_TUNABLES");
  if (kCountsBlocks && tunables && strstr(tunables, "glibc.pthread.stack_cache_size=0")) {
    EXPECT_EQ(after, before);
  }

  long calls = 0;
  for (const auto& [call, codes] : g_outcomes.counts()) {
    for (const auto& [code, n] : codes) {
      printf("soak: %-18s code 0x%04x: %ld\n", call.c_str(), code, n);
      calls += n;
    }
  }
  printf("soak: seed %u, %ld calls, slowest %ld ms, heap blocks %+ld\n", seed, calls, g_outcomes.slowest_ms(),
         after - before);
  EXPECT_GT(calls, 100);
}

}  // namespace
