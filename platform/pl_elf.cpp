#include "pl_elf.h"

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "pl_file.h"

namespace {

// The fields this probe needs, widened so that both classes read alike.
struct elf_section {
  uint32_t type;
  uint32_t link;
  uint64_t offset;
  uint64_t size;
  uint64_t entsize;
};

struct elf_file {
  int fd;
  uint64_t size;
  bool wide;  // ELFCLASS64
};

// The len bytes at off lie wholly inside the file (no sum can overflow).
bool range_inside(const elf_file& f, uint64_t off, uint64_t len) { return off <= f.size && len <= f.size - off; }

// A table of count entries of entsize bytes at off lies inside the file.
bool table_inside(const elf_file& f, uint64_t off, uint64_t count, uint64_t entsize) {
  return off <= f.size && (entsize == 0 || count <= (f.size - off) / entsize);
}

// Reads exactly n bytes at off, which must lie wholly inside the file.
bool read_at(const elf_file& f, uint64_t off, void* buf, size_t n) {
  if (!range_inside(f, off, n)) return false;
  char* p = static_cast<char*>(buf);
  while (n > 0) {
    ssize_t r = pread(f.fd, p, n, static_cast<off_t>(off));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    off += static_cast<uint64_t>(r);
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool read_section(const elf_file& f, uint64_t off, elf_section* s) {
  if (f.wide) {
    Elf64_Shdr h;
    if (!read_at(f, off, &h, sizeof h)) return false;
    *s = {h.sh_type, h.sh_link, h.sh_offset, h.sh_size, h.sh_entsize};
  } else {
    Elf32_Shdr h;
    if (!read_at(f, off, &h, sizeof h)) return false;
    *s = {h.sh_type, h.sh_link, h.sh_offset, h.sh_size, h.sh_entsize};
  }
  return true;
}

// The string at name_off of the string table equals name, terminator included.
bool name_is(const elf_file& f, const elf_section& strtab, uint32_t name_off, const char* name) {
  size_t len = strlen(name) + 1;
  if (name_off >= strtab.size || len > strtab.size - name_off) return false;
  char buf[256];
  if (len > sizeof buf) return false;
  if (!read_at(f, strtab.offset + name_off, buf, len)) return false;
  return memcmp(buf, name, len) == 0;
}

bool symtab_defines(const elf_file& f, const elf_section& symtab, const elf_section& strtab, const char* name) {
  const uint64_t sym_size = f.wide ? sizeof(Elf64_Sym) : sizeof(Elf32_Sym);
  if (symtab.entsize < sym_size) return false;
  if (!range_inside(f, symtab.offset, symtab.size) || !range_inside(f, strtab.offset, strtab.size)) return false;
  const uint64_t count = symtab.size / symtab.entsize;
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t off = symtab.offset + i * symtab.entsize;
    uint32_t st_name;
    unsigned char st_info;
    uint16_t st_shndx;
    if (f.wide) {
      Elf64_Sym s;
      if (!read_at(f, off, &s, sizeof s)) return false;
      st_name = s.st_name, st_info = s.st_info, st_shndx = s.st_shndx;
    } else {
      Elf32_Sym s;
      if (!read_at(f, off, &s, sizeof s)) return false;
      st_name = s.st_name, st_info = s.st_info, st_shndx = s.st_shndx;
    }
    const unsigned bind = ELF32_ST_BIND(st_info);
    if (st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
    if (name_is(f, strtab, st_name, name)) return true;
  }
  return false;
}

bool file_exports(const elf_file& f, const char* name) {
  unsigned char ident[EI_NIDENT];
  if (!read_at(f, 0, ident, sizeof ident)) return false;
  if (memcmp(ident, ELFMAG, SELFMAG) != 0 || ident[EI_DATA] != ELFDATA2LSB) return false;
  if (ident[EI_CLASS] != ELFCLASS32 && ident[EI_CLASS] != ELFCLASS64) return false;

  elf_file g = f;
  g.wide = ident[EI_CLASS] == ELFCLASS64;
  uint64_t shoff;
  uint64_t shnum;
  uint64_t shentsize;
  if (g.wide) {
    Elf64_Ehdr h;
    if (!read_at(g, 0, &h, sizeof h)) return false;
    shoff = h.e_shoff, shnum = h.e_shnum, shentsize = h.e_shentsize;
  } else {
    Elf32_Ehdr h;
    if (!read_at(g, 0, &h, sizeof h)) return false;
    shoff = h.e_shoff, shnum = h.e_shnum, shentsize = h.e_shentsize;
  }
  const uint64_t shdr_size = g.wide ? sizeof(Elf64_Shdr) : sizeof(Elf32_Shdr);
  if (shoff == 0 || shentsize < shdr_size) return false;

  elf_section first;
  if (!read_section(g, shoff, &first)) return false;
  // With 0 in the header, a large section count sits in the first entry.
  if (shnum == 0) shnum = first.size;
  if (!table_inside(g, shoff, shnum, shentsize)) return false;

  for (uint64_t i = 0; i < shnum; ++i) {
    elf_section s;
    if (!read_section(g, shoff + i * shentsize, &s)) return false;
    if (s.type != SHT_DYNSYM) continue;
    elf_section strtab;
    if (s.link == 0 || s.link >= shnum || !read_section(g, shoff + s.link * shentsize, &strtab)) continue;
    if (strtab.type != SHT_STRTAB) continue;
    if (symtab_defines(g, s, strtab, name)) return true;
  }
  return false;
}

}  // namespace

bool pl_elf_exports(const char* path, const char* name) {
  if (!path || !name) return false;
  // Only a regular file opens, so a FIFO of a matching name cannot block.
  const int fd = pl_file_open_read(path);
  if (fd < 0) return false;
  struct stat st;
  bool found = false;
  if (fstat(fd, &st) == 0) {
    elf_file f{fd, static_cast<uint64_t>(st.st_size), false};
    found = file_exports(f, name);
  }
  pl_file_close(fd);
  return found;
}
