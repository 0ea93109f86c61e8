#include "qzPreFilterTemplates.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <regex>
#include <string>

#include "pl_sys.h"
#include "qzZibClientApi.h"
#include "qzZibLibLog.h"

// The templates are laid out little-endian, the host's byte order here.
static_assert(std::endian::native == std::endian::little, "templates are in the host's byte order");

uint16_t qzPfGet16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t qzPfGet32(const uint8_t* p) { return qzPfGet16(p) | static_cast<uint32_t>(qzPfGet16(p + 2)) << 16; }

void qzPfPut16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void qzPfPut32(uint8_t* p, uint32_t v) {
  qzPfPut16(p, static_cast<uint16_t>(v));
  qzPfPut16(p + 2, static_cast<uint16_t>(v >> 16));
}

void qzJobListInquiryBuild(uint8_t* out) {
  memcpy(out, qzJobListInquiryTemplate.data(), qzJobListInquiryTemplate.size());
  const char* credential = pl_getenv(QZ_JOBLIST_CREDENTIAL_ENV);
  if (credential == nullptr || credential[0] == '\0') credential = QZ_JOBLIST_CREDENTIAL_DEFAULT;
  // The template's field is all zeros, so a cut text stays NUL-terminated.
  memcpy(out + QZ_JOBLIST_CREDENTIAL_AT, credential, strnlen(credential, QZ_JOBLIST_CREDENTIAL_SIZE - 1));
}

void qzStopJobBuild(uint8_t* out, uint32_t job_id, uint32_t job_handle) {
  memcpy(out, qzStopJobTemplate.data(), qzStopJobTemplate.size());
  qzPfPut32(out + 20, job_id);
  qzPfPut32(out + 24, job_handle);
}

void* qzPreFilterMakeReply(uint16_t func_id, uint16_t answered_cmd_id, uint32_t buffer_size) {
  auto* reply = static_cast<uint8_t*>(qzZIBallocQelmMsg(std::max(buffer_size, QZ_MADE_UP_REPLY_SIZE)));
  if (reply == nullptr) return nullptr;
  qzPfPut16(reply, func_id);
  qzPfPut16(reply + 2, QZ_REPLY_CMD_ID);
  qzPfPut16(reply + 4, QZ_NO_REPLY_MODE);
  qzPfPut32(reply + 12, QZ_MADE_UP_REPLY_SIZE - 16);
  qzPfPut16(reply + 24, answered_cmd_id);  // result and detail at 16 and 20 stay 0
  return reply;
}

uint32_t qzJobListRecordCount(const uint8_t* reply) {
  auto count = static_cast<int32_t>(qzPfGet32(reply + QZ_JOBLIST_COUNT_AT));
  if (count <= 0) return 0;
  return std::min(static_cast<uint32_t>(count), QZ_JOBLIST_MAX_RECORDS);
}

int qzTimezoneMatch(const uint8_t* field) {
  static const std::regex pattern(QZ_TIMEZONE_PATTERN, std::regex::ECMAScript | std::regex::icase);
  const char* text = reinterpret_cast<const char*>(field);
  const std::string zone(text, strnlen(text, QZ_TIMEZONE_FIELD_SIZE));
  std::smatch m;
  if (!std::regex_search(zone, m, pattern)) {
    qzZibLogPrint("Format is NOT correct. Original timezone = %s\n", zone.c_str());
    return -1;
  }
  qzZibLogPrint("Format is correct. Original timezone = %s\n", zone.c_str());
  qzZibLogPrint("Whole string : %s\n", m.str(0).c_str());
  qzZibLogPrint("Time zone : %s\n", m.str(2).c_str());
  qzZibLogPrint("Time diff : %s\n", m.str(3).c_str());
  qzZibLogPrint("DST start : %s\n", m.str(4).c_str());
  qzZibLogPrint("DST end   : %s\n", m.str(5).c_str());
  return static_cast<int>(m.position(4));
}

void qzTimezoneWriteRule(uint8_t* field, uint32_t at) {
  if (at >= QZ_TIMEZONE_FIELD_SIZE) return;
  memcpy(field + at, qzDstRuleText, std::min<size_t>(sizeof(qzDstRuleText) - 1, QZ_TIMEZONE_FIELD_SIZE - at));
}
