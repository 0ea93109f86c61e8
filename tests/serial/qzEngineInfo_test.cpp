#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "log_fixture.h"
#include "pl_fault.h"
#include "pl_sys.h"
#include "qzEngineInfo.h"
#include "qzZibApiLock.h"
#include "qzZibClientApi.h"
#include "qzZibEngineFamily.h"
#include "qzZibEngineInfo.h"
#include "qzZibLibLog.h"
#include "qzZibLibMain.h"
#include "qz_fake_engine_server.h"
#include "test_paths.h"

using qztest::EngineScript;
using qztest::engine_header;
using qztest::engine_param;
using qztest::engine_reply;
using qztest::FakeEngineServer;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Each TEST expects a fresh process, as ctest runs them: the engine-
// information instance and what it learned live as long as the process.

namespace {

// The request every query sends: header {0x4545, 13, 1, 0, 0, 9, 1, 0} and
// one parameter {tag 2, size 4, the engine id from the file}.
std::string request_with(uint32_t engine_id) {
  std::string r = engine_header(1, 9, 0x4545, 13);
  r[8] = 1;  // flag bytes of a request
  r[9] = 0;
  return r + engine_param(2, 4, engine_id);
}

void use_folder(const std::string& dir) {
  setenv("TMPDIR", dir.c_str(), 1);
  qzZIBInitApiLock();
}

std::string id_file(const qztest::TempDir& dir) { return qztest::read_file(dir.file("qelm_engine_info.txt")); }

// ---- replies, each in a fresh process (the instance lives for the process) --

struct reply_case {
  const char* name;
  std::vector<EngineScript> script;
  const char* model;
  const char* family;
  uint32_t speed;
  int connections;      // after: name, speed, name again, family
  const char* id_file;  // the file afterwards; it starts as "engine id=706\n"
};

struct reply_arg {
  const reply_case* c;
  std::string dir;
};

// A name buffer with guard bytes behind its 32 bytes.
struct name_buffer {
  char bytes[QZ_ZIB_ENGINE_NAME_SIZE + 8];
  name_buffer() { memset(bytes, 0xAA, sizeof bytes); }
  void expect_terminated() const {
    EXPECT_LT(strnlen(bytes, QZ_ZIB_ENGINE_NAME_SIZE), QZ_ZIB_ENGINE_NAME_SIZE);
    for (size_t i = QZ_ZIB_ENGINE_NAME_SIZE; i < sizeof bytes; ++i) EXPECT_EQ(bytes[i], static_cast<char>(0xAA));
  }
};

void run_reply_case(void* p) {
  const auto* a = static_cast<const reply_arg*>(p);
  const reply_case& c = *a->c;
  use_folder(a->dir);
  qztest::write_file(a->dir + "/qelm_engine_info.txt", "engine id=706\n");
  FakeEngineServer server(QZ_ENGINE_SERVER.port, c.script);
  EXPECT_TRUE(server.listening());
  CaptureStderr();  // the file's line echoed at construction

  name_buffer first, again;
  uint32_t speed[QZ_ZIB_ENGINE_SPEED_WORDS];
  EXPECT_EQ(qzZIBgetEngineName(first.bytes), 0);
  EXPECT_EQ(qzZIBgetEngineSpeed(speed), 0);
  EXPECT_EQ(qzZIBgetEngineName(again.bytes), 0);
  const char* family = qzZibEngineFamilyName();

  GetCapturedStderr();
  EXPECT_STREQ(first.bytes, c.model);
  EXPECT_STREQ(again.bytes, c.model);
  first.expect_terminated();
  EXPECT_STREQ(family, c.family);
  for (uint32_t w : speed) EXPECT_EQ(w, c.speed);
  EXPECT_EQ(server.connections(), c.connections);
  std::vector<std::string> requests = server.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0], request_with(706));
  EXPECT_EQ(qztest::read_file(a->dir + "/qelm_engine_info.txt"), c.id_file);
  _exit(::testing::Test::HasFailure() ? 1 : 0);
}

