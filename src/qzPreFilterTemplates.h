// The messages that the command pre-filter builds itself, and the pieces of
// the job-list reply and the date-time setting that it reads or rewrites.
// Every message is a QELM message in the host's byte order.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

// The code that the controller requires, twice, in a reboot command before
// it reboots.
constexpr uint32_t QZ_REBOOT_CONFIRM_CODE = 0x52454254;

// The environment variable that holds the credential text of the job-list
// inquiry; unset or empty means QZ_JOBLIST_CREDENTIAL_DEFAULT.
constexpr const char* QZ_JOBLIST_CREDENTIAL_ENV = "ZIB_JOBLIST_CREDENTIAL";
constexpr const char* QZ_JOBLIST_CREDENTIAL_DEFAULT = "quillrow";

constexpr uint16_t QZ_FUNC_CORE = 0x0100;
constexpr uint16_t QZ_FUNC_USER = 0x01B0;
constexpr uint16_t QZ_TXCORE_REBOOT = 0xC000;
constexpr uint16_t QZ_TXCORE_USERSET = 0x03F0;
constexpr uint16_t QZ_TXCORE_SERVSTART = 0x00F0;
constexpr uint16_t QZ_TXCORE_JOBLISTINQ = 0x02F5;
constexpr uint16_t QZ_TXCORE_STOP = 0x0100;
constexpr uint16_t QZ_TXUSER_STOP = 0x0100;
constexpr uint16_t QZ_REPLY_CMD_ID = 0x1100;
constexpr uint16_t QZ_NO_REPLY_MODE = 0xFFFF;

constexpr uint32_t QZ_REBOOT_SIZE = 24;
constexpr uint32_t QZ_SERVSTART_SIZE = 36;
constexpr uint32_t QZ_JOBLIST_INQ_SIZE = 472;
constexpr uint32_t QZ_STOPJOB_SIZE = 28;
constexpr uint32_t QZ_MADE_UP_REPLY_SIZE = 28;
constexpr uint32_t QZ_TIMEZONE_REPLY_SIZE = 84;
constexpr uint32_t QZ_SERVSTART_REPLY_SIZE = 20;
constexpr uint32_t QZ_STOPJOB_REPLY_SIZE = 28;
constexpr uint32_t QZ_FORWARD_REPLY_SIZE = 100;
constexpr uint32_t QZ_FORWARD_BUFFER_SIZE = 128;

// The job-list reply: its head, and the 380-byte records from byte 32, as
// many as fit the reply capacity.
constexpr uint32_t QZ_JOBLIST_REPLY_SIZE = 21660;
constexpr uint32_t QZ_JOBLIST_TOTAL_AT = 20;
constexpr uint32_t QZ_JOBLIST_COUNT_AT = 24;
constexpr uint32_t QZ_JOBLIST_RECORDS_AT = 32;
constexpr uint32_t QZ_JOBLIST_RECORD_SIZE = 380;
constexpr uint32_t QZ_JOBLIST_MAX_RECORDS = (QZ_JOBLIST_REPLY_SIZE - QZ_JOBLIST_RECORDS_AT) / QZ_JOBLIST_RECORD_SIZE;
static_assert(QZ_JOBLIST_MAX_RECORDS == 56, "56 job records fit the job-list reply");

// The fields of one job record that the pre-filter reads.
constexpr uint32_t QZ_JOB_ID_AT = 0;
constexpr uint32_t QZ_JOB_HANDLE_AT = 8;
constexpr uint32_t QZ_JOB_NAME_AT = 28;
constexpr uint32_t QZ_JOB_NAME_SIZE = 24;
constexpr uint32_t QZ_JOB_STATUS_AT = 160;
constexpr uint32_t QZ_JOB_UPTIME_AT = 350;

// The job-list inquiry's credential field: from 136 up to 204, always
// NUL-terminated.
constexpr uint32_t QZ_JOBLIST_CREDENTIAL_AT = 136;
constexpr uint32_t QZ_JOBLIST_CREDENTIAL_SIZE = 68;

