// The pre-filter end to end: the send exports on a command channel to a
// scripted controller on 127.0.0.1, with the real plug-in (which passes the
// core and user groups unchanged), and the engine family set the way a
// channel open sets it.
#include "qzPreFilter.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cmd_channel_fixture.h"
#include "log_lines.h"
#include "pl_fault.h"
#include "pl_net.h"
#include "plugin_folder.h"
#include "qzPreFilterTemplates.h"
#include "qzZibApiLock.h"
#include "qzZibChannelTable.h"
#include "qzZibClientApi.h"
#include "qzZibEngineFamily.h"
#include "qzZibLibHeap.h"
#include "qzZibLibMain.h"
#include "qzZibSyncChannel.h"
#include "qz_fake_peer.h"
#include "qz_lib_log.h"

namespace {

using qztest::command_reply;
using qztest::PeerScript;
using qztest::qelm;
using Lines = std::vector<std::string>;

std::string le16(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string le32(uint32_t v) { return le16(static_cast<uint16_t>(v)) + le16(static_cast<uint16_t>(v >> 16)); }
std::string bytes_of(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }
std::string bytes_of(const void* p, uint32_t n) { return p ? std::string(static_cast<const char*>(p), n) : ""; }

// The log lines since log was made, without the API lock's own lines.
Lines lines_of(const qztest::LibLog& log) {
  Lines out;
  for (std::string& l : qztest::log_lines(log.text()))
    if (l.rfind("#qzZIB", 0) != 0) out.push_back(std::move(l));
  return out;
}

// The QELM messages of the data frames that the peer received, in order.
std::vector<std::string> commands_received(const std::string& received) {
  std::vector<std::string> out;
  for (size_t at = 0;;) {
    size_t head_end = received.find("\r\n\r\n", at);
    size_t length_at = received.find("Content-Length: ", at);
    if (head_end == std::string::npos || length_at == std::string::npos || length_at > head_end) break;
    size_t n = std::stoul(received.substr(length_at + 16));
    if (head_end + 4 + n > received.size()) break;
    std::string body = received.substr(head_end + 4, n);
    if (body.size() >= 8 && body[1] == 6) {
      uint32_t payload;
      memcpy(&payload, body.data() + 4, 4);
      out.push_back(body.substr(8, ntohl(payload)));
    }
    at = head_end + 4 + n;
  }
  return out;
}

const std::string kMadeUpRebootReply = qelm(0x0100, 0x1100, 0xFFFF, le32(0) + le32(0) + le16(0xC000) + le16(0));
const std::string kMadeUpStopReply = qelm(0x01B0, 0x1100, 0xFFFF, le32(0) + le32(0) + le16(0x0100) + le16(0));
const std::string kRebootTemplate = bytes_of(qzRebootTemplate.data(), qzRebootTemplate.size());
const std::string kServiceStart = bytes_of(qzServiceStartTemplate.data(), qzServiceStartTemplate.size());

// What the controller answers: a service start reply of 20 bytes whose word
// at 18 is 0x42, a reboot reply of 28 bytes, and a reply to whatever the
// application sent itself.
const std::string kServiceStartReply = qelm(0x0100, 0x10F0, 0, le16(0) + le16(0x42));
const std::string kRebootReply = qelm(0x0100, 0x1100, 0, std::string(12, '\x01'));
const std::string kPeerReply = qelm(0x0100, 0x1234, 0, "from the controller");

// The library's process-wide parts, once for the suite, with the real
// plug-in in the library's own folder.
class PreFilter : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new qztest::PluginFolder;
    folder_->add_real("ulk.so");
    pl_net_startup(0x0002);
    qzZibHeapCreate();
    qzZibChannelTableInit();
    qzZIBInitApiLock();
    qzZibSetModuleHandle(folder_->add_client_lib());
  }
  static void TearDownTestSuite() {
    qzZibCloseAllCmdChannels();
    qzZibChannelTableClose();
    qzZibHeapDestroy();
    qzZibSetModuleHandle(nullptr);
    delete folder_;
  }
  void TearDown() override {
    if (channel_ != nullptr) qzZIBcloseChannel(channel_);
    pl_fault_clear();
    unsetenv("ZIB_USE_OLDREBOOT");
    unsetenv(QZ_JOBLIST_CREDENTIAL_ENV);
    qzZibEngineFamily[0] = '\0';
  }