TEST(EngineInfo, RepliesAsATable) {
  const std::string whole = engine_reply({0, 0xCA, 10});
  const reply_case cases[] = {
      {"vosanto Yallowen", {{engine_reply({0, 0xCA, 10})}}, "Yallowen", "vosanto", 650, 1, "engine id=701\n"},
      {"mirvale sub id 6", {{engine_reply({0, 0xDD, 6})}}, "Duvolt", "mirvale", 650, 1, "engine id=705\n"},
      // The model stays unknown, so every model or speed call asks again.
      {"tesk sub id 9", {{engine_reply({0, 0xD5, 9})}}, "", "tesk", 0, 3, "engine id=706\n"},
      {"main id unknown", {{engine_reply({0, 0x01, 10})}}, "", "", 0, 4, "engine id=706\n"},
      {"param cnt 0", {{engine_header(0) + whole.substr(24)}}, "", "", 0, 4, "engine id=706\n"},
      {"param cnt negative", {{engine_header(0xFFFFFFFF) + whole.substr(24)}}, "", "", 0, 4, "engine id=706\n"},
      {"header cut short", {{whole.substr(0, 10)}}, "", "", 0, 4, "engine id=706\n"},
      // A reply without position 1 leaves the family as the last one gave it.
      {"no position 1", {{engine_reply({0, 0xCA})}, {engine_reply({0})}}, "", "vosanto", 0, 3, "engine id=706\n"},
      // A reply that ends before the positions it announced gives them as 0:
      // nothing of the earlier reply stays, and the next call asks again.
      {"cut before position 1",
       {{engine_reply({0, 0xCA})}, {engine_header(3) + engine_param(1, 4, 0)}},
       "", "", 0, 4, "engine id=706\n"},
  };
  for (const reply_case& c : cases) {
    SCOPED_TRACE(c.name);
    qztest::TempDir dir;
    reply_arg arg{&c, dir.path()};
    EXPECT_EQ(qztest::run_in_child(run_reply_case, &arg), 0);
  }
}

// ---- one process per test from here on ----------------------------------

// The log lines of the query, without their time prefixes and without the
// API lock's own lines.
std::vector<std::string> query_lines(const std::string& log) {
  std::vector<std::string> out;
  for (const std::string& line : qztest::lines_of(log))
    if (line.size() > 16 && line[0] == '[' && line[16] != '#') out.push_back(line.substr(16));
  return out;
}

void log_into(const qztest::TempDir& dir) {
  setenv("ZIB_LOG", "LOCAL", 1);
  setenv("ZIB_LOGPATH", dir.path().c_str(), 1);
  qzZibLogInit();
}

std::vector<std::string> logged_query(const qztest::TempDir& dir) {
  return query_lines(qztest::read_file(dir.file("ziblog/varek_qelm_log.txt")));
}

TEST(EngineInfo, ReplyIsLoggedAndOnlyTenParametersAreRead) {
  qztest::TempDir dir;
  use_folder(dir.path());
  log_into(dir);
  std::string reply = engine_header(12, 108, 0x4546, 14);
  const uint32_t values[12] = {0x11, 0xCA, 10, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB};
  for (uint8_t i = 0; i < 12; ++i) reply += engine_param(static_cast<uint8_t>(0x20 + i), i == 1 ? 8 : 4, values[i]);
  FakeEngineServer server(QZ_ENGINE_SERVER.port, {{reply}});
  ASSERT_TRUE(server.listening());

  CaptureStderr();
  EXPECT_EQ(qzZibEngineSpeed(), 650u);
  EXPECT_EQ(GetCapturedStderr(), "file open fail:" + dir.file("qelm_engine_info.txt") + "\n");
  EXPECT_EQ(server.requests(), std::vector<std::string>{request_with(0)}) << "no file: the request carries 0";
  EXPECT_EQ(id_file(dir), "engine id=701\n");

  std::vector<std::string> want = {
      "model id = 0x00004546\n", "command id = 0x0000000e\n", "data size = 108\n", "param cnt = 12\n",
      "[0] return code = 0x00000011\n", "param tag = 0x20\n", "param size = 4\n",
      "[1] main id = (0x000000ca) vosanto\n", "param tag = 0x21\n", "param size = 8\n",
      "[2] sub id = (0x0000000a) Yallowen\n", "param tag = 0x22\n", "param size = 4\n",
      "[3] fake main id = 0x00000033\n", "param tag = 0x23\n", "param size = 4\n",
      "[4] fake sub id = 0x00000044\n", "param tag = 0x24\n", "param size = 4\n"};
  for (int i = 5; i < 10; ++i) {
    char line[64];
    snprintf(line, sizeof line, "parameter[%d] unknown data = 0x%08x\n", i, values[i]);
    want.push_back(line);
    snprintf(line, sizeof line, "param tag = 0x%02x\n", 0x20 + i);
    want.push_back(line);
    want.push_back("param size = 4\n");
  }
  EXPECT_EQ(logged_query(dir), want);
}