template <size_t N>
using qzMsgTemplate = std::array<uint8_t, N>;

namespace qzpf_detail {
template <size_t N>
constexpr void put16(qzMsgTemplate<N>& m, size_t at, uint16_t v) {
  m[at] = static_cast<uint8_t>(v);
  m[at + 1] = static_cast<uint8_t>(v >> 8);
}
template <size_t N>
constexpr void put32(qzMsgTemplate<N>& m, size_t at, uint32_t v) {
  put16(m, at, static_cast<uint16_t>(v));
  put16(m, at + 2, static_cast<uint16_t>(v >> 16));
}
template <size_t N>
constexpr void puttext(qzMsgTemplate<N>& m, size_t at, const char* text) {
  for (size_t i = 0; text[i] != '\0'; ++i) m[at + i] = static_cast<uint8_t>(text[i]);
}
template <size_t N>
constexpr void header(qzMsgTemplate<N>& m, uint16_t func_id, uint16_t cmd_id, uint16_t reply_mode, uint32_t length) {
  put16(m, 0, func_id);
  put16(m, 2, cmd_id);
  put16(m, 4, reply_mode);
  put32(m, 12, length);
}

constexpr qzMsgTemplate<QZ_REBOOT_SIZE> reboot() {
  qzMsgTemplate<QZ_REBOOT_SIZE> m{};
  // The header's length stays 0 although the two codes follow: the
  // controller expects the command in exactly this form.
  header(m, QZ_FUNC_CORE, QZ_TXCORE_REBOOT, 0x0060, 0);
  put32(m, 16, QZ_REBOOT_CONFIRM_CODE);
  put32(m, 20, QZ_REBOOT_CONFIRM_CODE);
  return m;
}

constexpr qzMsgTemplate<QZ_SERVSTART_SIZE> service_start() {
  qzMsgTemplate<QZ_SERVSTART_SIZE> m{};
  header(m, QZ_FUNC_CORE, QZ_TXCORE_SERVSTART, 0x0060, 20);
  constexpr uint16_t words[] = {0xFFFD, 0x0008, 0x0001, 0x0004, 0x0011, 0x1004, 0x0000, 0x0000, 0xFFFF, 0x0002};
  for (size_t i = 0; i < 10; ++i) put16(m, 16 + 2 * i, words[i]);
  return m;
}

constexpr qzMsgTemplate<QZ_JOBLIST_INQ_SIZE> joblist_inquiry() {
  qzMsgTemplate<QZ_JOBLIST_INQ_SIZE> m{};
  header(m, QZ_FUNC_CORE, QZ_TXCORE_JOBLISTINQ, 0x0060, QZ_JOBLIST_INQ_SIZE - 16);
  put16(m, 16, 0xFFFD);
  put16(m, 18, 2);
  put16(m, 20, 4);  // list kind 4: the records that the pre-filter reads
  put16(m, 32, 0xFFFA);
  put16(m, 34, 4);
  put16(m, 44, 1);
  put16(m, 46, 7);
  put16(m, 56, 1);
  put16(m, 58, 3);
  puttext(m, 60, "owner");
  put16(m, 96, 1);
  puttext(m, 100, "user");
  puttext(m, 204, "domain");
  put16(m, 468, 0xFFFF);
  put16(m, 470, static_cast<uint16_t>(QZ_JOBLIST_REPLY_SIZE));
  return m;
}

constexpr qzMsgTemplate<QZ_STOPJOB_SIZE> stop_job() {
  qzMsgTemplate<QZ_STOPJOB_SIZE> m{};
  header(m, QZ_FUNC_CORE, QZ_TXCORE_STOP, 0x0060, 12);
  put32(m, 16, 1);
  return m;
}
}  // namespace qzpf_detail

