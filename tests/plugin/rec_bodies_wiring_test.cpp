// The catalogue rows that the body, header-and-body and MORRAVINE records
// complete: each row, found by (function group, command) as the drivers find
// it, converts its message as the catalogue's converter list says; and the
// setting blocks are carried by as many wired rows as the job setting
// tables say.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalogue/ulk_catalogue.h"
#include "catalogue/ulk_converters.h"
#include "catalogue/ulk_rec_bodies.h"
#include "catalogue/ulk_rec_hdr_body.h"
#include "rec_bodies_fixture.h"
#include "uiu_plugin.h"
#include "ulk_driver.h"
#include "ulk_log_capture.h"

using namespace bodies_fixture;

namespace {

// A row's converter as the catalogue's list writes it: "H" (header alone),
// "RS" (header and reply status), "0" (nothing), "H+name" (header, then
// the body record at 16), "name" (a whole-message record).
struct wired {
  uint16_t func;
  std::vector<uint16_t> cmds;
  const char* send;
  const char* recv;
};

const std::vector<wired>& wired_rows() {
  static const std::vector<wired> rows = {
      {0x0100, {0x00F2}, "H+swap_vncstart_body", "RS"},
      {0x0100, {0x0100, 0x0305}, "H+swap_id_list", "RS"},
      {0x0100, {0x0200}, "H+swap_inqsts_body", "0"},
      {0x0100, {0x0201, 0x0202}, "H+swap_passwd_body", "H+swap_u16_pair"},
      {0x0100, {0x0301}, "H+swap_timer_body", "0"},
      {0x0100, {0x0302, 0x0303}, "H+swap_multisize_body", "0"},
      {0x0100, {0xC001}, "H+swap_getprevimg_body", nullptr},
      {0x0100, {0x0203}, "H", "H+swap_multiinfo_reply_body"},
      {0x0110, {0x0000, 0x0203}, "H+swap_copy_start_body", nullptr},
      {0x0110, {0x0000}, nullptr, "RS"},
      {0x0110, {0x0203}, nullptr, "H+swap_pltopen_reply_body"},
      {0x0110, {0x0201, 0x0202}, "H+swap_copy_start_body", "0"},
      {0x0110, {0x0001, 0x0002, 0x0003}, "H+swap_copy_restart_body", "RS"},
      {0x0110, {0x0007, 0xC001, 0xC002, 0xC003, 0xC004, 0xC005, 0xC006}, "swap_cs_preview", "swap_preview_reply"},
      {0x0110, {0x0101}, "H+swap_cstset_body", "RS"},
      {0x0111, {0x0001, 0x0002, 0x0003, 0x0004, 0x0005}, "H+swap_copy_restart_body", "RS"},
      {0x0111, {0x0100}, "H+swap_id_list", "RS"},
      {0x0111, {0x0301}, "H+swap_densset_body", "0"},
      {0x0111, {0x0302}, "H+swap_cstset_body", "0"},
      {0x0112, {0x0001, 0x0100, 0x0302}, "H+swap_id_list", "RS"},
      {0x0120, {0x0100, 0x0302}, "H+swap_id_list", "RS"},
      {0x0121, {0x0100}, "H+swap_id_list", "RS"},
      {0x0121, {0x0302}, "H+swap_cstset_body", "0"},
      {0x0122, {0x0001, 0x0003, 0x0004, 0x0100, 0x0102}, "H+swap_id_list", "RS"},
      {0x0122, {0x0002}, "H+swap_pdl_secured_body", "RS"},
      {0x0122, {0x0302}, "H+swap_cstset_body", "0"},
      {0x0124, {0x0000}, "swap_report_start", "RS"},
      {0x0124, {0x0302}, "H+swap_cstset_body", "0"},
      {0x0126, {0x0100}, "H+swap_id_list", "RS"},
      {0x0127, {0x0001, 0x0100, 0x0102}, "H+swap_id_list", "RS"},
      {0x0127, {0x0302}, "H+swap_cstset_body", "0"},
      {0x0128, {0x0001, 0x0002}, "swap_handprt_start", "RS"},
      {0x0128, {0x0100}, "swap_msg_28", "RS"},
      {0x0130, {0x0001, 0x0302, 0x0303}, "swap_msg_20", "RS"},
      {0x0130, {0x0002}, "swap_fax_polling", "RS"},
      {0x0130, {0x0003}, "swap_fax_syssend", "RS"},
      {0x0130, {0x0301}, "swap_fax_tenkey", "RS"},
      {0x0130, {0x0304}, "swap_msg_16", "RS"},
      {0x0130, {0x0501, 0x0502, 0x0503}, "swap_faxbox_delete", "RS"},
      {0x0131, {0x0000}, "swap_faxscan_start", "RS"},
      {0x0131, {0x0001, 0x0003}, "swap_faxscan_restart", "RS"},
      {0x0131, {0x0002}, "swap_faxscan_direct", "RS"},
      // The memory-box and try-print scans: their settings body behind the
      // header, 3428.
      {0x0131, {0x0004, 0x0005}, "H+swap_faxscan_settings", "RS"},
      {0x0131, {0x0100}, "swap_msg_28", "RS"},
      {0x0131, {0x0101}, "swap_msg_24", "RS"},
      {0x0131, {0x0007}, "swap_faxscan_vtdirect", "RS"},
      {0x0131, {0x0008}, "swap_faxscan_vtmanual", "RS"},
      {0x0131, {0x0009}, "swap_faxscan_cl_resodens", "RS"},
      {0x0132, {0x0000}, "swap_fax_forward", "RS"},
      {0x0132, {0x0100}, "swap_msg_28", "RS"},
      {0x0132, {0x0101}, "swap_msg_16", "RS"},
      {0x0133, {0x0100}, "swap_msg_28", "RS"},
      {0x0133, {0x0101}, "swap_msg_16", "RS"},
      {0x0134, {0x0001, 0x0002, 0x0003, 0x0004}, "swap_faxprint_command", "RS"},
      {0x0140, {0x0000}, "swap_unvsend_start", "swap_preview_reply"},
      {0x0140, {0x0001}, "swap_unvsend_command", nullptr},
      {0x0140, {0x0002, 0x0100, 0x0101, 0x0103}, "swap_msg_24", "swap_preview_reply"},
      {0x0140, {0x0102}, "swap_unvsend_ud_stop", nullptr},
      {0x0140, {0x0202, 0x0301}, "swap_unvsend_command", "swap_preview_reply"},
      {0x0140, {0x0300}, "swap_unvsend_adrmodify", "swap_msg_20"},
      {0x0140, {0xC001, 0xC002, 0xC003, 0xC004, 0xC005, 0xC006, 0x0500}, "swap_unvsend_preview", "swap_preview_reply"},
      {0x0147, {0x0001}, "H+swap_ldap_search_body", nullptr},
      {0x0147, {0x0101}, "H+swap_id_list", nullptr},
      {0x0160, {0x0000, 0x0202, 0x0301}, "swap_bscan_start", "swap_box_reply"},
      {0x0160, {0x0001, 0x0002, 0x0100, 0x0101}, "swap_bscan_command", "swap_box_reply"},
      {0x0160, {0x0007, 0xC001, 0xC002, 0xC003, 0xC004, 0xC005, 0xC006}, "swap_bscan_preview", "swap_box_reply"},
      {0x0161, {0x0003}, "swap_box_send", "swap_box_reply"},
      {0x0162, {0x0000, 0x0201}, "swap_boxp_start", "swap_box_reply"},
      {0x0162, {0x0001, 0x0002, 0x0003, 0x0004, 0x0100, 0x0301, 0x0302}, "swap_boxp_command", "swap_box_reply"},
      {0x0163,
       {0x0000, 0x0001, 0x0002, 0x0004, 0x0005, 0x0006, 0x0100, 0x0500, 0x0501, 0x0502, 0xC001, 0xC002, 0xC003, 0xC004,
        0xC005, 0xC006},
       "swap_box_command",
       "swap_box_reply"},
      {0x0163, {0x0003}, "swap_box_send", "swap_box_reply"},
      {0x0181, {0x0000, 0x0500}, "H+swap_fdl_file_list", nullptr},
      {0x0181, {0x0201}, "H+swap_fdl_password", nullptr},
      {0x0200, {0x0000, 0x0100, 0x0500}, "swap_form_command", "swap_form_reply"},
      {0x0250, {0x0100}, "H+swap_extscan_stop_body", "RS"},
  };
  return rows;
}

const expectation& small_record(const std::string& name) {
  static const std::map<std::string, expectation> small = {
      {"H", E("0 swap_msg_header")},
      {"RS", E("0 swap_msg_header; 16 swap_reply_status")},
      {"H+swap_u16_pair", E("0 swap_msg_header; 16 u16x2")},
  };
  return small.at(name);
}

// The message a converter gets, and the bytes and result a correct one
// leaves. Counted lists get a count of 1 in host order.
struct conversion {
  bytes in, want;
  int result;
};

conversion convert_as(const std::string& spec, uint16_t func, uint16_t cmd) {
  conversion c;
  if (spec == "0") {
    c.in = pattern(40, 5);
    c.want = c.in;
    c.result = 0;
    return c;
  }
  if (spec == "H" || spec == "RS" || spec == "H+swap_u16_pair") {
    const expectation& e = small_record(spec);
    uint32_t size = spec == "H" ? 16 : spec == "RS" ? 28 : 20;
    c.in = pattern(size + 4, 5);  // a tail the converter leaves alone
    c.want = expected_bytes(c.in, e, body_layouts());
    c.result = static_cast<int>(size);
    return c;
  }
  bool body = spec.rfind("H+", 0) == 0;
  std::string name = body ? spec.substr(2) : spec;
  // The lists with a count of 1: the count and one entry.
  body_case r = name == "swap_id_list"         ? body_case{"", swap_id_list, 12, E("0 u32; 4 swap_u32_pair")}
                : name == "swap_fdl_file_list" ? body_case{"", swap_fdl_file_list, 40, E("0 u32; 4 swap_fdl_password")}
                                               : find_case(name);
  uint32_t base = body ? QZ_MSG_HEADER_SIZE : 0;
  c.in = pattern(base + r.size, 5);
  put16(c.in, 0, func);
  put16(c.in, 2, cmd);
  if (r.fn == swap_id_list || r.fn == swap_fdl_file_list) put32(c.in, base, 1);
  c.want = expected_bytes(c.in, r.want, body_layouts(), base);
  if (body) c.want = expected(c.want, "0 swap_msg_header", body_layouts());
  c.result = static_cast<int>(base + r.size);
  return c;
}

TEST(BodyRows, ConvertAsTheCatalogueLists) {
  for (const wired& w : wired_rows()) {
    for (uint16_t cmd : w.cmds) {
      const qz_cmd_desc* row = find_command_desc(w.func, cmd);
      ASSERT_NE(row, nullptr) << std::hex << w.func << "/" << cmd;
      for (bool reply : {false, true}) {
        const char* spec = reply ? w.recv : w.send;
        if (!spec) continue;
        SCOPED_TRACE(testing::Message() << row->name << (reply ? " reply " : " command ") << spec);
        conversion c = convert_as(spec, w.func, cmd);
        bytes request = pattern(16, 9);
        put16(request, 0, w.func);
        put16(request, 2, cmd);
        put32(request, 12, 0);
        bytes got = c.in;
        ulk_bounds_scope scope(got.data(), static_cast<uint32_t>(got.size()), request.data(), 16);
        int result;
        if (reply) {
          ASSERT_NE(row->recv_conv, nullptr);
          result = row->recv_conv(request.data(), got.data(), static_cast<uint32_t>(got.size()));
        } else {
          ASSERT_NE(row->send_conv, nullptr);
          result = row->send_conv(got.data(), static_cast<uint32_t>(got.size()));
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(got, c.want);
      }
    }
  }
}

void* test_alloc(uint32_t n) { return calloc(n, 1); }

// Through the plug-in's export the drivers' gate admits none of these
// messages: commands and replies come back as they went in, and nothing
// is logged.
TEST(BodyRows, TheGateLetsThemPassUnchanged) {
  LogCapture log;
  for (const wired& w : wired_rows()) {
    for (uint16_t cmd : w.cmds) {
      SCOPED_TRACE(testing::Message() << std::hex << w.func << "/" << cmd);
      for (bool reply : {false, true}) {
        const char* spec = reply ? w.recv : w.send;
        if (!spec) continue;
        conversion c = convert_as(spec, w.func, cmd);
        bytes request = pattern(16, 9);
        put16(request, 0, w.func);
        put16(request, 2, cmd);
        put32(request, 12, 0);
        uiu_param_block b;
        memset(&b, 0, sizeof b);
        b.size = sizeof b;
        b.operation = reply ? UIU_OP_CONVERT_REPLY : UIU_OP_CONVERT_COMMAND;
        b.input = c.in.data();
        b.input_size = static_cast<uint32_t>(c.in.size());
        b.request = reply ? request.data() : nullptr;
        b.alloc = test_alloc;
        ASSERT_EQ(cuUIU_DLL_Interface(&b), UIU_OK);
        ASSERT_NE(b.output, 0u);
        const uint8_t* out = reinterpret_cast<const uint8_t*>(b.output);
        EXPECT_EQ(bytes(out, out + b.output_size), c.in);
        free(reinterpret_cast<void*>(b.output));
      }
    }
  }
  EXPECT_TRUE(log.lines().empty());
}

// The count of a job stop reaches the list as the client library writes it:
// one entry, the job id and handle behind the count.
TEST(BodyRows, JobStopThroughTheCatalogue) {
  bytes msg(28, 0);
  put16(msg, 0, 0x0100);
  put16(msg, 2, 0x0100);
  put32(msg, 12, 12);
  put32(msg, 16, 1);
  put32(msg, 20, 0x11223344);
  put32(msg, 24, 0x55667788);
  const qz_cmd_desc* row = find_command_desc(0x0100, 0x0100);
  ASSERT_NE(row, nullptr);
  ulk_bounds_scope scope(msg.data(), 28);
  EXPECT_EQ(row->send_conv(msg.data(), 28), 28);
  const bytes want = {0x01, 0x00, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12,
                      0, 0, 0, 1, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  EXPECT_EQ(msg, want);
}

// Every record table a converter walks, reached from its root.
void reach(const ulk_layout* l, std::set<const ulk_layout*>& seen) {
  if (!seen.insert(l).second) return;
  for (uint32_t i = 0; i < l->count; ++i)
    if (l->fields[i].layout) reach(l->fields[i].layout, seen);
}

// The command converters that carry setting blocks, with the table each walks.
const std::map<qz_send_converter, const ulk_layout*>& block_carriers() {
  static const std::map<qz_send_converter, const ulk_layout*> m = {
      {qz_send_header_body<swap_copy_start_body>, &copy_start_body},
      {qz_send_header_body<swap_copy_restart_body>, &copy_restart_body},
      {qz_send_header_body<swap_cstset_body>, &cstset_body},
      {qzConvertCommand_TXFAXSCAN_MEMBOX, &faxscan_settings},
      {qzConvertCommand_TXFAXSCAN_TRYPRT, &faxscan_settings},
      {qz_send_whole<swap_cs_preview>, &cs_preview},
      {qz_send_whole<swap_bscan_preview>, &cs_preview},
      {qz_send_whole<swap_box_command>, &cs_preview},
      {qz_send_whole<swap_boxp_start>, &boxp_start},
      {qz_send_whole<swap_boxp_command>, &boxp_command},
      {qz_send_whole<swap_bscan_start>, &bscan_start},
      {qz_send_whole<swap_bscan_command>, &bscan_command},
      {qz_send_whole<swap_box_send>, &fax_syssend},
      {qz_send_whole<swap_fax_syssend>, &fax_syssend},
      {qz_send_whole<swap_fax_polling>, &fax_polling},
      {qz_send_whole<swap_faxscan_start>, &faxscan_start},
      {qz_send_whole<swap_faxscan_restart>, &faxscan_restart},
      {qz_send_whole<swap_faxscan_direct>, &faxscan_direct},
      {qz_send_whole<swap_faxscan_vtdirect>, &faxscan_vtdirect},
      {qz_send_whole<swap_faxscan_vtmanual>, &faxscan_vtmanual},
      {qz_send_whole<swap_faxscan_cl_resodens>, &faxscan_cl_resodens},
      {qz_send_whole<swap_unvsend_start>, &unvsend_start},
      {qz_send_whole<swap_unvsend_command>, &unvsend_command},
      {qz_send_whole<swap_unvsend_preview>, &unvsend_preview},
      {qz_send_whole<swap_form_command>, &form_command},
  };
  return m;
}

// The job setting tables say how many command rows carry each block.
TEST(BodyRows, SettingBlocksAreCarriedByTheirRowCounts) {
  struct carried {
    const char* block;
    const ulk_layout* table;
    size_t rows;
  };
  const carried blocks[] = {
      {"job_block_68", &job_block_68, 41},   {"job_block_48", &job_block_48, 21},
      {"job_block_148", &job_block_148, 19}, {"job_block_84", &job_block_84, 35},
      {"job_block_792", &job_block_792, 84}, {"job_block_56", &job_block_56, 12},
      {"job_block_1152", &job_block_1152, 59}, {"job_block_52", &job_block_52, 20},
      {"job_block_16", &job_block_16, 9},    {"job_settings", &job_settings, 90},
      {"job_block_11008", &job_block_11008, 2}, {"job_block_8316", &job_block_8316, 6},
      {"job_block_8", &job_block_8, 6},
  };
  std::map<const ulk_layout*, size_t> count;
  for (const qz_func_desc* const* g = g_func_table; *g; ++g) {
    for (const qz_cmd_desc* c = (*g)->commands; c->cmdID != QZ_CMD_END_ID; ++c) {
      if (!c->send_conv) continue;
      auto it = block_carriers().find(c->send_conv);
      if (it == block_carriers().end()) continue;
      std::set<const ulk_layout*> seen;
      reach(it->second, seen);
      for (const ulk_layout* l : seen) ++count[l];
    }
  }
  for (const carried& b : blocks) EXPECT_EQ(count[b.table], b.rows) << b.block;
}

// With every record family wired, the catalogue carries converters exactly
// where its list gives them: 66 rows without any, two with a command
// converter alone, none with a reply converter alone.
TEST(BodyRows, EveryRowThatHasConvertersCarriesThem) {
  size_t none = 0;
  std::set<std::string> send_only, recv_only;
  for (const qz_func_desc* const* g = g_func_table; *g; ++g) {
    for (const qz_cmd_desc* c = (*g)->commands; c->cmdID != QZ_CMD_END_ID; ++c) {
      if (!c->send_conv && !c->recv_conv) ++none;
      if (c->send_conv && !c->recv_conv) send_only.insert(c->name);
      if (!c->send_conv && c->recv_conv) recv_only.insert(c->name);
    }
  }
  EXPECT_EQ(none, 66u);
  EXPECT_EQ(send_only, (std::set<std::string>{"QZ_RXCORE_STSREP", "QZ_TXMORAV_MAX"}));
  EXPECT_TRUE(recv_only.empty());
}

}  // namespace