// A field whose receive yields fewer bytes than it asks for keeps the rest of
// the field zero; the positions after a receive that yields nothing are used
// and logged as zeros.
TEST(EngineInfo, ShortFieldKeepsTheRestZero) {
  qztest::TempDir dir;
  use_folder(dir.path());
  log_into(dir);
  const std::string cut = engine_header(3) + engine_param(1, 4, 0) + engine_param(0x21, 4, 0x12345678).substr(0, 7);
  FakeEngineServer server(QZ_ENGINE_SERVER.port, {{cut}});
  ASSERT_TRUE(server.listening());
  CaptureStderr();
  EXPECT_STREQ(qzZibEngineFamilyName(), "");
  GetCapturedStderr();
  const std::vector<std::string> want = {
      "model id = 0x00004545\n", "command id = 0x0000000d\n", "data size = 0\n", "param cnt = 3\n",
      "[0] return code = 0x00000000\n", "param tag = 0x01\n", "param size = 4\n",
      "[1] main id = (0x12340000) \n", "param tag = 0x21\n", "param size = 4\n",
      "[2] sub id = (0x00000000) \n", "param tag = 0x00\n", "param size = 0\n"};
  EXPECT_EQ(logged_query(dir), want);
}

TEST(EngineInfo, FailuresGiveNothingAndEachCallTriesAgain) {
  qztest::TempDir dir;
  use_folder(dir.path());
  const std::string refused = "oops: connect error: Connection refused\n";

  uint32_t speed[QZ_ZIB_ENGINE_SPEED_WORDS] = {1, 2, 3, 4};
  CaptureStderr();
  EXPECT_EQ(qzZIBgetEngineSpeed(speed), 0);
  EXPECT_EQ(GetCapturedStderr(), "file open fail:" + dir.file("qelm_engine_info.txt") + "\n" + refused);
  for (uint32_t w : speed) EXPECT_EQ(w, 0u);

  CaptureStderr();
  EXPECT_EQ(qzZIBgetEngineSpeed(speed), 0);
  EXPECT_EQ(GetCapturedStderr(), refused);

  pl_fault_inject(PL_CALL_SOCKET, 1, EMFILE);
  CaptureStderr();
  EXPECT_STREQ(qzZibEngineModelName(), "");
  EXPECT_EQ(GetCapturedStderr(), "oops: socket error: Too many open files\n");
  pl_fault_clear();

  FakeEngineServer server(QZ_ENGINE_SERVER.port, {{engine_reply({0, 0xCA, 10})}, {engine_reply({0, 0xE5, 1})}});
  ASSERT_TRUE(server.listening());
  pl_fault_inject(PL_CALL_SEND, 3, EPIPE);  // inside the header
  EXPECT_EQ(qzZIBgetEngineSpeed(speed), 0);
  for (uint32_t w : speed) EXPECT_EQ(w, 0u);
  pl_fault_clear();
  ASSERT_TRUE(server.wait_for_requests(1));
  EXPECT_EQ(server.requests()[0].size(), 8u) << "the request stopped at the failed send";

  EXPECT_EQ(qzZIBgetEngineSpeed(speed), 0);
  for (uint32_t w : speed) EXPECT_EQ(w, 1000u);
  EXPECT_EQ(server.connections(), 2);
}

// A server that stops sending without closing holds the query only for the
// receive bound; what arrived before stays.
TEST(EngineInfo, SilentServerEndsTheQueryAtTheReceiveBound) {
  qztest::TempDir dir;
  use_folder(dir.path());
  qzEngineInfoSetRecvTimeoutForTest(200);
  const std::string reply = engine_header(3) + engine_param(1, 4, 0) + engine_param(1, 4, 0xCA);
  FakeEngineServer server(QZ_ENGINE_SERVER.port, {{reply.substr(0, 12), true}, {reply, true}});
  ASSERT_TRUE(server.listening());
  CaptureStderr();
  for (const char* want : {"", "vosanto"}) {
    SCOPED_TRACE(want);
    uint32_t start = pl_tick_ms();
    EXPECT_STREQ(qzZibEngineFamilyName(), want);
    uint32_t spent = pl_tick_ms() - start;
    EXPECT_GE(spent, 150u);
    EXPECT_LT(spent, 3000u);
  }
  GetCapturedStderr();
  EXPECT_EQ(server.connections(), 2);
}