  // A fresh channel whose peer answers the handshake, then each request with
  // the next reply, then runs tail.
  void open(const std::vector<std::string>& replies, PeerScript tail = PeerScript(),
            qzZibCallback callback = nullptr) {
    if (channel_ != nullptr) qzZIBcloseChannel(channel_);
    PeerScript s;
    qztest::answer_handshake(s);
    for (const std::string& r : replies) s.await_request().send(command_reply(r));
    for (auto& step : tail.steps) s.steps.push_back(step);
    peer_.script(s);
    qzZibOpenParam p = qztest::plain_param(peer_, callback);
    channel_ = qzZIBopenCmdChannelML(&p);
    ASSERT_NE(channel_, reinterpret_cast<void*>(-1));
    ++connection_;
  }
  void family(const char* name) { snprintf(qzZibEngineFamily, sizeof qzZibEngineFamily, "%s", name); }
  static void* message(const std::string& bytes) {
    void* m = qzZIBallocQelmMsg(static_cast<uint32_t>(bytes.size()));
    memcpy(m, bytes.data(), bytes.size());
    return m;
  }
  // The commands that the peer has received after the handshake, once n of
  // them have arrived.
  std::vector<std::string> commands(size_t n) {
    EXPECT_TRUE(qztest::wait_requests(peer_, 2 + n, connection_)) << "waiting for " << n << " commands";
    return commands_received(peer_.received(connection_));
  }

  static qztest::PluginFolder* folder_;
  qztest::FakePeer peer_;
  void* channel_ = nullptr;
  size_t connection_ = static_cast<size_t>(-1);
};

qztest::PluginFolder* PreFilter::folder_;

// The application's own reboot command, with codes of its own.
const std::string kAppReboot = qelm(0x0100, 0xC000, 0x0060, le32(0x11111111) + le32(0x22222222));

enum class Outcome {
  Replaced,   // service start, then the reboot with the code; handled
  Kept,       // ZIB_USE_OLDREBOOT: the application's command goes unchanged
  OldEngine,  // the reboot template without waiting; handled with a made-up reply
  OldPass,    // lantrix or vosanto keep the application's command
};

