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

// A shared object without section headers, as the loader reads it: one
// loadable segment (the whole file, at load_vaddr), a dynamic segment, a
// hash table, the string table and the symbol table (null symbol, export)
// last. Every field can be made to lie.
enum class hash_kind { sysv, gnu, none };

struct dyn_image {
  bool wide = false;
  hash_kind hash = hash_kind::sysv;
  uint64_t load_vaddr = 0x10000;
  uint32_t dynamic_type = PT_DYNAMIC;
  uint64_t dynamic_offset_shift = 0;
  uint64_t phnum = 2, phentsize = 0;  // 0: the class's size
  uint64_t phoff = 0;                 // 0: behind the ELF header
  uint64_t symtab_shift = 0;          // added to the symbol table's address
  uint64_t strsz_extra = 0;
  uint64_t syment = 0;                // 0: the class's size
  uint32_t sysv_nchain = 2;
  uint32_t gnu_symoffset = 1, gnu_bucket = 1;
  bool gnu_chain_ends = true;
};

template <class Ehdr, class Phdr, class Dyn, class Sym>
std::string serialise_dyn(const dyn_image& m) {
  using word = decltype(Dyn{}.d_un.d_val);
  const std::string strings = std::string("\0", 1) + kExport + std::string("\0", 1);
  std::string hash;
  auto put32 = [&hash](uint32_t w) { hash.append(reinterpret_cast<const char*>(&w), 4); };
  if (m.hash == hash_kind::sysv) {
    for (uint32_t w : {1u, m.sysv_nchain, 1u, 0u, 0u}) put32(w);  // buckets, chain entries, bucket, chain
  } else if (m.hash == hash_kind::gnu) {
    for (uint32_t w : {1u, m.gnu_symoffset, 1u, 0u}) put32(w);  // buckets, first hashed, bloom words, shift
    hash.append(sizeof(word), '\xFF');                         // the bloom word
    put32(m.gnu_bucket);
    put32(m.gnu_chain_ends ? 0x12345679u : 0x12345678u);
  }
  const size_t phdrs_at = sizeof(Ehdr), dyn_at = phdrs_at + 2 * sizeof(Phdr), dyn_count = 6;
  const size_t hash_at = dyn_at + dyn_count * sizeof(Dyn), str_at = hash_at + hash.size();
  const size_t sym_at = str_at + strings.size(), total = sym_at + 2 * sizeof(Sym);
  std::string out(total, '\0');

  Ehdr h{};
  memcpy(h.e_ident, ELFMAG, SELFMAG);
  h.e_ident[EI_CLASS] = m.wide ? ELFCLASS64 : ELFCLASS32;
  h.e_ident[EI_DATA] = ELFDATA2LSB;
  h.e_ident[EI_VERSION] = EV_CURRENT;
  h.e_type = ET_DYN;
  h.e_version = EV_CURRENT;
  h.e_ehsize = sizeof(Ehdr);
  h.e_phoff = static_cast<decltype(h.e_phoff)>(m.phoff ? m.phoff : phdrs_at);
  h.e_phnum = static_cast<uint16_t>(m.phnum);
  h.e_phentsize = static_cast<uint16_t>(m.phentsize ? m.phentsize : sizeof(Phdr));
  memcpy(&out[0], &h, sizeof h);

  Phdr p[2]{};
  p[0].p_type = PT_LOAD;
  p[0].p_vaddr = static_cast<decltype(p[0].p_vaddr)>(m.load_vaddr);
  p[0].p_filesz = p[0].p_memsz = static_cast<decltype(p[0].p_filesz)>(total);
  p[1].p_type = m.dynamic_type;
  p[1].p_offset = static_cast<decltype(p[1].p_offset)>(dyn_at + m.dynamic_offset_shift);
  p[1].p_filesz = static_cast<decltype(p[1].p_filesz)>(dyn_count * sizeof(Dyn));
  memcpy(&out[phdrs_at], p, sizeof p);

  const word base = static_cast<word>(m.load_vaddr);
  Dyn d[dyn_count]{};
  d[0].d_tag = m.hash == hash_kind::gnu ? DT_GNU_HASH : m.hash == hash_kind::sysv ? DT_HASH : DT_DEBUG;
  d[0].d_un.d_val = base + hash_at;
  d[1].d_tag = DT_STRTAB, d[1].d_un.d_val = base + str_at;
  d[2].d_tag = DT_SYMTAB, d[2].d_un.d_val = static_cast<word>(base + sym_at + m.symtab_shift);
  d[3].d_tag = DT_STRSZ, d[3].d_un.d_val = static_cast<word>(strings.size() + m.strsz_extra);
  d[4].d_tag = DT_SYMENT, d[4].d_un.d_val = static_cast<word>(m.syment ? m.syment : sizeof(Sym));
  d[5].d_tag = DT_NULL;
  memcpy(&out[dyn_at], d, sizeof d);
  memcpy(&out[hash_at], hash.data(), hash.size());
  memcpy(&out[str_at], strings.data(), strings.size());
  Sym sym[2]{};
  sym[1].st_name = 1;
  sym[1].st_info = static_cast<unsigned char>((STB_GLOBAL << 4) | STT_FUNC);
  sym[1].st_shndx = 7;
  memcpy(&out[sym_at], sym, sizeof sym);
  return out;
}