// A server that goes silent after position 0 of five costs one receive
// bound, not one per missing field; the missing positions are zeros, so the
// family of an earlier reply does not stay.
TEST(EngineInfo, SilenceAfterAPositionCostsOneReceiveBound) {
  qztest::TempDir dir;
  use_folder(dir.path());
  log_into(dir);
  qzEngineInfoSetRecvTimeoutForTest(200);
  FakeEngineServer server(QZ_ENGINE_SERVER.port,
                          {{engine_reply({0, 0xCA})}, {engine_header(5) + engine_param(7, 4, 0x99), true}});
  ASSERT_TRUE(server.listening());
  CaptureStderr();
  EXPECT_STREQ(qzZibEngineFamilyName(), "vosanto");
  uint32_t start = pl_tick_ms();
  EXPECT_EQ(qzZibEngineSpeed(), 0u);
  uint32_t spent = pl_tick_ms() - start;
  GetCapturedStderr();
  EXPECT_GE(spent, 150u);
  EXPECT_LT(spent, 600u) << "twelve missing fields must not wait 200 ms each";
  std::vector<std::string> lines = logged_query(dir);
  const std::vector<std::string> want = {
      "model id = 0x00004545\n", "command id = 0x0000000d\n", "data size = 0\n", "param cnt = 5\n",
      "[0] return code = 0x00000099\n", "param tag = 0x07\n", "param size = 4\n",
      "[1] main id = (0x00000000) \n", "param tag = 0x00\n", "param size = 0\n",
      "[2] sub id = (0x00000000) \n", "param tag = 0x00\n", "param size = 0\n",
      "[3] fake main id = 0x00000000\n", "param tag = 0x00\n", "param size = 0\n",
      "[4] fake sub id = 0x00000000\n", "param tag = 0x00\n", "param size = 0\n"};
  ASSERT_GE(lines.size(), want.size());
  EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(want.size()), lines.end()), want);
  EXPECT_STREQ(qzZibEngineFamilyName(), "");
}

// A getter whose API-lock wait timed out still waits for the query in
// progress: each query has a connection of its own, and the second one
// runs after the first has ended.
TEST(EngineInfo, GetterWithoutTheApiLockWaitsForTheQueryInProgress) {
  qztest::TempDir dir;
  use_folder(dir.path());
  log_into(dir);
  qzZibApiLockSetWaitForTest(100);
  // The first reply names the family but no model, so the speed asks again.
  FakeEngineServer server(QZ_ENGINE_SERVER.port,
                          {{engine_reply({0, 0xCA}), false, true}, {engine_reply({0, 0xCA, 10})}});
  ASSERT_TRUE(server.listening());
  CaptureStderr();
  const char* family = nullptr;
  std::thread first([&] { family = qzZibEngineFamilyName(); });
  ASSERT_TRUE(server.wait_for_requests(1));
  uint32_t speed = 0;
  std::thread second([&] { speed = qzZibEngineSpeed(); });
  // Long past the second getter's API-lock bound: a query sharing the first
  // one's connection would have sent its request on it by now.
  EXPECT_FALSE(server.wait_for_more_than(0, FakeEngineServer::kRequestSize, 500));
  server.release();
  first.join();
  second.join();
  GetCapturedStderr();

  EXPECT_STREQ(family, "vosanto");
  EXPECT_EQ(speed, 650u);
  EXPECT_EQ(server.requests(), (std::vector<std::string>{request_with(0), request_with(0)}));
  const std::string log = qztest::read_file(dir.file("ziblog/varek_qelm_log.txt"));
  EXPECT_NE(log.find("# mutex timeout\n"), std::string::npos) << "the second getter went on without the API lock";
}

// A child forked while a parent thread is inside a query has no such
// thread: its getter holds no lock of that query's and answers at once,
// as unknown, instead of waiting for a query that never ends there.
TEST(EngineInfo, ForkedChildDoesNotWaitForTheParentsQuery) {
  qztest::TempDir dir;
  setenv("TMPDIR", dir.path().c_str(), 1);
  qzZibStartUp(nullptr);
  FakeEngineServer server(QZ_ENGINE_SERVER.port, {{engine_reply({0, 0xCA, 10}), false, true}});
  ASSERT_TRUE(server.listening());
  uint32_t parent_speed = 0;
  std::thread query([&] { parent_speed = qzZibEngineSpeed(); });
  ASSERT_TRUE(server.wait_for_requests(1));
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(10);
    uint32_t speed[QZ_ZIB_ENGINE_SPEED_WORDS] = {1};
    qzZIBgetEngineSpeed(speed);
    _exit(speed[0] == 0 ? 0 : 3);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  const bool ended = qztest::end_child(pid, 1000, &status);
  server.release();
  query.join();
  qzZibShutDown();

  EXPECT_TRUE(ended) << "the child had not answered after 1 s";
  EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child's wait status " << status;
  EXPECT_EQ(parent_speed, 650u) << "the parent's query ends as the server answers";
}

