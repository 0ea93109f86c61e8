// Status reports: the item table against the lists of ids by layout, every
// item routine against its layout written in the protocol's notation, the
// lookup, and the report walker on reports built by hand in wire order.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalogue/ulk_status_items.h"
#include "record_fixture.h"
#include "ulk_driver.h"

using namespace rec_fixture;

namespace {

// The layouts as the protocol lists them: fields in its notation, size,
// number of items, and the item ids (A-B: every id from A to B).
struct layout_row {
  const char* name;
  uint32_t size;
  const char* fields;
  size_t items;
  const char* ids;
};

const layout_row k_layouts[] = {
      {"status_rec_4a", 4, "u16 ×2", 212,
       "0010, 0020-0021, 0200, 0210, 021A, 0220-0230, 023B-0242, 0246-0248, 024A-024F, "
       "0270, 0281-028B, 02A0-02A3, 02CA, 02D1-02D3, 02D5-02D7, 02E0-02EB, 02F0, 0350, "
       "0360, 0370, 03F0, 0500-0503, 0520, 0540, 05F0, 0600-0602, 0604, 0607, 0620-0622, "
       "0800-0804, 0900-0904, 0A00, 0A02-0A09, 0A0B-0A11, 0A13-0A14, 0A1C-0A1F, "
       "0A21-0A27, 0A29-0A2B, 0B00, 0B02, 0B0A, 0C00-0C01, 0C03-0C05, 0D00-0D04, "
       "0D20-0D23, 0DE0, 0E00-0E20, 0E31-0E38, 0ED0, 100A, 130A, 160A, 190A, 210A, 2210, "
       "2312, 2412, 3800, 3D0A, 4112, 4132, 4900, 490A, 4930"},
      {"status_rec_4b", 4, "u32", 22,
       "023A, 0610, 0A01, 1006, 1106, 1206, 1306, 1406, 1806, 2206, 2706, 2806, 2906, "
       "2C06, 2D06, 3406, 3506, 3606, 3C06, 3E06, 3F06, 4206"},
      {"status_rec_8a", 8, "u16 ×2, u32", 41,
       "0250, 0700-0702, 0710-0717, 0720-0722, 0730-0732, 0740-0744, 0750-0759, 0760, "
       "0770, 0780, 07D1-07D4, 0A12"},
      {"status_rec_8b", 8, "u16 ×4", 37,
       "0231-0239, 0243-0245, 0249, 0609, 0B01, 0B03-0B09, 0B0B-0B0E, 0EC3, 4901-4909, "
       "4981"},
      {"status_rec_8c", 8, "u32, u16 ×2", 31,
       "0260, 0550, 0560, 0E21-0E30, 0ED1-0EDC"},
      {"status_rec_8d", 8, "u32 ×2", 9,
       "07A0-07A8"},
      {"status_rec_8e", 8, "u32, u8, 3 bytes untouched", 1,
       "0A19"},
      {"status_rec_12a", 12, "u32 ×2, u16 ×2", 119,
       "0630-0634, 07B0-07D0, 07D5-07D9, 1001-1002, 1005, 1007-1008, 1010, 1020, 1105, "
       "110B, 1110, 11E0-11E1, 11F0, 1205, 120B, 12F0, 130B, 1313, 13E0-13E1, 13F0, 140B, "
       "14E1, 1601-1602, 1605, 1607-1608, 1701, 1801, 1805, 180B, 1810, 18F0, 1901, 1905, "
       "1907-1908, 1910, 2105, 2205, 220B, 280B, 2905, 2C01, 2C05, 2C0B, 2C10, 2CF0, "
       "2D01, 2D05, 2D0B, 2D10, 2DF0, 3001, 3101, 310B, 3201, 320B, 3301, 330B, 340B, "
       "350B, 3605, 360B, 3C0B, 3D01-3D02, 3D08, 3E01, 3E05, 3E0B, 3F0B, 420B, 4301, "
       "430B"},
      {"status_rec_12b", 12, "u16 ×6", 5,
       "07AF, 0A16, 0A18, 0A20, 0A28"},
      {"status_rec_12c", 12, "u32 ×2, u16, 2 bytes untouched", 3,
       "100D, 160D, 190D"},
      {"status_rec_12d", 12, "u16, u8[10]", 1,
       "0A15"},
      {"status_rec_16a", 16, "u32 ×4", 53,
       "1000, 1100, 1102, 1200, 1202, 1302, 1400, 1600, 1615, 1700, 1702, 1800, 1802, "
       "180C, 1900, 2100, 2200, 2300, 2302, 2400, 2402, 2702, 2802, 2C00, 2C02, 2C0C, "
       "2D00, 2D02, 2D0C, 3000, 3100, 3102, 3200, 3202, 3300, 3302, 3402, 3502, 3600, "
       "3602, 3C02, 3D00, 3E00, 3E02, 3E0C, 3F02, 4100, 4102, 4120, 4122, 4202, 4300, "
       "4302"},
      {"status_rec_16b", 16, "u32 ×2, u16 ×2, u32", 4,
       "1004, 1604, 1904, 3D04"},
      {"status_rec_16c", 16, "u16 ×8", 3,
       "02D0, 02D4, 0C02"},
      {"status_rec_16d", 16, "u16 ×4, u32 ×2", 1,
       "4982"},
      {"status_rec_20a", 20, "u32 ×2, u16 ×6", 106,
       "0110-0116, 011E-0127, 0130-0136, 0140-014B, 0150-0154, 0160-0167, 0170, "
       "0180-0181, 0191-0192, 01A0-01A3, 01B0-01B2, 01C0-01CA, 01D0, 01E0-01EC, "
       "01F0-01F1, 01F8-01FC, 4000-400C"},
      {"status_rec_20b", 20, "u32 ×2, u16 ×2, u32, u16 ×2", 21,
       "110E, 120E, 130E, 140E, 180E, 220E, 270E, 280E, 2C0E, 2D0E, 310E, 320E, 330E, "
       "340E, 350E, 360E, 3C0E, 3E0E, 3F0E, 420E, 430E"},
      {"status_rec_20c", 20, "u32 ×2, u16 ×4, u32", 7,
       "1003, 1103, 1203, 1803, 2C03, 2D03, 3E03"},
      {"status_rec_20d", 20, "u16 ×2, u32, u16 ×6", 1,
       "0300"},
      {"status_rec_20e", 20, "u16 ×10", 1,
       "07E0"},
      {"status_rec_24a", 24, "u16 ×4, u32, u16 ×6", 9,
       "0211-0219"},
      {"status_rec_24b", 24, "u16 ×2, u32 ×5", 1,
       "0603"},
      {"status_rec_24c", 24, "u32 ×6", 1,
       "0606"},
      {"status_rec_28a", 28, "u32 ×2, u16 ×4, u32, u16 ×4", 22,
       "110F, 120F, 130F, 140F, 180F, 220F, 270F, 280F, 290F, 2C0F, 2D0F, 310F, 320F, "
       "330F, 340F, 350F, 360F, 3C0F, 3E0F, 3F0F, 420F, 430F"},
      {"status_rec_28b", 28, "u16 ×4, u32 ×5", 1,
       "0000"},
      {"status_rec_32a", 32, "u16 ×2, u32, u16 ×12", 13,
       "0510-0517, 0E90-0E94"},
      {"status_rec_32b", 32, "u16, 2 bytes untouched, u32 ×2, u16 ×10", 6,
       "0530-0532, 0EC0-0EC2"},
      {"status_rec_36a", 36, "u16 ×6, u32, u16 ×10", 26,
       "0201-020B, 02B0-02B4, 02C0-02C9"},
      {"status_rec_36b", 36, "u16 ×2, u32 ×3, u8[20]", 2,
       "0A1A-0A1B"},
      {"status_rec_40", 40, "u16 ×2, u32 ×2, u16 ×10, u32, u16 ×2", 9,
       "0521-0529"},
      {"status_rec_56", 56, "u8[28], u8[28]", 1,
       "0011"},
      {"status_rec_72", 72, "u16 ×2, u8[68]", 4,
       "0D10-0D13"},
      {"status_rec_80", 80, "u32 ×2, u16 ×2, u8[68]", 3,
       "0A0A, 1312, 3B11"},
      {"status_rec_168", 168, "u16 ×2, status_subrec_164", 1,
       "4980"},
      {"status_rec_180", 180, "u16 ×2, u32 ×2, u8[8], u32 ×4, 9 × status_subrec_16", 1,
       "0605"},
      {"status_rec_208", 208, "u32 ×2, u8[120], u8[80]", 4,
       "2311, 2411, 4111, 4131"},
      {"status_rec_256", 256, "u32[64]", 1,
       "0A17"},
      {"status_rec_424", 424, "u32 ×2, u8[72], u8[132], u8[136], u8[72], u16 ×2", 24,
       "1211, 1611, 1811, 1A11, 1B11, 1C11, 1D11, 1E11, 1F11, 2011, 2511, 2611, 2A11, "
       "2B11, 2C11, 2D11, 3111, 3211, 3311, 3711, 3911, 3A11, 3E11, 4311"},
      {"status_rec_680", 680, "u32 ×2, u16 ×2, u8[36], u16, u8[260], u8[36], u8[68], u8[260], 2 bytes untouched, u32", 1,
       "0608"},
      {"status_rec_1012", 1012, "u32 ×2, u16 ×2, u32[100], u32[100], u16[100]", 1,
       "2014"},
};

struct subrec_row {
  const char* name;
  uint32_t size;
  const char* fields;
};

const subrec_row k_subrecs[] = {
    {"status_subrec_16", 16, "u32 ×3, u16 ×2"},
    {"status_subrec_20", 20, "u32 ×4, u16 ×2"},
    {"status_subrec_164", 164, "u32, 8 × status_subrec_20"},
};

// One field of the notation ("u16 ×2", "u32[64]", "u8", "u8[10]", "3 bytes
// untouched", "9 × name", "name") as an item of the fixture's layout text
// at off; advances off by its width.
std::string notation_item(const std::string& f, const layouts& nested, uint32_t& off) {
  const std::string times = "\xC3\x97";
  std::string at = std::to_string(off) + " ";
  size_t bracket = f.find('[');
  if (f.find(" bytes untouched") != std::string::npos) {
    uint32_t n = static_cast<uint32_t>(std::stoul(f));
    off += n;
    return at + "bytes " + std::to_string(n);
  }
  if (f.rfind("u8", 0) == 0) {
    uint32_t n = bracket == std::string::npos ? 1 : static_cast<uint32_t>(std::stoul(f.substr(bracket + 1)));
    off += n;
    return at + "bytes " + std::to_string(n);
  }
  if (f.rfind("u16", 0) == 0 || f.rfind("u32", 0) == 0) {
    uint32_t w = f[1] == '1' ? 2 : 4;
    uint32_t n = 1;
    size_t t = f.find(times);
    if (t != std::string::npos) n = static_cast<uint32_t>(std::stoul(trim(f.substr(t + times.size()))));
    if (bracket != std::string::npos) n = static_cast<uint32_t>(std::stoul(f.substr(bracket + 1)));
    off += w * n;
    return at + f.substr(0, 3) + "x" + std::to_string(n);
  }
  uint32_t n = 1;
  std::string name = f;
  size_t t = f.find(times);
  if (t != std::string::npos) {
    n = static_cast<uint32_t>(std::stoul(f));
    name = trim(f.substr(t + times.size()));
  }
  std::vector<span> ignored;
  off += n * nested_spans(name, nested, 0, ignored);
  return at + name + "x" + std::to_string(n);
}

// A whole field list of the notation as the fixture's layout text.
std::string notation(const std::string& fields, const layouts& nested) {
  std::string text;
  uint32_t off = 0;
  size_t pos = 0;
  while (pos < fields.size()) {
    size_t comma = fields.find(", ", pos);
    std::string f = fields.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    pos = comma == std::string::npos ? fields.size() : comma + 2;
    text += (text.empty() ? "" : "; ") + notation_item(f, nested, off);
  }
  return text;
}

// The sub-record texts, for nesting.
const layouts& subrec_texts() {
  static const layouts texts = [] {
    layouts t;
    for (const subrec_row& s : k_subrecs) t[s.name] = notation(s.fields, t);
    return t;
  }();
  return texts;
}

std::vector<uint16_t> expand(const std::string& ids) {
  std::vector<uint16_t> out;
  size_t pos = 0;
  while (pos < ids.size()) {
    size_t comma = ids.find(',', pos);
    std::string part = trim(ids.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
    pos = comma == std::string::npos ? ids.size() : comma + 1;
    size_t dash = part.find('-');
    unsigned long a = std::stoul(part.substr(0, dash), nullptr, 16);
    unsigned long b = dash == std::string::npos ? a : std::stoul(part.substr(dash + 1), nullptr, 16);
    for (unsigned long i = a; i <= b; ++i) out.push_back(static_cast<uint16_t>(i));
  }
  return out;
}

// Each listed id with the row of k_layouts it belongs to.
std::map<uint16_t, const layout_row*> listed_ids() {
  std::map<uint16_t, const layout_row*> ids;
  for (const layout_row& l : k_layouts)
    for (uint16_t id : expand(l.ids)) EXPECT_TRUE(ids.emplace(id, &l).second) << std::hex << id << " twice";
  return ids;
}

TEST(StatusItems, ListsHoldTheirFigures) {
  size_t layouts_n = 0;
  for (const layout_row& l : k_layouts) {
    SCOPED_TRACE(l.name);
    ++layouts_n;
    EXPECT_EQ(expand(l.ids).size(), l.items);
    std::vector<span> spans;
    EXPECT_EQ(layout_spans(notation(l.fields, subrec_texts()), subrec_texts(), 0, spans), l.size);
  }
  EXPECT_EQ(layouts_n, 40u);
  std::map<uint16_t, const layout_row*> ids = listed_ids();
  EXPECT_EQ(ids.size(), 809u);
  EXPECT_EQ(ids.begin()->first, 0x0000);
  EXPECT_EQ(ids.rbegin()->first, 0x4982);
}

// The table holds exactly the listed ids in ascending order, closed by the
// end row, and each row's routine converts its id's layout and returns its
// size, with bounds that hold exactly the item data.
TEST(StatusItems, TableRowsConvertTheLayoutsTheListsGiveThem) {
  std::map<uint16_t, const layout_row*> ids = listed_ids();
  std::map<std::string, size_t> rows_per_layout;
  size_t n = 0;
  for (; status_item_table[n].id != 0xFFFF; ++n) {
    const status_item_row& row = status_item_table[n];
    SCOPED_TRACE(testing::Message() << "id " << std::hex << row.id);
    ASSERT_LT(n, 809u);
    if (n > 0) {
      EXPECT_LT(status_item_table[n - 1].id, row.id);
    }
    auto it = ids.find(row.id);
    ASSERT_NE(it, ids.end());
    const layout_row& l = *it->second;
    ++rows_per_layout[l.name];
    EXPECT_EQ(row.size, l.size);
    ASSERT_NE(row.routine, nullptr);
    expect_record(row.routine, l.size, notation(l.fields, subrec_texts()), subrec_texts());
  }
  EXPECT_EQ(n, 809u);
  EXPECT_EQ(status_item_table[n].routine, nullptr);
  for (const layout_row& l : k_layouts) EXPECT_EQ(rows_per_layout[l.name], l.items) << l.name;
}

TEST(StatusItems, LookupFindsExactlyTheListedIds) {
  std::map<uint16_t, const layout_row*> ids = listed_ids();
  for (uint32_t id = 0; id <= 0xFFFF; ++id) {
    const status_item_row* row = find_status_item(static_cast<uint16_t>(id));
    bool listed = ids.count(static_cast<uint16_t>(id)) != 0;
    ASSERT_EQ(row != nullptr, listed) << std::hex << id;
    if (row) {
      EXPECT_EQ(row->id, id);
    }
  }
  // Ids the class pattern would invent but the lists do not hold.
  for (uint16_t id : {0x1101, 0x1401, 0x2101, 0xFFFF}) EXPECT_EQ(find_status_item(id), nullptr) << std::hex << id;
}

// The routines by their names are the table's, and the head and sub-record
// routines convert their own records and return their declared sizes.
TEST(StatusItems, NamedRoutinesAndTheirSizes) {
  struct named {
    uint16_t id;
    qz_record_fn fn;
  };
  const named by_name[] = {{0x0000, swap_status_item_0000}, {0x0a19, swap_status_item_0a19},
                           {0x0605, swap_status_item_0605}, {0x4982, swap_status_item_4982},
                           {0x2014, swap_status_item_2014}, {0x0ec3, swap_status_item_0ec3}};
  for (const named& r : by_name) {
    SCOPED_TRACE(testing::Message() << std::hex << r.id);
    ASSERT_NE(find_status_item(r.id), nullptr);
    EXPECT_EQ(find_status_item(r.id)->routine, r.fn);
  }
  struct routine {
    const char* name;
    qz_record_fn fn;
    uint32_t size;
    std::string text;
  };
  const routine routines[] = {
      {"swap_status_report_head", swap_status_report_head, 20, "0 u16x4; 8 u32x2; 16 u32"},
      {"swap_status_item_head", swap_status_item_head, 4, "0 u16x2"},
      {"swap_status_subrec_16", swap_status_subrec_16, 16, subrec_texts().at("status_subrec_16")},
      {"swap_status_subrec_20", swap_status_subrec_20, 20, subrec_texts().at("status_subrec_20")},
      {"swap_status_subrec_164", swap_status_subrec_164, 164, subrec_texts().at("status_subrec_164")},
  };
  for (const routine& r : routines) {
    SCOPED_TRACE(r.name);
    expect_record(r.fn, r.size, r.text, subrec_texts());
  }
}

// --- the walker -----------------------------------------------------------

constexpr uint32_t k_report_word = 0xA1B2C3D4;
constexpr size_t k_guard = 8;

// A report as it arrives (wire order) and as the walker must leave it (host
// order), built field by field; bytes no field names keep a pattern in both.
struct report {
  bytes in, out;
  explicit report(size_t n, uint32_t length) : in(pattern(n + k_guard, 41)), out(in) {
    field16(0, 0x0100);
    field16(2, 0x1000);
    field16(4, 0x0060);
    field16(6, 0x0007);
    field32(8, 0x00010203);
    field32(12, length);
    field32(16, k_report_word);
  }
  void field16(size_t at, uint16_t v) {
    put16be(in, at, v);
    put16(out, at, v);
  }
  void field32(size_t at, uint32_t v) {
    put32be(in, at, v);
    put32(out, at, v);
  }
  // An item head at `at` that the walk converts; its data converted by a
  // layout text, or left.
  report& item(size_t at, uint16_t id, uint16_t length, const std::string& converted = "") {
    field16(at, id);
    field16(at + 2, length);
    if (!converted.empty()) out = expected(out, converted, subrec_texts(), static_cast<uint32_t>(at + 4));
    return *this;
  }
  // An item head that the walk must not reach: wire order in both.
  report& unreached(size_t at, uint16_t id, uint16_t length) {
    put16be(in, at, id);
    put16be(in, at + 2, length);
    put16be(out, at, id);
    put16be(out, at + 2, length);
    return *this;
  }
};

std::string layout_text(const char* name) {
  for (const layout_row& l : k_layouts)
    if (std::string(l.name) == name) return notation(l.fields, subrec_texts());
  ADD_FAILURE() << "no layout " << name;
  return "";
}

// Runs the walker with bounds that end at the size argument (the message as
// the driver was given it; guard bytes lie behind); -1 after a fault.
int walk(bytes& b, uint32_t size) {
  ulk_bounds_scope scope(b.data(), size);
  try {
    return qzConvertCommand_RXCORE_STSREP(b.data(), size);
  } catch (const ulk_fault&) {
    return -1;
  }
}

struct walk_case {
  const char* name;
  report r;
  uint32_t size;  // the size argument; the bounds end there too
  int result;
};

std::vector<walk_case> walk_cases() {
  std::vector<walk_case> cs;
  cs.push_back({"length 4: the head alone", report(20, 4), 20, 20});
  cs.push_back({"item 0x0000 of 28 bytes", report(52, 36).item(20, 0x0000, 28, "0 u16x4; 8 u32x5"), 52, 52});
  cs.push_back({"id without a row keeps its data, the next item follows its length",
                report(48, 32).item(20, 0x0001, 12).item(36, 0x0010, 8, "0 u16x2"), 48, 32});
  cs.push_back({"id 0xFFFF has no row", report(36, 20).item(20, 0xFFFF, 12), 36, 24});
  cs.push_back({"0x0A19: bytes 4-7 stay", report(32, 16).item(20, 0x0A19, 8, "0 u32"), 32, 32});
  cs.push_back({"0x0605: nine sub-records from 36",
                report(204, 188).item(20, 0x0605, 180,
                                      "0 u16x2; 4 u32x2; 20 u32x4; 36 status_subrec_16x9/16"),
                204, 204});
  cs.push_back({"0x4980: sub-record of eight at 4",
                report(192, 176).item(20, 0x4980, 168, "0 u16x2; 4 status_subrec_164"), 192, 192});
  cs.push_back({"item length above the layout: the length moves the walk, the layout counts",
                report(50, 34).item(20, 0x0010, 10, "0 u16x2").item(34, 0x0610, 12, "0 u32"), 50, 36});
  // Choices for reports that do not add up.
  cs.push_back({"length below 4: the head alone", report(40, 2).unreached(20, 0x0010, 4), 40, 20});
  cs.push_back({"length 0: the head alone", report(40, 0).unreached(20, 0x0010, 4), 40, 20});
  cs.push_back({"fewer than 4 bytes left for an item head",
                report(30, 14).item(20, 0x0010, 4, "0 u16x2"), 30, 28});
  cs.push_back({"item runs past the body: head only, then stop",
                report(60, 24).item(20, 0x0000, 28).unreached(40, 0x0010, 4), 60, 24});
  cs.push_back({"layout larger than its item length: head only, the walk goes on",
                report(48, 32).item(20, 0x0000, 8).item(32, 0x0010, 12, "0 u16x2"), 48, 32});
  {
    // The body reaches past the message: the size argument cuts it.
    report r(56, 40);
    r.item(20, 0x0010, 4, "0 u16x2").item(28, 0x0000, 28);
    cs.push_back({"size cuts the body: the item past the cut keeps its data", r, 44, 32});
  }
  cs.push_back({"size cuts inside an item head", report(48, 32).item(20, 0x0010, 4, "0 u16x2").unreached(28, 0x0010, 4), 30, 28});
  cs.push_back({"length near 2^32 is cut at the size",
                report(40, 0xFFFFFFF0u).item(20, 0x0010, 4, "0 u16x2").item(28, 0x0011, 56), 40, 32});
  return cs;
}

TEST(StatusReport, WalkCases) {
  for (walk_case& c : walk_cases()) {
    SCOPED_TRACE(c.name);
    bytes b = c.r.in;
    EXPECT_EQ(walk(b, c.size), c.result);
    EXPECT_EQ(b, c.r.out);
  }
}

// A report whose items fill its body exactly gives the same result and bytes
// whatever the size argument, as long as the message holds the report.
TEST(StatusReport, SizeChangesNothingForAnExactReport) {
  report r(75, 59);
  r.item(20, 0x0250, 8, layout_text("status_rec_8a"))
      .item(32, 0x0001, 3)
      .item(39, 0x0A15, 12, layout_text("status_rec_12d"))
      .item(55, 0x4982, 16, layout_text("status_rec_16d"));
  for (uint32_t size : {75u, 76u, 83u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(size);
    bytes b = r.in;
    ulk_bounds_scope scope(b.data(), static_cast<uint32_t>(b.size()));
    EXPECT_EQ(qzConvertCommand_RXCORE_STSREP(b.data(), size), 20 + 4 * 4 + 8 + 12 + 16);
    EXPECT_EQ(b, r.out);
  }
}

// Through the catalogue: the send slot of the status report, the reply slot
// of the status read whatever its request holds, and the report stop command
// (host order) by the report head.
TEST(StatusReport, CatalogueRows) {
  report r(60, 44);
  r.item(20, 0x0211, 24, layout_text("status_rec_24a")).item(48, 0x02F0, 8, layout_text("status_rec_4a"));
  bytes direct = r.in;
  int want = walk(direct, 60);
  ASSERT_EQ(want, 20 + 8 + 24 + 4);
  ASSERT_EQ(direct, r.out);

  const qz_cmd_desc* stsrep = find_command_desc(0x0100, 0x1000);
  ASSERT_NE(stsrep, nullptr);
  ASSERT_NE(stsrep->send_conv, nullptr);
  EXPECT_EQ(stsrep->recv_conv, nullptr);
  {
    bytes b = r.in;
    ulk_bounds_scope scope(b.data(), 60);
    EXPECT_EQ(stsrep->send_conv(b.data(), 60), want);
    EXPECT_EQ(b, direct);
  }

  const qz_cmd_desc* readsts = find_command_desc(0x0100, 0x02F7);
  ASSERT_NE(readsts, nullptr);
  ASSERT_NE(readsts->recv_conv, nullptr);
  bytes counted(26, 0);  // a status read asking for two entries
  put16(counted, 0, 0x0100);
  put16(counted, 2, 0x02F7);
  put32(counted, 12, 10);
  put16(counted, 20, 4);
  struct request_row {
    const char* name;
    bytes request;
  };
  const request_row requests[] = {
      {"status read of two entries", counted},
      {"header of another command", bytes(16, 0)},
      {"arbitrary bytes", pattern(40, 3)},
  };
  for (const request_row& q : requests) {
    SCOPED_TRACE(q.name);
    bytes b = r.in;
    ulk_bounds_scope scope(b.data(), 60, q.request.data(), static_cast<uint32_t>(q.request.size()));
    EXPECT_EQ(readsts->recv_conv(q.request.data(), b.data(), 60), want);
    EXPECT_EQ(b, direct);
  }

  const qz_cmd_desc* stop = find_command_desc(0x0124, 0x0100);
  ASSERT_NE(stop, nullptr);
  ASSERT_NE(stop->send_conv, nullptr);
  bytes cmd = pattern(28, 5);
  put32(cmd, 12, 4);
  bytes want_cmd = expected(cmd, "0 u16x4; 8 u32x2; 16 u32");
  ulk_bounds_scope scope(cmd.data(), 20);
  EXPECT_EQ(stop->send_conv(cmd.data(), 20), 20);
  EXPECT_EQ(cmd, want_cmd);
}

// The drivers' gate admits neither a status report nor a status read reply:
// both pass unchanged.
TEST(StatusReport, GatePassesThemUnchanged) {
  bytes msg = pattern(36 + ULK_WIDEN_SIZE, 9);
  put16(msg, 0, 0x0100);
  put16(msg, 2, 0x1000);
  put32(msg, 12, 20);
  bytes sent = msg;
  EXPECT_EQ(send_msg_convert(msg.data(), 36), 0);
  EXPECT_EQ(msg, sent);

  bytes request(22, 0);
  put16(request, 0, 0x0100);
  put16(request, 2, 0x02F7);
  put32(request, 12, 6);
  EXPECT_EQ(recv_msg_convert(msg.data(), request.data(), 36), 0);
  EXPECT_EQ(msg, sent);
}

}  // namespace