TEST_F(PreFilter, RebootByFamilySettingAndPath) {
  const struct {
    const char* family;
    const char* old_reboot;  // nullptr: unset
    uint32_t reply_size;
    Outcome reply_waiting, send_only;
  } rows[] = {
      {"", nullptr, 0, Outcome::Replaced, Outcome::Replaced},
      {"", "YES", 16, Outcome::Kept, Outcome::Kept},
      {"", "yes", 4096, Outcome::Replaced, Outcome::Replaced},
      {"", "YES ", 28, Outcome::Replaced, Outcome::Replaced},
      {"lantrix", nullptr, 16, Outcome::OldEngine, Outcome::OldPass},
      {"lantrix", "YES", 0, Outcome::OldPass, Outcome::OldPass},
      {"lantrix", "yes", 4096, Outcome::OldEngine, Outcome::OldPass},
      {"lantrix", "YES ", 28, Outcome::OldEngine, Outcome::OldPass},
      {"vosanto", nullptr, 4096, Outcome::OldEngine, Outcome::OldPass},
      {"vosanto", "YES", 28, Outcome::OldPass, Outcome::OldPass},
      {"vosanto", "yes", 0, Outcome::OldEngine, Outcome::OldPass},
      {"vosanto", "YES ", 16, Outcome::OldEngine, Outcome::OldPass},
      {"lantrixx", nullptr, 28, Outcome::Replaced, Outcome::Replaced},
      {"lantrixx", "YES", 4096, Outcome::Kept, Outcome::Kept},
      {"Vosanto", "yes", 16, Outcome::Replaced, Outcome::Replaced},
      {"Vosanto", "YES ", 0, Outcome::Replaced, Outcome::Replaced},
  };
  for (const auto& row : rows) {
    for (bool waits : {true, false}) {
      SCOPED_TRACE(std::string("family '") + row.family + "', ZIB_USE_OLDREBOOT " +
                   (row.old_reboot ? "'" + std::string(row.old_reboot) + "'" : "unset") +
                   (waits ? ", reply-waiting" : ", send-only"));
      family(row.family);
      if (row.old_reboot)
        setenv("ZIB_USE_OLDREBOOT", row.old_reboot, 1);
      else
        unsetenv("ZIB_USE_OLDREBOOT");
      const Outcome outcome = waits ? row.reply_waiting : row.send_only;
      switch (outcome) {
        case Outcome::Replaced: open({kServiceStartReply, kRebootReply}); break;
        case Outcome::OldEngine: open({}); break;  // the controller never answers it
        default: open({kPeerReply}); break;
      }

      qztest::LibLog log;
      void* reply = nullptr;
      uint32_t reply_length = 99;
      uint32_t rc = waits ? qzZIBsyncSendQelmMsg(channel_, message(kAppReboot), 16 + 8, &reply, row.reply_size,
                                                 &reply_length)
                          : qzZIBsendQelmCmd(channel_, message(kAppReboot), 16 + 8);

      Lines want_log = {"send reboot command."};
      std::vector<std::string> want_sent;
      std::string want_reply;
      uint32_t want_rc = 1;
      switch (outcome) {
        case Outcome::Replaced:
          want_log.insert(want_log.end(), {"send new reboot command()", "reboot response = 42"});
          want_sent = {kServiceStart, kRebootTemplate};
          want_reply = waits ? kMadeUpRebootReply : "";
          break;
        case Outcome::Kept:
          want_log.push_back("does not replace reboot command()");
          want_sent = {kAppReboot};
          want_reply = waits ? kPeerReply : "";
          want_rc = 0;
          break;
        case Outcome::OldEngine:
          want_log.insert(want_log.end(), {"Engine model is Taupel or Vint. So I do not replace the command.",
                                           "send rreboot command() but K582 never reply. So, I create the reply"});
          want_sent = {kRebootTemplate};
          want_reply = kMadeUpRebootReply;
          break;
        case Outcome::OldPass:
          want_log.push_back("Engine model is Taupel or Vint. So I do not replace the command.");
          want_sent = {kAppReboot};
          want_reply = waits ? kPeerReply : "";
          want_rc = 0;
          break;
      }
      if (waits && want_rc == 1) want_log.push_back("QELM send request has been filtered");

      EXPECT_EQ(rc, want_rc);
      EXPECT_EQ(commands(want_sent.size()), want_sent);
      if (waits) {
        EXPECT_EQ(bytes_of(reply, reply_length), want_reply);
        if (want_reply == kMadeUpRebootReply) {
          EXPECT_EQ(reply_length, 28u);
        }
        qzZIBdeallocQelmMsg(reply);
      } else {
        EXPECT_EQ(reply_length, 99u);
      }
      EXPECT_EQ(lines_of(log), want_log);
    }
  }
}

// The reboot that lantrix and vosanto get goes out without a wait, yet asks
// for a reply: a reply that comes is the library's to drop, and the
// application's next command on the same thread gets its own. A receive that
// times out leaves the reboot's reply owed, so the next command fails and
// never reaches the controller rather than get a reply that may be the
// reboot's.
TEST_F(PreFilter, OldEngineRebootsReplyNeverReachesTheNextCommand) {
  const std::string own = qelm(0x0100, 0x0234, 0x0060, le32(5));
  const struct {
    const char* name;
    bool answered;
  } rows[] = {{"the controller answers the reboot", true}, {"the reboot's receive times out", false}};
  for (const char* name : {"lantrix", "vosanto"}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(name) + ", " + row.name);
      family(name);
      PeerScript tail;
      if (!row.answered) tail.await_request().await_request().send(command_reply(kPeerReply));
      open(row.answered ? std::vector<std::string>{kRebootReply, kPeerReply} : std::vector<std::string>{}, tail);
      static_cast<qzZibChannel*>(channel_)->recv_timeout = 300;  // idle send task: read at its next receive

      void* reply = nullptr;
      uint32_t reply_length = 0;
      EXPECT_EQ(qzZIBsyncSendQelmMsg(channel_, message(kAppReboot), 24, &reply, 0, &reply_length), 1u);
      EXPECT_EQ(bytes_of(reply, reply_length), kMadeUpRebootReply);
      qzZIBdeallocQelmMsg(reply);

      reply = nullptr;
      reply_length = 0;
      EXPECT_EQ(qzZIBsyncSendQelmMsg(channel_, message(own), static_cast<uint32_t>(own.size()), &reply, 0,
                                     &reply_length),
                row.answered ? 0u : 0xFFFDu);
      EXPECT_EQ(bytes_of(reply, reply_length), row.answered ? kPeerReply : "");
      qzZIBdeallocQelmMsg(reply);
      if (row.answered) {
        EXPECT_EQ(commands(2), (std::vector<std::string>{kRebootTemplate, own}));
      } else {
        EXPECT_EQ(commands(1), std::vector<std::string>{kRebootTemplate});
      }
    }
  }
}

