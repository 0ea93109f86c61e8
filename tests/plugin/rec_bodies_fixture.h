// Expectations for the message body records, written out by hand from the
// protocol's record tables. A setting chain is written as the tables write
// it ("settings at 4; 68 at 2492"): each block has its 4-byte head (two u16)
// right in front of it. The blocks themselves are the job setting family's
// records, checked field by field against their own texts in that family's
// tests; here a block's expected effect is its routine's, run on the
// expected bytes at its place, so the chain's offsets, heads, order and gaps
// are what these expectations check.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/ulk_rec_bodies.h"
#include "catalogue/ulk_rec_hdr_body.h"
#include "catalogue/ulk_rec_job_settings.h"
#include "record_fixture.h"

namespace bodies_fixture {

using namespace rec_fixture;

struct block {
  uint32_t at;  // offset of the block itself in the record
  qz_record_fn fn;
};

// An expectation: fields by text (resolved through `nested`), plus chains
// of blocks.
struct expectation {
  std::string text;
  std::vector<block> blocks;
};

inline qz_record_fn block_routine(const std::string& name) {
  static const std::map<std::string, qz_record_fn> blocks = {
      {"settings", swap_job_settings},  {"68", swap_job_block_68},     {"48", swap_job_block_48},
      {"148", swap_job_block_148},      {"84", swap_job_block_84},     {"792", swap_job_block_792},
      {"56", swap_job_block_56},        {"1152", swap_job_block_1152}, {"52", swap_job_block_52},
      {"16", swap_job_block_16},        {"11008", swap_job_block_11008}, {"8316", swap_job_block_8316},
      {"8", swap_job_block_8},          {"address_modify", swap_address_modify},
  };
  auto it = blocks.find(name);
  if (it == blocks.end()) {
    ADD_FAILURE() << "no block " << name;
    return nullptr;
  }
  return it->second;
}

// Adds a chain "NAME at B; ..." placed at `base`: each block at base + B and
// its head (two u16) at base + B - 4. A name prefixed by "bare " has no head.
inline void add_chain(expectation& e, uint32_t base, const std::string& chain) {
  std::stringstream items(chain);
  std::string item;
  while (std::getline(items, item, ';')) {
    item = trim(item);
    bool bare = item.rfind("bare ", 0) == 0;
    if (bare) item = item.substr(5);
    size_t at = item.find(" at ");
    std::string name = item.substr(0, at);
    uint32_t off = base + static_cast<uint32_t>(std::stoul(item.substr(at + 4)));
    if (!bare) e.text += "; " + std::to_string(off - 4) + " u16x2";
    e.blocks.push_back({off, block_routine(name)});
  }
}

// Fields by text, then chains by their place: E("0 swap_msg_header", {{16, chain_3500}}).
inline expectation E(std::string text, const std::vector<std::pair<uint32_t, std::string>>& chains = {}) {
  expectation e{std::move(text), {}};
  for (const auto& c : chains) add_chain(e, c.first, c.second);
  return e;
}

// The chains as the protocol's tables give them, by the size of the record
// that holds them.
inline const std::string chain_2488 = "settings at 4";
inline const std::string chain_3412 = "settings at 4; 68 at 2492; 792 at 2564; 52 at 3360";
inline const std::string chain_3500 = "settings at 4; 68 at 2492; 84 at 2564; 792 at 2652; 52 at 3448";
inline const std::string chain_4448 = "settings at 4; 792 at 2500; 1152 at 3296";
inline const std::string chain_11024 = "11008 at 4; 8 at 11016";
inline const std::string chain_11732 = "settings at 4; 68 at 2492; 792 at 2564; 52 at 3360; 8316 at 3416";
inline const std::string chain_11820 =
    "settings at 4; 68 at 2492; 84 at 2564; 792 at 2652; 52 at 3448; 8316 at 3504";
inline const std::string chain_14436 =
    "settings at 4; 68 at 2492; 792 at 2564; 52 at 3360; 11008 at 3416; 8 at 14428";
inline const std::string chain_3724 =
    "settings at 4; 68 at 2492; 48 at 2564; 148 at 2616; 84 at 2768; 792 at 2872; 56 at 3668";
inline const std::string chain_4688 =
    "settings at 4; 68 at 2492; 48 at 2564; 84 at 2616; 792 at 2720; 1152 at 3516; 16 at 4672";
inline const std::string chain_4440 = "settings at 4; 792 at 2492; 1152 at 3288";
inline const std::string chain_4808 =
    "settings at 4; 68 at 2492; 148 at 2564; 84 at 2716; 792 at 2804; 1152 at 3600; 52 at 4756";

// The bytes a correct routine leaves when the record stands at `base` of `in`.
inline bytes expected_bytes(const bytes& in, const expectation& e, const layouts& nested, uint32_t base = 0) {
  bytes want = expected(in, e.text, nested, base);
  ulk_bounds_scope scope(want.data(), static_cast<uint32_t>(want.size()));
  for (const block& b : e.blocks)
    if (b.fn) b.fn(want.data() + base + b.at);
  return want;
}

// Nested records of the body families, by their routine names.
inline const layouts& body_layouts() {
  static const layouts l = {
      {"swap_msg_header", "0 u16x4; 8 u32x2"},
      {"swap_reply_status", "0 u32x2; 8 u16x2"},
      {"swap_u16_pair", "0 u16x2"},
      {"swap_rec_8_4", "0 u16x4"},
      {"swap_u32_pair", "0 u32x2"},
      {"swap_js_48", "0 u32x2; 8 u16x2; 12 bytes 36"},
      {"swap_js_52", "0 u32x5; 20 u16x4; 28 u32x4; 44 u16x4"},
      {"swap_js_4b", "0 bytes 2; 2 u16"},
      {"swap_js_8g", "0 u16; 4 u32"},
      {"swap_js_420", "0 u32x2; 8 u16x2; 12 bytes 36; 48 u16; 52 bytes 36; 88 bytes 68; 156 bytes 260; 416 u32"},
      {"swap_fdl_password", "0 u16; 2 bytes 32"},
      {"swap_ldap_entry", "0 u16x4; 8 bytes 132"},
      // MORRAVINE groups and variants.
      {"g36", "0 u16x2; 4 bytes 32"},
      {"g40", "0 u16x2; 4 bytes 36"},
      {"g60", "0 u16x2; 4 bytes 56"},
      {"g70", "0 u16x2; 4 bytes 30; 34 u16x2; 38 bytes 28; 66 u16x2"},
      {"g132", "0 u16; 2 bytes 130"},
      {"g136", "0 u16x2; 4 bytes 132"},
      {"swap_morav_a0", "0 u16x4; 8 g40x2/40"},
      {"swap_morav_a1x",
       "0 u16x5; 10 bytes 32; 42 u16x5; 52 bytes 32; 84 u16x4; 92 g60x4/60; 332 u16x2"},
      {"swap_morav_a1",
       "0 u16x5; 10 bytes 32; 42 u16x5; 52 bytes 32; 84 u16x3; 90 g36x2/36; 162 u16x5"},
      {"swap_morav_a2", "0 u16x5; 10 bytes 32; 42 u16x5; 52 bytes 32; 84 u16x3; 90 bytes 2; 92 g40x100/40"},
      {"swap_morav_a3",
       "0 u16x5; 10 bytes 32; 42 u16x5; 52 bytes 32; 84 u16x5; 94 bytes 20; 114 u16x6; 126 bytes 18; 144 u16x2"},
      {"swap_morav_a4",
       "0 u16x5; 10 bytes 32; 42 u16x5; 52 bytes 32; 84 u16x5; 94 bytes 20; 114 u16x4; 122 bytes 34; 156 u16; "
       "158 bytes 10; 168 u16x2"},
      {"swap_morav_a5", "0 u16x5; 10 bytes 32; 42 u16x7; 56 bytes 80; 136 u16x2"},
      {"swap_morav_a6", "0 u16x5; 10 bytes 32; 42 u16x4; 50 g40x5/40; 250 u16x3; 256 g136x4/136"},
      {"swap_morav_a7", "0 u16x3; 6 g36x2/36; 78 u16x4; 86 g40x32/40; 1366 u16"},
      {"swap_morav_a11", "0 u16x5; 10 bytes 32; 42 u16x3; 48 bytes 2; 50 g40x36/40; 1490 u16"},
      {"swap_morav_a12", "0 u16x5; 10 bytes 32; 42 u16x5; 52 bytes 32; 84 u16x3; 90 bytes 2; 92 g70x50/70"},
      {"swap_morav_a21",
       "0 u16x5; 10 bytes 32; 42 u16x4; 50 bytes 32; 82 u16x4; 90 bytes 20; 110 u16x3; 116 bytes 36; 152 u16x4; "
       "160 bytes 4400"},
      {"swap_morav_b5", "0 u16x3; 6 bytes 8; 14 u16"},
      {"swap_morav_b6", "0 u16x3; 6 bytes 130"},
      {"swap_morav_b7", "0 u16x2; 4 g132x4/132"},
      {"swap_morav_40", "0 u16x6; 12 u16x3; 18 bytes 20; 38 u16"},
      {"swap_morav_88", "0 u16x6; 12 g36x2/36; 84 u16x2"},
      {"swap_morav_16", "0 u16x6; 12 u16x2"},
      {"swap_morav_24", "0 u16x6; 12 u16x6"},
      {"swap_morav_14", "0 u16x6; 12 u16"},
      {"swap_morav_20", "0 u16x6; 12 u16x4"},
      {"swap_morav_12", "0 u16x6"},
      {"swap_morav_144", "0 u16x6; 12 u16x2; 16 bytes 128"},
  };
  return l;
}

struct body_case {
  const char* name;
  qz_record_fn fn;
  uint32_t size;  // as the catalogue lists it
  expectation want;
};

// Every record routine of the body records, with the size the catalogue
// lists for it and its layout as the protocol's tables give it.
inline std::vector<body_case> body_cases() {
  const std::string h = "0 swap_msg_header";
  return {
      {"swap_u32_pair", swap_u32_pair, 8, E("0 u32x2")},
      {"swap_fdl_password", swap_fdl_password, 34, E("0 u16; 2 bytes 32")},
      {"swap_inqsts_body", swap_inqsts_body, 8, E("0 u32; 4 u16x2")},
      {"swap_timer_body", swap_timer_body, 8, E("0 u16; 6 u16")},
      {"swap_multisize_body", swap_multisize_body, 216, E("0 u16x5; 12 u16x2")},
      {"swap_vncstart_body", swap_vncstart_body, 392, E("0 bytes 392")},
      {"swap_passwd_body", swap_passwd_body, 52, E("0 swap_u16_pair; 4 swap_js_48")},
      {"swap_getprevimg_body", swap_getprevimg_body, 56, E("0 swap_u16_pair; 4 swap_js_52")},
      {"swap_multiinfo_reply_body", swap_multiinfo_reply_body, 8, E("0 u16x4")},
      {"swap_densset_body", swap_densset_body, 16, E("0 u32x2; 8 swap_u16_pair; 12 swap_js_4b")},
      {"swap_pdl_secured_body", swap_pdl_secured_body, 16, E("0 bytes 8; 8 swap_u32_pair")},
      {"swap_extscan_stop_body", swap_extscan_stop_body, 56, E("0 u32x2; 8 u16")},
      {"swap_ldap_entry", swap_ldap_entry, 140, E("0 u16x4; 8 bytes 132")},
      {"swap_ldap_search_body", swap_ldap_search_body, 876, E("0 u16; 4 u32; 8 swap_ldap_entryx5/140; 708 bytes 168")},
      {"swap_settings_2488", swap_settings_2488, 2488, E("", {{0, chain_2488}})},
      {"swap_cstset_body", swap_cstset_body, 2496, E("0 u32x2", {{8, chain_2488}})},
      {"swap_faxscan_settings", swap_faxscan_settings, 3412, E("", {{0, chain_3412}})},
      {"swap_settings_3500", swap_settings_3500, 3500, E("", {{0, chain_3500}})},
      {"swap_settings_4448", swap_settings_4448, 4448, E("", {{0, chain_4448}})},
      {"swap_settings_11024", swap_settings_11024, 11024, E("", {{0, chain_11024}})},
      {"swap_settings_11732", swap_settings_11732, 11732, E("", {{0, chain_11732}})},
      {"swap_settings_11820", swap_settings_11820, 11820, E("", {{0, chain_11820}})},
      {"swap_settings_14436", swap_settings_14436, 14436, E("", {{0, chain_14436}})},
      {"swap_msg_16", swap_msg_16, 16, E(h)},
      {"swap_msg_20", swap_msg_20, 20, E(h + "; 16 u16")},
      {"swap_msg_24", swap_msg_24, 24, E(h + "; 16 u32x2")},
      {"swap_msg_28", swap_msg_28, 28, E(h + "; 16 u32x2; 24 u16x2")},
      {"swap_fax_tenkey", swap_fax_tenkey, 20, E(h + "; 16 bytes 1")},
      {"swap_faxbox_delete", swap_faxbox_delete, 28, E(h + "; 16 swap_js_8g")},
      {"swap_faxprint_command", swap_faxprint_command, 32, E(h + "; 16 swap_js_8g; 24 swap_u32_pair")},
      {"swap_fax_forward", swap_fax_forward, 180,
       E(h + "; 16 bytes 122; 138 u16; 140 bytes 21; 164 swap_js_8g; 172 swap_u32_pair")},
      {"swap_handprt_start", swap_handprt_start, 504,
       E(h + "; 16 swap_js_8g; 24 swap_u32_pair; 32 u16x2; 36 swap_js_48; 84 swap_js_420")},
      {"swap_unvsend_ud_stop", swap_unvsend_ud_stop, 28, E(h + "; 16 u16; 20 u32x2")},
      {"swap_unvsend_adrmodify", swap_unvsend_adrmodify, 1380, E(h + "; 16 u32x2", {{0, "bare address_modify at 816"}})},
      {"swap_form_reply", swap_form_reply, 36, E(h + "; 16 swap_reply_status; 28 u32")},
      {"swap_faxscan_restart", swap_faxscan_restart, 3436, E(h + "; 3428 u32x2", {{16, chain_3412}})},
      {"swap_faxscan_cl_resodens", swap_faxscan_cl_resodens, 3524, E(h + "; 3516 u32x2", {{16, chain_3500}})},
      {"swap_faxscan_vtmanual", swap_faxscan_vtmanual, 3516, E(h, {{16, chain_3500}})},
      {"swap_unvsend_command", swap_unvsend_command, 3524, E(h + "; 16 u32x2", {{24, chain_3500}})},
      {"swap_faxscan_direct", swap_faxscan_direct, 11748, E(h, {{16, chain_11732}})},
      {"swap_faxscan_vtdirect", swap_faxscan_vtdirect, 11836, E(h, {{16, chain_11820}})},
      {"swap_faxscan_start", swap_faxscan_start, 14452, E(h, {{16, chain_14436}})},
      {"swap_fax_polling", swap_fax_polling, 11040, E(h, {{16, chain_11024}})},
      {"swap_fax_syssend", swap_fax_syssend, 12788,
       E(h, {{0, "settings at 20; 792 at 2508; 1152 at 3304; 8316 at 4460; 8 at 12780"}})},
      {"swap_unvsend_preview", swap_unvsend_preview, 4456, E(h, {{0, "settings at 20; 792 at 2508; 1152 at 3304"}})},
      // The 8316- and 8-byte blocks stand in front of the main settings.
      {"swap_unvsend_start", swap_unvsend_start, 11852, E(h, {{0, "8316 at 20; 8 at 8340"}, {8348, chain_3500}})},
      {"swap_form_command", swap_form_command, 4464, E(h, {{16, chain_4448}})},
  };
}

// The same for the header-and-body and MORRAVINE records.
inline std::vector<body_case> hdr_body_cases() {
  const std::string h = "0 swap_msg_header";
  return {
      {"swap_copy_start_body", swap_copy_start_body, 3724, E("", {{0, chain_3724}})},
      {"swap_copy_restart_body", swap_copy_restart_body, 3732, E("0 u32x2", {{8, chain_3724}})},
      {"swap_settings_4688", swap_settings_4688, 4688, E("", {{0, chain_4688}})},
      {"swap_boxp_start", swap_boxp_start, 4704, E(h, {{16, chain_4688}})},
      {"swap_boxp_command", swap_boxp_command, 4712, E(h + "; 16 u32x2", {{24, chain_4688}})},
      {"swap_settings_4440", swap_settings_4440, 4440, E("", {{0, chain_4440}})},
      {"swap_cs_preview", swap_cs_preview, 4456, E(h, {{16, chain_4440}})},
      {"swap_bscan_preview", swap_bscan_preview, 4456, E(h, {{16, chain_4440}})},
      {"swap_box_command", swap_box_command, 4456, E(h, {{16, chain_4440}})},
      {"swap_settings_4808", swap_settings_4808, 4808, E("", {{0, chain_4808}})},
      {"swap_bscan_start", swap_bscan_start, 4824, E(h, {{16, chain_4808}})},
      {"swap_bscan_command", swap_bscan_command, 4832, E(h + "; 16 u32x2", {{24, chain_4808}})},
      {"swap_box_send", swap_box_send, 12788,
       E(h, {{0, "settings at 20; 792 at 2508; 1152 at 3304; 8316 at 4460; 8 at 12780"}})},
      {"swap_report_start", swap_report_start, 780, E(h + "; 16 u16; 18 bytes 2; 20 u32x2; 28 bytes 3; 32 u16")},
      {"swap_box_reply", swap_box_reply, 36, E(h + "; 16 swap_reply_status; 28 u32x2")},
      {"swap_preview_reply", swap_preview_reply, 32, E(h + "; 16 swap_reply_status; 28 u32")},
      {"swap_pltopen_reply_body", swap_pltopen_reply_body, 40, E("0 u16; 8 u16; 28 u16")},
      {"swap_morav_a0", swap_morav_a0, 88, E("0 swap_morav_a0")},
      {"swap_morav_a1x", swap_morav_a1x, 336, E("0 swap_morav_a1x")},
      {"swap_morav_a1", swap_morav_a1, 172, E("0 swap_morav_a1")},
      {"swap_morav_a2", swap_morav_a2, 4092, E("0 swap_morav_a2")},
      {"swap_morav_a3", swap_morav_a3, 148, E("0 swap_morav_a3")},
      {"swap_morav_a4", swap_morav_a4, 172, E("0 swap_morav_a4")},
      {"swap_morav_a5", swap_morav_a5, 140, E("0 swap_morav_a5")},
      {"swap_morav_a6", swap_morav_a6, 800, E("0 swap_morav_a6")},
      {"swap_morav_a7", swap_morav_a7, 1368, E("0 swap_morav_a7")},
      {"swap_morav_a11", swap_morav_a11, 1492, E("0 swap_morav_a11")},
      {"swap_morav_a12", swap_morav_a12, 3592, E("0 swap_morav_a12")},
      {"swap_morav_a21", swap_morav_a21, 4560, E("0 swap_morav_a21")},
      {"swap_morav_b5", swap_morav_b5, 16, E("0 swap_morav_b5")},
      {"swap_morav_b6", swap_morav_b6, 136, E("0 swap_morav_b6")},
      {"swap_morav_b7", swap_morav_b7, 532, E("0 swap_morav_b7")},
      {"swap_morav_40", swap_morav_40, 40, E("0 swap_morav_40")},
      {"swap_morav_88", swap_morav_88, 88, E("0 swap_morav_88")},
      {"swap_morav_16", swap_morav_16, 16, E("0 swap_morav_16")},
      {"swap_morav_24", swap_morav_24, 24, E("0 swap_morav_24")},
      {"swap_morav_14", swap_morav_14, 14, E("0 swap_morav_14")},
      {"swap_morav_20", swap_morav_20, 20, E("0 swap_morav_20")},
      {"swap_morav_12", swap_morav_12, 12, E("0 swap_morav_12")},
      {"swap_morav_144", swap_morav_144, 144, E("0 swap_morav_144")},
  };
}

// The case of a routine by its name, in either list.
inline body_case find_case(const std::string& name) {
  for (auto* list : {body_cases, hdr_body_cases})
    for (const body_case& c : list())
      if (name == c.name) return c;
  ADD_FAILURE() << "no record case " << name;
  return {"", nullptr, 0, {}};
}

// A gap that a record leaves alone: bytes from..to (inclusive) stay as
// they were, and the u16 at `next` right behind it is reversed (0: none).
struct gap {
  const char* name;
  qz_record_fn fn;
  uint32_t size, from, to;
  uint32_t next;
};

inline void expect_gap(const gap& g) {
  SCOPED_TRACE(g.name);
  bytes in = pattern(g.size);
  bytes got = in;
  ASSERT_EQ(run(g.fn, got), static_cast<int>(g.size));
  EXPECT_TRUE(std::equal(in.begin() + g.from, in.begin() + g.to + 1, got.begin() + g.from));
  if (g.next) {
    EXPECT_EQ(got[g.next], in[g.next + 1]);
    EXPECT_EQ(got[g.next + 1], in[g.next]);
  }
}

// Runs `fn` on a guard pattern of `size` bytes (bounds: exactly the record)
// and compares with the expectation; the result must be `size`.
inline void expect_body(qz_record_fn fn, uint32_t size, const expectation& e, uint8_t seed = 13) {
  bytes in = pattern(size, seed);
  bytes want = expected_bytes(in, e, body_layouts());
  bytes got = in;
  EXPECT_EQ(run(fn, got), static_cast<int>(size));
  EXPECT_EQ(got, want);
}

}  // namespace bodies_fixture
