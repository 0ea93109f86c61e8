#include "pl_elf.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "plugin_folder.h"
#include "test_paths.h"

namespace {

constexpr const char* kExport = "cuUIU_DLL_Interface";

// The fields of a small shared object with one dynamic symbol, written as
// they stand, so that a case can make any of them lie. The file holds, in
// order: ELF header, string table, symbol table, section headers (null,
// string table, symbol table).
struct elf_image {
  bool wide = false;
  unsigned char ident_class = 0;  // 0: from wide
  unsigned char ident_data = ELFDATA2LSB;
  uint64_t shoff = 0;
  uint64_t shnum = 3;
  uint64_t shentsize = 0;
  uint64_t first_size = 0;  // sh_size of the null section (large section counts)
  uint64_t str_offset = 0, str_size = 0;
  uint64_t sym_offset = 0, sym_size = 0, sym_entsize = 0;
  uint32_t sym_link = 1;
  uint32_t name_offset = 1;
  unsigned char bind = STB_GLOBAL;
  uint16_t shndx = 7;
  std::string strings = std::string("\0", 1) + kExport + std::string("\0", 1);
};

template <class Ehdr, class Shdr, class Sym>
void lay_out(elf_image& m) {
  m.str_offset = sizeof(Ehdr);
  m.str_size = m.strings.size();
  m.sym_offset = m.str_offset + m.str_size;
  m.sym_entsize = sizeof(Sym);
  m.sym_size = 2 * sizeof(Sym);
  m.shoff = m.sym_offset + m.sym_size;
  m.shentsize = sizeof(Shdr);
}

template <class Ehdr, class Shdr, class Sym>
std::string serialise(const elf_image& m) {
  std::string out(sizeof(Ehdr) + m.strings.size() + 2 * sizeof(Sym) + 3 * sizeof(Shdr), '\0');
  Ehdr h{};
  memcpy(h.e_ident, ELFMAG, SELFMAG);
  h.e_ident[EI_CLASS] = m.ident_class ? m.ident_class : (m.wide ? ELFCLASS64 : ELFCLASS32);
  h.e_ident[EI_DATA] = m.ident_data;
  h.e_ident[EI_VERSION] = EV_CURRENT;
  h.e_type = ET_DYN;
  h.e_version = EV_CURRENT;
  h.e_ehsize = sizeof(Ehdr);
  h.e_shoff = static_cast<decltype(h.e_shoff)>(m.shoff);
  h.e_shnum = static_cast<uint16_t>(m.shnum);
  h.e_shentsize = static_cast<uint16_t>(m.shentsize);
  memcpy(&out[0], &h, sizeof h);

  size_t at = sizeof(Ehdr);
  memcpy(&out[at], m.strings.data(), m.strings.size());
  at += m.strings.size();
  Sym sym[2]{};
  sym[1].st_name = m.name_offset;
  sym[1].st_info = static_cast<unsigned char>((m.bind << 4) | STT_FUNC);
  sym[1].st_shndx = m.shndx;
  memcpy(&out[at], sym, sizeof sym);
  at += sizeof sym;

  Shdr s[3]{};
  s[0].sh_size = static_cast<decltype(s[0].sh_size)>(m.first_size);
  s[1].sh_type = SHT_STRTAB;
  s[1].sh_offset = static_cast<decltype(s[1].sh_offset)>(m.str_offset);
  s[1].sh_size = static_cast<decltype(s[1].sh_size)>(m.str_size);
  s[2].sh_type = SHT_DYNSYM;
  s[2].sh_offset = static_cast<decltype(s[2].sh_offset)>(m.sym_offset);
  s[2].sh_size = static_cast<decltype(s[2].sh_size)>(m.sym_size);
  s[2].sh_entsize = static_cast<decltype(s[2].sh_entsize)>(m.sym_entsize);
  s[2].sh_link = m.sym_link;
  memcpy(&out[at], s, sizeof s);
  return out;
}

// A consistent image of the class, changed by edit after it was laid out.
std::string build(bool wide, const std::function<void(elf_image&)>& edit) {
  elf_image m;
  m.wide = wide;
  if (wide)
    lay_out<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(m);
  else
    lay_out<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(m);
  if (edit) edit(m);
  return wide ? serialise<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(m) : serialise<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(m);
}

bool probe(const qztest::TempDir& tmp, const std::string& bytes) {
  qztest::write_file(tmp.file("ulk_probe.so"), bytes);
  return pl_elf_exports(tmp.file("ulk_probe.so").c_str(), kExport);
}

TEST(ElfProbe, ExportFoundOnlyWhenEveryOffsetHolds) {
  constexpr uint64_t kHuge = ~uint64_t{0} - 7;  // wraps when anything is added
  const struct {
    const char* name;
    std::function<void(elf_image&)> edit;
    bool found;
  } rows[] = {
      {"consistent", nullptr, true},
      {"weak definition", [](elf_image& m) { m.bind = STB_WEAK; }, true},
      {"section count in the first entry", [](elf_image& m) { m.shnum = 0, m.first_size = 3; }, true},
      {"undefined reference", [](elf_image& m) { m.shndx = SHN_UNDEF; }, false},
      {"local symbol", [](elf_image& m) { m.bind = STB_LOCAL; }, false},
      {"longer name", [](elf_image& m) { m.strings = std::string("\0", 1) + kExport + "X" + std::string("\0", 1); }, false},
      {"name without terminator", [](elf_image& m) { m.str_size -= 1; }, false},
      {"name offset at table end", [](elf_image& m) { m.name_offset = static_cast<uint32_t>(m.str_size); }, false},
      {"name offset far out", [](elf_image& m) { m.name_offset = 0xFFFFFFF0u; }, false},
      {"big-endian", [](elf_image& m) { m.ident_data = ELFDATA2MSB; }, false},
      {"unknown class", [](elf_image& m) { m.ident_class = 3; }, false},
      {"no section headers", [](elf_image& m) { m.shoff = 0; }, false},
      {"section headers past the end", [](elf_image& m) { m.shoff += 4096; }, false},
      {"section header offset wraps", [](elf_image& m) { m.shoff = m.wide ? kHuge : 0xFFFFFFF8u; }, false},
      {"too many sections", [](elf_image& m) { m.shnum = 200; }, false},
      {"section count in the first entry too large", [](elf_image& m) { m.shnum = 0, m.first_size = kHuge; }, false},
      {"section header entries too small", [](elf_image& m) { m.shentsize = 8; }, false},
      {"symbol table past the end", [](elf_image& m) { m.sym_offset += 4096; }, false},
      {"symbol table longer than the file", [](elf_image& m) { m.sym_size = 0x7FFFFFF0u; }, false},
      {"symbol table offset wraps", [](elf_image& m) { m.sym_offset = m.wide ? kHuge : 0xFFFFFFF8u; }, false},
      {"symbol entries of size 0", [](elf_image& m) { m.sym_entsize = 0; }, false},
      {"symbol entries too small", [](elf_image& m) { m.sym_entsize = 4; }, false},
      {"string table past the end", [](elf_image& m) { m.str_offset += 4096; }, false},
      {"string table longer than the file", [](elf_image& m) { m.str_size = 0x7FFFFFF0u; }, false},
      {"string table size wraps", [](elf_image& m) { m.str_size = m.wide ? kHuge : 0xFFFFFFF8u; }, false},
      {"string table link out of range", [](elf_image& m) { m.sym_link = 99; }, false},
      {"string table link to the symbol table", [](elf_image& m) { m.sym_link = 2; }, false},
      {"string table link to the null section", [](elf_image& m) { m.sym_link = 0; }, false},
  };
  qztest::TempDir tmp;
  for (bool wide : {false, true}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(wide ? "ELF64 " : "ELF32 ") + row.name);
      EXPECT_EQ(probe(tmp, build(wide, row.edit)), row.found);
    }
  }
}