TEST_F(PreFilter, RebootsOfMLSendAreNotFiltered) {
  open({kPeerReply});
  qztest::LibLog log;
  void* reply = nullptr;
  uint32_t reply_length = 0;
  EXPECT_EQ(qzZIBsyncSendQelmMsgML(channel_, message(kAppReboot), 24, &reply, 0, &reply_length), 0u);
  EXPECT_EQ(commands(1), std::vector<std::string>{kAppReboot});
  EXPECT_EQ(bytes_of(reply, reply_length), kPeerReply);
  qzZIBdeallocQelmMsg(reply);
  EXPECT_EQ(lines_of(log), Lines{});
}

void free_reply(void* reply) { qzZIBdeallocQelmMsg(reply); }

// Replies of a callback channel never come back to a waiting thread, so the
// replacement sequence cannot run there: the reboot goes as it is.
TEST_F(PreFilter, SendOnlyRebootOnACallbackChannelPassesUnchanged) {
  open({kPeerReply}, PeerScript(), reinterpret_cast<qzZibCallback>(free_reply));
  qztest::LibLog log;
  EXPECT_EQ(qzZIBsendQelmCmd(channel_, message(kAppReboot), 24), 0u);
  EXPECT_EQ(commands(1), std::vector<std::string>{kAppReboot});
  EXPECT_EQ(lines_of(log), Lines{});
}

// A job record of the job-list reply with the fields that the pre-filter reads.
std::string job_record(uint32_t id, uint32_t handle, const std::string& name, uint16_t status, uint16_t up_time) {
  std::string r(380, '\0');
  memcpy(&r[0], le32(id).data(), 4);
  memcpy(&r[8], le32(handle).data(), 4);
  memcpy(&r[28], name.data(), std::min<size_t>(name.size(), 24));
  memcpy(&r[160], le16(status).data(), 2);
  memcpy(&r[350], le16(up_time).data(), 2);
  return r;
}

std::string job_list_reply(uint32_t total, uint32_t count, const std::vector<std::string>& records) {
  std::string body = le16(0) + le16(0) + le32(total) + le32(count) + le32(0);
  for (const std::string& r : records) body += r;
  return qelm(0x0100, 0x12F5, 0, body);
}

std::string stop_command(uint32_t id, uint32_t handle) {
  return qelm(0x0100, 0x0100, 0x0060, le32(1) + le32(id) + le32(handle));
}

const std::string kAppStop = qelm(0x01B0, 0x0100, 0x0060, le32(7));
const std::string kStopReply = qelm(0x0100, 0x1100, 0, std::string(12, '\0'));
const std::string kWarnForwarded = "[warning] actual response length [28] is different from expected length [100]";

TEST_F(PreFilter, UserStopOnLantrixOrVosantoPassesUnchanged) {
  for (const char* name : {"lantrix", "vosanto"}) {
    SCOPED_TRACE(name);
    family(name);
    open({kPeerReply});
    qztest::LibLog log;
    void* reply = nullptr;
    uint32_t reply_length = 0;
    EXPECT_EQ(qzZIBsyncSendQelmMsg(channel_, message(kAppStop), static_cast<uint32_t>(kAppStop.size()), &reply, 0,
                                   &reply_length),
              0u);
    EXPECT_EQ(commands(1), std::vector<std::string>{kAppStop});
    EXPECT_EQ(bytes_of(reply, reply_length), kPeerReply);
    qzZIBdeallocQelmMsg(reply);
    EXPECT_EQ(lines_of(log),
              (Lines{"Engine model is Taupel or Vint. So I do not replace the command."}));
  }
}