std::string build_dyn(bool wide, const std::function<void(dyn_image&)>& edit) {
  dyn_image m;
  m.wide = wide;
  if (edit) edit(m);
  return wide ? serialise_dyn<Elf64_Ehdr, Elf64_Phdr, Elf64_Dyn, Elf64_Sym>(m)
              : serialise_dyn<Elf32_Ehdr, Elf32_Phdr, Elf32_Dyn, Elf32_Sym>(m);
}

TEST(ElfProbe, WithoutSectionHeadersTheDynamicSegmentIsRead) {
  const struct {
    const char* name;
    std::function<void(dyn_image&)> edit;
    bool found;
  } rows[] = {
      {"SysV hash", nullptr, true},
      {"GNU hash", [](dyn_image& m) { m.hash = hash_kind::gnu; }, true},
      {"GNU hash, the export not hashed",
       [](dyn_image& m) { m.hash = hash_kind::gnu, m.gnu_symoffset = 2, m.gnu_bucket = 0; }, true},
      {"GNU hash counts only the null symbol",
       [](dyn_image& m) { m.hash = hash_kind::gnu, m.gnu_symoffset = 1, m.gnu_bucket = 0; }, false},
      {"GNU chain without its end", [](dyn_image& m) { m.hash = hash_kind::gnu, m.gnu_chain_ends = false; }, false},
      {"GNU bucket below the first hashed symbol",
       [](dyn_image& m) { m.hash = hash_kind::gnu, m.gnu_symoffset = 2, m.gnu_bucket = 1; }, false},
      {"no hash table", [](dyn_image& m) { m.hash = hash_kind::none; }, false},
      {"more symbols than the file holds", [](dyn_image& m) { m.sysv_nchain = 0x7FFFFFFF; }, false},
      {"no dynamic segment", [](dyn_image& m) { m.dynamic_type = PT_NOTE; }, false},
      {"dynamic segment past the end", [](dyn_image& m) { m.dynamic_offset_shift = 4096; }, false},
      {"symbol table outside the loaded segment", [](dyn_image& m) { m.symtab_shift = 4096; }, false},
      {"symbol table below the loaded segment", [](dyn_image& m) { m.symtab_shift = ~uint64_t{0} - 0x20000; }, false},
      {"string table longer than the file", [](dyn_image& m) { m.strsz_extra = 4096; }, false},
      {"symbol entries too small", [](dyn_image& m) { m.syment = 4; }, false},
      {"program header entries too small", [](dyn_image& m) { m.phentsize = 8; }, false},
      {"more program headers than the file holds", [](dyn_image& m) { m.phnum = 0xFFFF; }, false},
      {"program headers past the end", [](dyn_image& m) { m.phoff = 1 << 20; }, false},
  };
  qztest::TempDir tmp;
  for (bool wide : {false, true}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(wide ? "ELF64 " : "ELF32 ") + row.name);
      EXPECT_EQ(probe(tmp, build_dyn(wide, row.edit)), row.found);
    }
    for (hash_kind kind : {hash_kind::sysv, hash_kind::gnu}) {
      const std::string whole = build_dyn(wide, [kind](dyn_image& m) { m.hash = kind; });
      for (size_t n = 0; n < whole.size(); ++n) {
        SCOPED_TRACE(std::string(wide ? "ELF64" : "ELF32") + (kind == hash_kind::gnu ? " GNU" : " SysV") +
                     " cut to " + std::to_string(n));
        EXPECT_FALSE(probe(tmp, whole.substr(0, n)));
      }
    }
  }
}

// A built object whose section headers are taken away (as a stripping tool
// may do) still loads, so the probe must still find its export.
TEST(ElfProbe, BuiltObjectsWithoutSectionHeaders) {
  qztest::TempDir tmp;
  const struct {
    const char* name;
    std::string path;
    bool found;
  } rows[] = {
      {"fake_a", qztest::fake_plugin("fake_a"), true},
      {"fake_noexport", qztest::fake_plugin("fake_noexport"), false},
      {"client library", qztest::client_lib(), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string bytes = qztest::read_file(row.path);
    ASSERT_GE(bytes.size(), sizeof(Elf32_Ehdr));
    Elf32_Ehdr h;
    memcpy(&h, bytes.data(), sizeof h);
    ASSERT_EQ(h.e_ident[EI_CLASS], ELFCLASS32);
    h.e_shoff = 0;
    h.e_shnum = 0;
    h.e_shstrndx = 0;
    memcpy(&bytes[0], &h, sizeof h);
    EXPECT_EQ(probe(tmp, bytes), row.found);
  }
}

TEST(ElfProbe, BuiltObjects) {
  EXPECT_TRUE(pl_elf_exports(qztest::fake_plugin("fake_a").c_str(), kExport));
  EXPECT_FALSE(pl_elf_exports(qztest::fake_plugin("fake_noexport").c_str(), kExport))
      << "it names the export only as an undefined reference";
  EXPECT_FALSE(pl_elf_exports(qztest::client_lib().c_str(), kExport));
}

}  // namespace