TEST(ElfProbe, EveryTruncationAndNonElfFileIsNoExport) {
  qztest::TempDir tmp;
  for (bool wide : {false, true}) {
    const std::string whole = build(wide, nullptr);
    for (size_t n = 0; n < whole.size(); ++n) {
      SCOPED_TRACE((wide ? "ELF64 cut to " : "ELF32 cut to ") + std::to_string(n));
      EXPECT_FALSE(probe(tmp, whole.substr(0, n)));
    }
  }
  EXPECT_FALSE(probe(tmp, "cuUIU_DLL_Interface is not a shared object\n"));
  EXPECT_FALSE(pl_elf_exports(tmp.file("missing.so").c_str(), kExport));
  EXPECT_FALSE(pl_elf_exports(tmp.path().c_str(), kExport)) << "a folder";
  ASSERT_EQ(mkfifo(tmp.file("ulk_fifo.so").c_str(), 0600), 0);
  EXPECT_FALSE(pl_elf_exports(tmp.file("ulk_fifo.so").c_str(), kExport)) << "a FIFO, without blocking";
}

TEST(ElfProbe, BuiltObjects) {
  EXPECT_TRUE(pl_elf_exports(qztest::fake_plugin("fake_a").c_str(), kExport));
  EXPECT_FALSE(pl_elf_exports(qztest::fake_plugin("fake_noexport").c_str(), kExport))
      << "it names the export only as an undefined reference";
  EXPECT_FALSE(pl_elf_exports(qztest::client_lib().c_str(), kExport));
}

}  // namespace