TEST_F(PreFilter, UserStopStopsTheListedJobsOfStatus6And9) {
  setenv(QZ_JOBLIST_CREDENTIAL_ENV, "t3st-cred", 1);
  uint8_t inquiry_bytes[472];
  qzJobListInquiryBuild(inquiry_bytes);
  const std::string inquiry = bytes_of(inquiry_bytes, sizeof inquiry_bytes);
  ASSERT_EQ(inquiry.substr(136, 10), std::string("t3st-cred\0", 10));

  const std::string three = job_list_reply(
      5, 3, {job_record(0x50001, 0xA1, "first", 6, 0x0A00), job_record(2, 0xA2, "second", 7, 0x0100),
             job_record(3, 0xA3, "third-with-a-name-longer-than-24", 9, 0)});
  // The same list cut just behind the last record's status word.
  std::string cut = three;
  cut.resize(32 + 2 * 380 + 162);
  cut = qelm(0x0100, 0x12F5, 0, cut.substr(16));
  std::vector<std::string> hundred_records;
  for (uint32_t i = 0; i < 100; ++i) hundred_records.push_back(job_record(i, 0x100 + i, "j", i == 55 ? 6 : i == 56 ? 9 : 7, 0));
  const std::string hundred = job_list_reply(100, 100, hundred_records);

  const struct {
    const char* name;
    std::vector<std::string> replies;  // after the forwarded command's
    bool reset_after_inquiry;
    std::vector<std::string> stops;
    size_t job_lines;
    std::string count_line;
  } rows[] = {
      {"three records, two to stop", {three, kStopReply, kStopReply}, false,
       {stop_command(1, 0xA1), stop_command(3, 0xA3)}, 3, "get 3 jobs in total 5 jobs"},
      {"a last record cut behind its status word is stopped", {cut, kStopReply, kStopReply}, false,
       {stop_command(1, 0xA1), stop_command(3, 0xA3)}, 3, "get 3 jobs in total 5 jobs"},
      {"a reply of 100 records handles the 56 that fit", {hundred, kStopReply}, false, {stop_command(55, 0x137)}, 56,
       "get 100 jobs in total 100 jobs"},
      {"no reply lists nothing", {}, true, {}, 0, "get 0 jobs in total 0 jobs"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> replies = {kStopReply};  // 28 bytes to the forwarded command
    replies.insert(replies.end(), row.replies.begin(), row.replies.end());
    PeerScript tail;
    if (row.reset_after_inquiry) tail.await_request().reset();
    open(replies, tail);

    qztest::LibLog log;
    void* reply = nullptr;
    uint32_t reply_length = 0;
    EXPECT_EQ(qzZIBsyncSendQelmMsg(channel_, message(kAppStop), static_cast<uint32_t>(kAppStop.size()), &reply, 0,
                                   &reply_length),
              1u);
    EXPECT_EQ(bytes_of(reply, reply_length), kMadeUpStopReply);
    qzZIBdeallocQelmMsg(reply);

    std::vector<std::string> want = {kAppStop, inquiry};
    want.insert(want.end(), row.stops.begin(), row.stops.end());
    EXPECT_EQ(commands(want.size()), want);

    Lines lines = lines_of(log);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 3), (Lines{kWarnForwarded, "funcID=1b0 cmdID=100",
                                                             "cancelRunningPrintJob()"}));
    EXPECT_NE(std::find(lines.begin(), lines.end(), row.count_line), lines.end());
    size_t job = 0, stop = 0;
    for (const std::string& l : lines) {
      job += l.rfind("JOB ID = ", 0) == 0;
      stop += l.rfind("stop JOB ID = ", 0) == 0;
    }
    EXPECT_EQ(job, row.job_lines);
    EXPECT_EQ(stop, row.job_lines);
    if (row.job_lines == 3) {
      for (const char* l : {"JOB ID = 1 JOB HANDLE = a1 job name = first status = 6 total up time = 10",
                            "JOB ID = 3 JOB HANDLE = a3 job name = third-with-a-name-longer status = 9 total up time = 0",
                            "stop JOB ID = 2 JOB HANDLE = a2 status = 7"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), l), lines.end()) << l;
    }
  }
}