inline constexpr auto qzRebootTemplate = qzpf_detail::reboot();
inline constexpr auto qzServiceStartTemplate = qzpf_detail::service_start();
// Without its credential text: qzJobListInquiryBuild adds it.
inline constexpr auto qzJobListInquiryTemplate = qzpf_detail::joblist_inquiry();
// Job id and handle at 20 and 24 are filled in by qzStopJobBuild.
inline constexpr auto qzStopJobTemplate = qzpf_detail::stop_job();

static_assert(sizeof(qzRebootTemplate) == 24, "reboot command is 24 bytes");
static_assert(sizeof(qzServiceStartTemplate) == 36, "service-start command is 36 bytes");
static_assert(sizeof(qzJobListInquiryTemplate) == 472, "job-list inquiry is 472 bytes");
static_assert(sizeof(qzStopJobTemplate) == 28, "stop command is 28 bytes");

// The fixed daylight-saving rule that replaces the one of a time zone text.
constexpr char qzDstRuleText[] = "033002:102603";
static_assert(sizeof(qzDstRuleText) - 1 == 13, "the rule is 13 characters");

// The time zone pattern: 1 key, 2 zone name, 3 time difference, 4 start of
// daylight saving, 5 its end. Matched in the ECMAScript grammar, ignoring case.
constexpr const char* QZ_TIMEZONE_PATTERN = "(TIMEZONE=)([A-Za-z]+)::([-+]{0,1}[0-9]+):([0-9]*):([0-9]*)";

// The date-time setting: its item words, and the 62-byte text block at 36
// (engine family lantrix) or 40: 18 bytes of date and time text, then the
// 44-byte time zone field whose bytes 40 and 41 must be 0.
constexpr uint32_t QZ_DATETIME_ITEM_AT = 20;
constexpr uint32_t QZ_DATETIME_BLOCK_AT_LANTRIX = 36;
constexpr uint32_t QZ_DATETIME_BLOCK_AT = 40;
constexpr uint32_t QZ_DATETIME_BLOCK_SIZE = 62;
constexpr uint32_t QZ_TIMEZONE_FIELD_AT = 18;
constexpr uint32_t QZ_TIMEZONE_FIELD_SIZE = 44;
constexpr uint32_t QZ_TIMEZONE_TEXT_MAX = 40;

// The little-endian fields of a message, read and written byte by byte
// (many are not aligned).
uint16_t qzPfGet16(const uint8_t* p);
uint32_t qzPfGet32(const uint8_t* p);
void qzPfPut16(uint8_t* p, uint16_t v);
void qzPfPut32(uint8_t* p, uint32_t v);

// The job-list inquiry with the credential text of the setting (at most 67
// characters, NUL-padded), into out (472 bytes).
void qzJobListInquiryBuild(uint8_t* out);
// A stop command for one job, into out (28 bytes).
void qzStopJobBuild(uint8_t* out, uint32_t job_id, uint32_t job_handle);

// A reply as the controller would give it for a handled command: 28 bytes
// of header and reply status in message memory of buffer_size bytes, never
// fewer than 28; NULL when the memory cannot be had.
void* qzPreFilterMakeReply(uint16_t func_id, uint16_t answered_cmd_id, uint32_t buffer_size);

// How many job records of a job-list reply buffer (QZ_JOBLIST_REPLY_SIZE
// bytes, zero-filled before the reply was copied in) are read: the count
// that the reply gives, as a signed number, bounded by the records that fit
// the buffer. Records or parts of records that did not arrive read as zeros.
uint32_t qzJobListRecordCount(const uint8_t* reply);

// Searches the text of a time zone field (44 bytes, read as NUL-terminated
// text) for the time zone pattern, not anchored, and logs the outcome and the
// pattern's groups. Gives the position of the daylight-saving start (group 4)
// within the text, or -1 when the text does not match.
int qzTimezoneMatch(const uint8_t* field);
// Writes the 13 characters of qzDstRuleText, without a NUL, into a time zone
// field from position at on, as many as fit before the field's end; the
// bytes behind them keep their values.
void qzTimezoneWriteRule(uint8_t* field, uint32_t at);