// The family refresh of a command channel open waits for the API lock once,
// and copies the family while it holds it.
TEST(EngineInfo, FamilyRefreshWaitsForTheApiLockOnce) {
  qztest::TempDir dir;
  use_folder(dir.path());
  log_into(dir);
  qzZibApiLockSetWaitForTest(100);
  FakeEngineServer server(QZ_ENGINE_SERVER.port, {{engine_reply({0, 0xCA, 10})}});
  ASSERT_TRUE(server.listening());
  std::promise<void> taken, done;
  std::thread holder([&] {
    qzZIBLockApi();
    taken.set_value();
    done.get_future().wait();
    qzZIBReleaseApi();
  });
  taken.get_future().wait();
  CaptureStderr();
  const uint32_t start = pl_tick_ms();
  qzZibEngineFamilyRefresh();
  const uint32_t spent = pl_tick_ms() - start;
  GetCapturedStderr();
  done.set_value();
  holder.join();

  EXPECT_STREQ(qzZibEngineFamily, "vosanto");
  EXPECT_LT(spent, 1000u);
  char id[16];
  snprintf(id, sizeof id, "%x", pl_thread_id());
  size_t timeouts = 0, releases = 0;
  for (const std::string& line : qztest::lines_of(qztest::read_file(dir.file("ziblog/varek_qelm_log.txt")))) {
    timeouts += line.find(std::string("#qzZIBLockApi by (") + id + ")# mutex timeout\n") != std::string::npos;
    releases += line.find(std::string("#qzZIBReleaseApi by (") + id + ")# release API\n") != std::string::npos;
  }
  EXPECT_EQ(timeouts, 1u);
  EXPECT_EQ(releases, 1u);
}

TEST(EngineInfo, NullBuffersAreLeftAlone) {
  qztest::TempDir dir;
  use_folder(dir.path());
  EXPECT_EQ(qzZIBgetEngineName(nullptr), 0);
  EXPECT_EQ(qzZIBgetEngineSpeed(nullptr), 0);
}

}  // namespace

namespace {

enum class ChildCall { Open, OpenEx, EngineName, EngineSpeed };

// 0 when the call answered as in a child: no channel, an unknown engine.
int call_in_child(ChildCall call) {
  qzZibOpenParam plain{};
  plain.host = "127.0.0.1";
  plain.port = 9;
  qzZibOpenParamEx ex{};
  ex.size = sizeof ex;
  ex.host = "127.0.0.1";
  ex.port = 9;
  char name[QZ_ZIB_ENGINE_NAME_SIZE] = "x";
  uint32_t speed[QZ_ZIB_ENGINE_SPEED_WORDS] = {1};
  switch (call) {
    case ChildCall::Open:
      return qzZIBopenCmdChannel(&plain) == reinterpret_cast<void*>(-1) ? 0 : 3;
    case ChildCall::OpenEx:
      return qzZIBopenCmdChannelEx(&ex) == reinterpret_cast<void*>(-1) ? 0 : 3;
    case ChildCall::EngineName:
      qzZIBgetEngineName(name);
      return name[0] == '\0' ? 0 : 3;
    case ChildCall::EngineSpeed:
      qzZIBgetEngineSpeed(speed);
      return speed[0] == 0 ? 0 : 3;
  }
  return 4;
}

}  // namespace

// In a forked child the opens fail and the getters answer unknown before
// any network step: no query reaches the engine-information server, which
// would have named the engine.
TEST(EngineInfo, ForkedChildOpensAndGettersAskNothing) {
  qztest::TempDir dir;
  setenv("TMPDIR", dir.path().c_str(), 1);
  qzZibStartUp(nullptr);
  const EngineScript known{engine_reply({0, 0xCA, 10})};
  FakeEngineServer server(QZ_ENGINE_SERVER.port, {known, known, known, known});
  ASSERT_TRUE(server.listening());
  const struct {
    const char* name;
    ChildCall call;
  } rows[] = {
      {"qzZIBopenCmdChannel", ChildCall::Open},
      {"qzZIBopenCmdChannelEx", ChildCall::OpenEx},
      {"qzZIBgetEngineName", ChildCall::EngineName},
      {"qzZIBgetEngineSpeed", ChildCall::EngineSpeed},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const int before = server.connections();
    const pid_t pid = fork();
    if (pid == 0) {
      alarm(10);
      _exit(call_in_child(row.call));
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    const bool ended = qztest::end_child(pid, 1000, &status);
    EXPECT_TRUE(ended) << "the child had not answered after 1 s";
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child's wait status " << status;
    EXPECT_EQ(server.connections(), before) << "the child queried the engine-information server";
  }
  qzZibShutDown();
}