// A date-time setting: item 2.2, the text block at block_at (18 bytes of
// date and time, then the 44-byte time zone field), 104 bytes in all.
std::string datetime_setting(uint32_t block_at, const std::string& zone, uint16_t item = 2,
                             uint16_t field_tail = 0) {
  std::string body(104 - 16, '\0');
  memcpy(&body[20 - 16], le16(2).data(), 2);
  memcpy(&body[22 - 16], le16(item).data(), 2);
  memcpy(&body[block_at - 16], "2026/12/26 10:20:0", 18);
  memcpy(&body[block_at + 18 - 16], zone.data(), zone.size());
  memcpy(&body[block_at + 18 + 40 - 16], le16(field_tail).data(), 2);
  return qelm(0x0100, 0x03F0, 0x0060, body);
}

// The application's replies stay its own around a handled command: a reply
// that it left pending is not taken by the handler's waits, and a reply that
// came too late reaches no later command (which fails instead).
TEST_F(PreFilter, ApplicationRepliesStayItsOwnAroundAHandledCommand) {
  const std::string pending = qelm(0x0100, 0x0201, 0x0060, "pending");
  const std::string pending_reply = qelm(0x0100, 0x1201, 0, "the pending command's reply");
  const std::string next = qelm(0x0100, 0x0202, 0x0060, "next");
  const std::string next_reply = qelm(0x0100, 0x1202, 0, "the next command's reply");
  const std::string plain = qelm(0x0100, 0x0203, 0x0060, "plain");
  const std::string plain_reply = qelm(0x0100, 0x1203, 0, "the plain command's late reply");
  const std::string datetime = datetime_setting(40, "TIMEZONE=JST::+9:0:0");
  const std::string datetime_reply = qelm(0x0100, 0x13F0, 0, std::string(68, '\x07'));
  const std::string jobs = job_list_reply(1, 1, {job_record(4, 0xA4, "late", 6, 0)});
  const uint32_t kLate = 200;  // the channel's receive time-out when a reply comes late
  const struct {
    const char* name;
    bool pending;  // sent first with qzZIBsendQelmCmd, its reply taken after
    std::string command;
    uint32_t command_code;
    std::vector<std::string> replies;  // in time, one per request
    std::string late;  // the last request's reply, sent once one more request arrived
    uint16_t next_code;  // the next command's: 0 with its own reply, or a failure
  } rows[] = {
      {"a pending reply before a reboot", true, kAppReboot, 1,
       {pending_reply, kServiceStartReply, kRebootReply, next_reply}, "", 0},
      {"a pending reply before a user stop", true, kAppStop, 1,
       {pending_reply, kStopReply, job_list_reply(0, 0, {}), next_reply}, "", 0},
      {"a pending reply before a date-time setting", true, datetime, 1, {pending_reply, datetime_reply, next_reply},
       "", 0},
      {"a reply later than the time-out", false, plain, 0xFFFF, {}, plain_reply, 0xFFFD},
      {"the job list later than the time-out", false, kAppStop, 1, {kStopReply}, jobs, 0xFFFD},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    PeerScript tail;
    if (!row.late.empty()) tail.await_request().await_request().send(command_reply(row.late));
    open(row.replies, tail);
    if (!row.late.empty()) static_cast<qzZibChannel*>(channel_)->recv_timeout = kLate;

    if (row.pending) {
      EXPECT_EQ(qzZIBsendQelmCmd(channel_, message(pending), static_cast<uint32_t>(pending.size())), 0u);
    }
    void* reply = nullptr;
    uint32_t reply_length = 0;
    EXPECT_EQ(qzZIBsyncSendQelmMsg(channel_, message(row.command), static_cast<uint32_t>(row.command.size()),
                                   &reply, 0, &reply_length),
              row.command_code);
    qzZIBdeallocQelmMsg(reply);
    if (row.pending) {
      reply = nullptr;
      EXPECT_EQ(qzZIBrecvQelmRsp(channel_, &reply, 0, &reply_length), 0u);
      EXPECT_EQ(bytes_of(reply, reply_length), pending_reply);
      qzZIBdeallocQelmMsg(reply);
    }

    reply = nullptr;
    EXPECT_EQ(qzZIBsyncSendQelmMsg(channel_, message(next), static_cast<uint32_t>(next.size()), &reply, 0,
                                   &reply_length),
              row.next_code);
    EXPECT_EQ(bytes_of(reply, reply_length), row.next_code == 0 ? next_reply : "");
    qzZIBdeallocQelmMsg(reply);
  }
}

