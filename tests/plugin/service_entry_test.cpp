// Service messages through the plug-in's export, where the drivers' gate
// admits them: service inquiry and setting commands of item class 0x1000 and
// the replies to them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/ulk_service_items.h"
#include "export_call.h"
#include "service_fixture.h"
#include "uiu_plugin.h"

namespace {

using bytes = std::vector<uint8_t>;

void put16(bytes& b, size_t at, uint16_t v) { memcpy(&b[at], &v, 2); }
void put32(bytes& b, size_t at, uint32_t v) { memcpy(&b[at], &v, 4); }

bytes message(uint16_t cmd, const std::vector<uint16_t>& path, size_t size) {
  bytes m(size);
  put16(m, 0, 0x0100);
  put16(m, 2, cmd);
  put16(m, 4, 0x0060);
  put32(m, 12, static_cast<uint32_t>(size - 16));
  put16(m, 16, 0xFFFD);
  put16(m, 18, static_cast<uint16_t>(2 * path.size()));
  for (size_t i = 0; i < path.size(); ++i) put16(m, 20 + 2 * i, path[i]);
  return m;
}

// A setting command; old_layout gives the 4-byte data head of older hosts.
bytes setting(const std::vector<uint16_t>& path, size_t data, bool old_layout = false) {
  const size_t at = old_layout ? 36 : 40;
  bytes m = message(0x03F1, path, at + data);
  put16(m, 32, 0xFFFE);
  put16(m, 34, static_cast<uint16_t>(data));
  for (size_t i = 0; i < data; ++i) m[at + i] = static_cast<uint8_t>(i + 1);
  return m;
}

bytes reply(size_t data, uint16_t tag = 0) {
  bytes m(20 + data);
  put16(m, 0, 0x0100);
  put16(m, 2, 0x1100);
  put32(m, 12, static_cast<uint32_t>(m.size() - 16));
  put16(m, 16, tag);
  put16(m, 18, static_cast<uint16_t>(data));
  for (size_t i = 0; i < data; ++i) m[20 + i] = static_cast<uint8_t>(i + 1);
  return m;
}

bytes words_reversed(bytes m, size_t at, size_t count) {
  for (size_t k = 0; k < count; ++k) std::swap(m[at + 2 * k], m[at + 2 * k + 1]);
  return m;
}

using export_call::call;
using export_call::Result;

class ServiceEntry : public ServiceFixture {
 protected:
  std::string take_log_text() {
    std::string text;
    for (const std::string& l : take_log()) text += l + "\n";
    return text;
  }
};

TEST_F(ServiceEntry, CommandsThatTheGateAdmits) {
  bytes old_layout = setting({0x1000, 0x0002}, 14, true);
  bytes widened = setting({0x1000, 0x0002}, 14);
  put32(widened, 12, static_cast<uint32_t>(widened.size() - 16));
  struct Row {
    const char* name;
    const char* ini;
    bytes in;
    bytes out;
    bool fallback_logged;
  };
  const Row rows[] = {
      {"tree: 0x1000.0x0002", "0", setting({0x1000, 0x0002}, 14), words_reversed(setting({0x1000, 0x0002}, 14), 40, 7),
       false},
      {"tree: 0x1000.0x0001 has no data", "0", setting({0x1000, 0x0001}, 4), setting({0x1000, 0x0001}, 4), true},
      {"factory: 0x1002.0x0001.0x0000", "1", setting({0x1000, 0x1002, 0x0001, 0x0000}, 4),
       words_reversed(setting({0x1000, 0x1002, 0x0001, 0x0000}, 4), 40, 1), false},
      {"factory: zero first run", "1", setting({0x1000, 0x2001, 0x0001, 0x0000}, 4),
       setting({0x1000, 0x2001, 0x0001, 0x0000}, 4), false},
      {"old layout: widened, then converted", "0", old_layout, words_reversed(widened, 40, 7), false},
      {"inquiry of 32 bytes", "0", message(0x02F1, {0x1000, 0x0002}, 32), message(0x02F1, {0x1000, 0x0002}, 32),
       false},
      {"item class 0x0001 stays out of the gate", "0", setting({0x0001, 0x0004, 0x0011, 0x0009}, 2),
       setting({0x0001, 0x0004, 0x0011, 0x0009}, 2), false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    set_switch(r.ini);
    Result got = call(UIU_OP_CONVERT_COMMAND, r.in, nullptr);
    EXPECT_EQ(got.code, UIU_OK);
    EXPECT_EQ(got.out, r.out);
    EXPECT_EQ(take_log_text().find("qzUblConvertEndian4Service Return Size [0]") != std::string::npos,
              r.fallback_logged);
  }
}

TEST_F(ServiceEntry, RepliesByTheirRequest) {
  const bytes set_0002 = setting({0x1000, 0x0002}, 14);
  struct Row {
    const char* name;
    const char* ini;
    bytes req;
    bytes in;
    bytes out;
  };
  const Row rows[] = {
      {"data by the request's path", "0", set_0002, reply(14), words_reversed(reply(14), 20, 7)},
      {"error reply alike", "0", message(0x02F1, {0x1000, 0x0002}, 32), reply(14, 0xFFF0),
       words_reversed(reply(14, 0xFFF0), 20, 7)},
      {"20-byte reply", "0", set_0002, reply(0), reply(0)},
      {"factory: 21 words", "1", message(0x02F1, {0x1000, 0x300B, 0x0002, 0x0000}, 32), reply(42),
       words_reversed(reply(42), 20, 21)},
      {"request outside the gate", "0", setting({0x0001, 0x0004, 0x0011, 0x0009}, 2), reply(14), reply(14)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    set_switch(r.ini);
    Result got = call(UIU_OP_CONVERT_REPLY, r.in, &r.req);
    EXPECT_EQ(got.code, UIU_OK);
    EXPECT_EQ(got.out, r.out);
  }
}

// Item data described past the end of the reply end in the guard's report.
TEST_F(ServiceEntry, DataPastTheEndIsReported) {
  set_switch("0");
  const bytes req = setting({0x1000, 0x0026}, 0);
  Result got = call(UIU_OP_CONVERT_REPLY, reply(30), &req);
  EXPECT_EQ(got.code, UIU_ERR_CONVERSION);
  EXPECT_EQ(got.out, words_reversed(reply(30), 20, 15));
  std::string log = take_log_text();
  EXPECT_NE(log.find(":recv msg convert error at QZ_FUNC_CORE/QZ_TXCORE_SERVSET(0x"), std::string::npos) << log;
  EXPECT_NE(log.find("exception code : 0xc0000005"), std::string::npos) << log;

  // A command is handed back all the same, converted as far as it got.
  got = call(UIU_OP_CONVERT_COMMAND, setting({0x1000, 0x0026}, 30), nullptr);
  EXPECT_EQ(got.code, UIU_OK);
  EXPECT_EQ(got.out, words_reversed(setting({0x1000, 0x0026}, 30), 40, 15));
  EXPECT_NE(take_log_text().find(":send msg convert error at QZ_FUNC_CORE/QZ_TXCORE_SERVSET(0x"), std::string::npos);
}

}  // namespace
