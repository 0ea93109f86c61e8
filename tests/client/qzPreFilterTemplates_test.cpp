#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qzPreFilterTemplates.h"
#include "qzZibClientApi.h"
#include "qzZibDriverMsgMem.h"
#include "log_lines.h"
#include "qz_lib_log.h"

namespace {

std::string hex(const uint8_t* p, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    snprintf(b, sizeof b, i + 1 < n ? "%02x " : "%02x", p[i]);
    s += b;
  }
  return s;
}

TEST(PreFilterTemplates, FixedCommandsByteForByte) {
  uint8_t stop[QZ_STOPJOB_SIZE];
  qzStopJobBuild(stop, 0x1234, 0xABCDEF01);
  const struct {
    const char* name;
    const uint8_t* bytes;
    size_t size;
    const char* expected;
  } rows[] = {
      {"reboot with the confirmation code twice", qzRebootTemplate.data(), qzRebootTemplate.size(),
       "00 01 00 c0 60 00 00 00 00 00 00 00 00 00 00 00 54 42 45 52 54 42 45 52"},
      {"service start", qzServiceStartTemplate.data(), qzServiceStartTemplate.size(),
       "00 01 f0 00 60 00 00 00 00 00 00 00 14 00 00 00 "
       "fd ff 08 00 01 00 04 00 11 00 04 10 00 00 00 00 ff ff 02 00"},
      {"stop of one job", stop, sizeof stop,
       "00 01 00 01 60 00 00 00 00 00 00 00 0c 00 00 00 01 00 00 00 34 12 00 00 01 ef cd ab"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(hex(row.bytes, row.size), row.expected);
  }
}

// The job-list inquiry as the controller reads it, built field by field.
std::vector<uint8_t> expected_inquiry(const std::string& credential) {
  std::vector<uint8_t> m(472, 0);
  auto put16 = [&](size_t at, uint16_t v) {
    m[at] = static_cast<uint8_t>(v);
    m[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  auto put_text = [&](size_t at, const std::string& t) { memcpy(&m[at], t.data(), t.size()); };
  put16(0, 0x0100);
  put16(2, 0x02F5);
  put16(4, 0x0060);
  put16(12, 456);
  const struct {
    size_t at;
    uint16_t v;
  } words[] = {{16, 0xFFFD}, {18, 2}, {20, 4}, {32, 0xFFFA}, {34, 4}, {44, 1},
               {46, 7},      {56, 1}, {58, 3}, {96, 1},      {468, 0xFFFF}, {470, 21660}};
  for (const auto& w : words) put16(w.at, w.v);
  put_text(60, "owner");
  put_text(100, "user");
  put_text(136, credential);
  put_text(204, "domain");
  return m;
}

TEST(PreFilterTemplates, JobListInquiryTakesItsCredentialFromTheSetting) {
  const std::string long_text(80, 'k');
  const struct {
    const char* name;
    const char* value;  // nullptr: unset
    std::string credential;
  } rows[] = {
      {"unset", nullptr, "quillrow"},
      {"empty", "", "quillrow"},
      {"set", "s3cr3t-t3xt", "s3cr3t-t3xt"},
      {"longer than the field: cut to keep its terminator", long_text.c_str(), long_text.substr(0, 67)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.value)
      setenv(QZ_JOBLIST_CREDENTIAL_ENV, row.value, 1);
    else
      unsetenv(QZ_JOBLIST_CREDENTIAL_ENV);
    std::vector<uint8_t> built(472, 0xEE);
    qzJobListInquiryBuild(built.data());
    EXPECT_EQ(hex(built.data(), built.size()), hex(expected_inquiry(row.credential).data(), 472));
  }
  unsetenv(QZ_JOBLIST_CREDENTIAL_ENV);
}

TEST(PreFilterTemplates, MadeUpReplyHoldsTheAnsweredCommandInEveryBufferSize) {
  const struct {
    const char* name;
    uint32_t buffer_size;
    uint32_t allocated;
  } rows[] = {{"no size", 0, 28}, {"too small", 10, 28}, {"exact", 28, 28}, {"larger", 4096, 4096}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto* reply = static_cast<uint8_t*>(qzPreFilterMakeReply(0x0100, 0xC000, row.buffer_size));
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(hex(reply, 28),
              "00 01 00 11 ff ff 00 00 00 00 00 00 0c 00 00 00 00 00 00 00 00 00 00 00 00 c0 00 00");
    EXPECT_EQ(reinterpret_cast<const qzZibMsgMemHeader*>(reply - 16)->user_size, row.allocated);
    qzZIBdeallocQelmMsg(reply);
  }
  auto* stop_reply = static_cast<uint8_t*>(qzPreFilterMakeReply(0x01B0, 0x0100, 0));
  ASSERT_NE(stop_reply, nullptr);
  EXPECT_EQ(hex(stop_reply, 4), "b0 01 00 11");
  EXPECT_EQ(hex(stop_reply + 24, 2), "00 01");
  qzZIBdeallocQelmMsg(stop_reply);
}

// The buffer is zero-filled before the reply lands in it, so the count
// alone decides, bounded by the 56 records that fit; what did not arrive
// reads as zeros.
TEST(PreFilterTemplates, JobRecordCountIsBoundedByTheRecordsThatFit) {
  const struct {
    const char* name;
    int32_t count;
    uint32_t records;
  } rows[] = {
      {"three", 3, 3},          {"all that fit", 56, 56},  {"one more than fit", 57, 56},
      {"a hundred", 100, 56},   {"none", 0, 0},            {"negative count", -1, 0},
      {"most negative", INT32_MIN, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> reply(QZ_JOBLIST_REPLY_SIZE, 0);
    qzPfPut32(&reply[24], static_cast<uint32_t>(row.count));
    EXPECT_EQ(qzJobListRecordCount(reply.data()), row.records);
  }
}

TEST(PreFilterTemplates, TimezoneRuleReplacesTheDaylightSavingPart) {
  const std::string prefix20(20, 'x');
  const struct {
    const char* name;
    std::string text;
    int position;        // of the daylight-saving start; -1: no match
    std::string result;  // the field's text afterwards, up to the first NUL or its end
    std::vector<std::string> logged;  // whole match, zone, difference, start, end
  } rows[] = {
      {"all zeros", "TIMEZONE=JST::+9:0:0", 17, "TIMEZONE=JST::+9:033002:102603",
       {"TIMEZONE=JST::+9:0:0", "JST", "+9", "0", "0"}},
      {"any case", "timezone=est::-5:0311:1104", 17, "timezone=est::-5:033002:102603",
       {"timezone=est::-5:0311:1104", "est", "-5", "0311", "1104"}},
      {"not a time zone text", "TZ=EST", -1, "TZ=EST", {}},
      {"longer rule keeps its tail", "TIMEZONE=CET::+1:0000000000:00000000", 17,
       "TIMEZONE=CET::+1:033002:102603000000",
       {"TIMEZONE=CET::+1:0000000000:00000000", "CET", "+1", "0000000000", "00000000"}},
      {"not at the start, empty parts", "GMT TIMEZONE=UTC::0::", 20, "GMT TIMEZONE=UTC::0:033002:102603",
       {"TIMEZONE=UTC::0::", "UTC", "0", "", ""}},
      {"rule cut at the field's end", prefix20 + "TIMEZONE=JST::+9:0:0", 37, prefix20 + "TIMEZONE=JST::+9:033002:",
       {"TIMEZONE=JST::+9:0:0", "JST", "+9", "0", "0"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    qztest::LibLog log;
    uint8_t field[QZ_TIMEZONE_FIELD_SIZE + 4];
    memset(field, 0, sizeof field);
    memset(field + QZ_TIMEZONE_FIELD_SIZE, 0xEE, 4);
    memcpy(field, row.text.data(), row.text.size());
    int at = qzTimezoneMatch(field);
    ASSERT_EQ(at, row.position);
    if (at >= 0) qzTimezoneWriteRule(field, static_cast<uint32_t>(at));
    const char* text = reinterpret_cast<const char*>(field);
    EXPECT_EQ(std::string(text, strnlen(text, QZ_TIMEZONE_FIELD_SIZE)), row.result);
    EXPECT_EQ(hex(field + QZ_TIMEZONE_FIELD_SIZE, 4), "ee ee ee ee") << "nothing written past the field";

    std::vector<std::string> expected;
    if (row.logged.empty()) {
      expected = {"Format is NOT correct. Original timezone = " + row.text};
    } else {
      expected = {"Format is correct. Original timezone = " + row.text, "Whole string : " + row.logged[0],
                  "Time zone : " + row.logged[1],  "Time diff : " + row.logged[2],
                  "DST start : " + row.logged[3],  "DST end   : " + row.logged[4]};
    }
    EXPECT_EQ(qztest::log_lines(log.text()), expected);
  }
}

}  // namespace