TEST_F(PreFilter, TimezoneSettingGetsTheFixedDaylightSavingRule) {
  const std::string reply84 = qelm(0x0100, 0x13F0, 0, std::string(68, '\x07'));
  const std::string reply28 = qelm(0x0100, 0x13F0, 0, std::string(12, '\x07'));
  const std::string jst = "TIMEZONE=JST::+9:0:0";
  const struct {
    const char* name;
    const char* family;
    std::string command;
    std::string sent;       // what the peer receives
    std::string peer_reply;
    bool handled;
    std::string result_line;  // "" when the command is not a date-time setting
  } rows[] = {
      {"others at 40", "", datetime_setting(40, jst), datetime_setting(40, "TIMEZONE=JST::+9:033002:102603"), reply84,
       true, "timezone overwite result = TIMEZONE=JST::+9:033002:102603"},
      {"lantrix at 36, short reply", "lantrix", datetime_setting(36, jst),
       datetime_setting(36, "TIMEZONE=JST::+9:033002:102603"), reply28, true,
       "timezone overwite result (taupel) = TIMEZONE=JST::+9:033002:102603"},
      {"any case", "vosanto", datetime_setting(40, "timezone=est::-5:0311:1104"),
       datetime_setting(40, "timezone=est::-5:033002:102603"), reply84, true,
       "timezone overwite result = timezone=est::-5:033002:102603"},
      {"lantrix layout on another family", "", datetime_setting(36, jst), datetime_setting(36, jst), kPeerReply,
       false, "Format is NOT correct. Original timezone = ZONE=JST::+9:0:0"},
      {"no time zone text", "", datetime_setting(40, "TZ=EST"), datetime_setting(40, "TZ=EST"), kPeerReply, false,
       "Format is NOT correct. Original timezone = TZ=EST"},
      {"field too full", "", datetime_setting(40, jst, 2, 0x2020), datetime_setting(40, jst, 2, 0x2020), kPeerReply,
       false, "command is date time set"},
      {"another item", "", datetime_setting(40, jst, 3), datetime_setting(40, jst, 3), kPeerReply, false, ""},
      {"too short for its text block", "", datetime_setting(40, jst).substr(0, 101),
       datetime_setting(40, jst).substr(0, 101), kPeerReply, false, "command is date time set"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    family(row.family);
    open({row.peer_reply});
    qztest::LibLog log;
    void* reply = nullptr;
    uint32_t reply_length = 0;
    EXPECT_EQ(qzZIBsyncSendQelmMsg(channel_, message(row.command), static_cast<uint32_t>(row.command.size()), &reply,
                                   0, &reply_length),
              row.handled ? 1u : 0u);
    EXPECT_EQ(commands(1), std::vector<std::string>{row.sent});
    std::string want_reply = row.peer_reply;
    if (row.handled) want_reply.resize(84, '\0');  // zeros where the controller sent nothing
    EXPECT_EQ(bytes_of(reply, reply_length), want_reply);
    qzZIBdeallocQelmMsg(reply);
    Lines lines = lines_of(log);
    if (row.result_line.empty()) {
      EXPECT_EQ(lines, Lines{});
    } else {
      EXPECT_NE(std::find(lines.begin(), lines.end(), row.result_line), lines.end()) << log.text();
    }
  }
}

TEST_F(PreFilter, TimezoneSettingPassesWhenItsCopyCannotBeMade) {
  const std::string command = datetime_setting(40, "TIMEZONE=JST::+9:0:0");
  open({kPeerReply});
  qztest::LibLog log;
  void* reply = nullptr;
  uint32_t reply_length = 0;
  void* app_command = message(command);
  pl_fault_inject(PL_CALL_MMAP, 1, ENOMEM);  // the saved copy
  EXPECT_EQ(qzZIBsyncSendQelmMsg(channel_, app_command, static_cast<uint32_t>(command.size()), &reply, 0,
                                 &reply_length),
            0u);
  EXPECT_EQ(commands(1), std::vector<std::string>{command});
  EXPECT_EQ(bytes_of(reply, reply_length), kPeerReply);
  qzZIBdeallocQelmMsg(reply);
  EXPECT_EQ(lines_of(log), (Lines{"ERROR!! bug bug"}));
}

TEST_F(PreFilter, SavedSlotIsEmptyAfterEveryHandling) {
  open({kServiceStartReply, kRebootReply});
  EXPECT_EQ(qzZIBsendQelmCmd(channel_, message(kAppReboot), 24), 1u);
  const qzPreFilterSavedCommand saved = getOriginalCommand();
  EXPECT_EQ(saved.message, nullptr);
  EXPECT_EQ(saved.length, 0u);
  EXPECT_EQ(saved.channel, nullptr);
}

// The saved command as a copy of its bytes; "" when the slot is empty.
std::string saved_bytes() {
  qzPreFilterSavedCommand saved = getOriginalCommand();
  std::string bytes = bytes_of(saved.message, saved.length);
  qzZIBdeallocQelmMsg(saved.message);
  return bytes;
}

// Two handlings that overlap (as after a wait for the API lock timed out):
// the one that ends first leaves the other's saved command alone, and the
// slot is empty once both have ended.
TEST_F(PreFilter, OverlappingHandlingsFreeOnlyTheirOwnSavedCommand) {
  PeerScript first;
  first.await_request().await_release().send(command_reply(kServiceStartReply));
  first.await_request().send(command_reply(kRebootReply));
  open({}, first);

  qztest::FakePeer other_peer;
  PeerScript second;
  qztest::answer_handshake(second).await_request().await_release().send(command_reply(kStopReply));
  second.await_request().send(command_reply(job_list_reply(0, 0, {})));
  other_peer.script(second);
  qzZibOpenParam p = qztest::plain_param(other_peer);
  void* other = qzZIBopenCmdChannelML(&p);
  ASSERT_NE(other, reinterpret_cast<void*>(-1));

  void* reboot_reply = nullptr;
  uint32_t reboot_length = 0;
  std::thread reboot([&] {
    EXPECT_EQ(qzPreFilterSyncSend(static_cast<qzZibChannel*>(channel_), message(kAppReboot), 24, &reboot_reply, 0,
                                  &reboot_length),
              1u);
  });
  ASSERT_TRUE(qztest::wait_requests(peer_, 3, connection_));  // the service start is out
  EXPECT_EQ(saved_bytes(), kAppReboot);

  void* stop_reply = nullptr;
  uint32_t stop_length = 0;
  std::thread stop([&] {
    EXPECT_EQ(qzPreFilterSyncSend(static_cast<qzZibChannel*>(other), message(kAppStop),
                                  static_cast<uint32_t>(kAppStop.size()), &stop_reply, 0, &stop_length),
              1u);
  });
  ASSERT_TRUE(qztest::wait_requests(other_peer, 3));  // the stop is forwarded
  EXPECT_EQ(saved_bytes(), kAppStop);

  peer_.release();
  reboot.join();
  EXPECT_EQ(bytes_of(reboot_reply, reboot_length), kMadeUpRebootReply);
  EXPECT_EQ(saved_bytes(), kAppStop) << "the reboot's end must not empty the stop's slot";

  other_peer.release();
  stop.join();
  EXPECT_EQ(bytes_of(stop_reply, stop_length), kMadeUpStopReply);
  EXPECT_EQ(saved_bytes(), "");
  qzZIBdeallocQelmMsg(reboot_reply);
  qzZIBdeallocQelmMsg(stop_reply);
  qzZIBcloseChannel(other);
}

}  // namespace
