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

// Reads the record of the file's class at off (Narrow for ELF32, Wide for
// ELF64) and gives it to widen, whose result lands in out.
template <class Narrow, class Wide, class Out, class Widen>
bool read_either(const elf_file& f, uint64_t off, Out* out, Widen widen) {
  if (f.wide) {
    Wide h;
    if (!read_at(f, off, &h, sizeof h)) return false;
    *out = widen(h);
  } else {
    Narrow h;
    if (!read_at(f, off, &h, sizeof h)) return false;
    *out = widen(h);
  }
  return true;
}

bool read_section(const elf_file& f, uint64_t off, elf_section* s) {
  return read_either<Elf32_Shdr, Elf64_Shdr>(f, off, s, [](const auto& h) {
    return elf_section{h.sh_type, h.sh_link, h.sh_offset, h.sh_size, h.sh_entsize};
  });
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

// ---- without section headers: the dynamic segment, as the loader sees it --

// A table of headers in the file: where, how many, how long each.
struct elf_table {
  uint64_t offset, count, entsize;
};

struct elf_segment {
  uint32_t type;
  uint64_t offset;
  uint64_t vaddr;
  uint64_t filesz;
};

bool read_segment(const elf_file& f, uint64_t off, elf_segment* s) {
  return read_either<Elf32_Phdr, Elf64_Phdr>(
      f, off, s, [](const auto& h) { return elf_segment{h.p_type, h.p_offset, h.p_vaddr, h.p_filesz}; });
}

bool read_word(const elf_file& f, uint64_t off, uint32_t* w) { return read_at(f, off, w, sizeof *w); }

// What the dynamic segment says about the dynamic symbol table, as
// addresses; 0 where it says nothing.
struct elf_dynamic {
  uint64_t symtab, strtab, strsz, syment, hash, gnu_hash;
};

bool read_dynamic(const elf_file& f, const elf_segment& seg, elf_dynamic* d) {
  if (!range_inside(f, seg.offset, seg.filesz)) return false;
  const uint64_t entsize = f.wide ? sizeof(Elf64_Dyn) : sizeof(Elf32_Dyn);
  *d = {};
  for (uint64_t at = 0; at + entsize <= seg.filesz; at += entsize) {
    struct entry {
      int64_t tag;
      uint64_t value;
    } e;
    if (!read_either<Elf32_Dyn, Elf64_Dyn>(f, seg.offset + at, &e, [](const auto& h) {
          return entry{h.d_tag, h.d_un.d_val};
        }))
      return false;
    switch (e.tag) {
      case DT_NULL: return true;
      case DT_SYMTAB: d->symtab = e.value; break;
      case DT_STRTAB: d->strtab = e.value; break;
      case DT_STRSZ: d->strsz = e.value; break;
      case DT_SYMENT: d->syment = e.value; break;
      case DT_HASH: d->hash = e.value; break;
      case DT_GNU_HASH: d->gnu_hash = e.value; break;
      default: break;
    }
  }
  return true;
}

// The file offset of a virtual address that a loadable segment takes from
// the file; false when none does.
bool offset_of(const elf_file& f, const elf_table& ph, uint64_t addr, uint64_t* off) {
  for (uint64_t i = 0; i < ph.count; ++i) {
    elf_segment s;
    if (!read_segment(f, ph.offset + i * ph.entsize, &s)) return false;
    if (s.type != PT_LOAD || addr < s.vaddr || addr - s.vaddr >= s.filesz) continue;
    if (!range_inside(f, s.offset, s.filesz)) return false;
    *off = s.offset + (addr - s.vaddr);
    return true;
  }
  return false;
}

// The number of dynamic symbols by the GNU hash table at off: one past the
// highest index that a bucket or its chain reaches (the chain's last entry
// has bit 0 set).
bool gnu_hash_count(const elf_file& f, uint64_t off, uint64_t* count) {
  uint32_t head[4];  // buckets, first hashed symbol, bloom words, bloom shift
  if (!read_at(f, off, head, sizeof head)) return false;
  const uint64_t bloom_word = f.wide ? 8 : 4;
  const uint64_t buckets_at = off + sizeof head + uint64_t{head[2]} * bloom_word;
  if (!table_inside(f, buckets_at, head[0], 4)) return false;
  uint32_t last = 0;
  for (uint32_t i = 0; i < head[0]; ++i) {
    uint32_t b;
    if (!read_word(f, buckets_at + 4 * uint64_t{i}, &b)) return false;
    if (b > last) last = b;
  }
  if (last == 0) {  // every bucket empty: only the unhashed symbols
    *count = head[1];
    return true;
  }
  if (last < head[1]) return false;
  const uint64_t chain_at = buckets_at + 4 * uint64_t{head[0]};
  // Every step reads one more word of the file, so the walk ends with it.
  for (uint64_t index = last;; ++index) {
    uint32_t c;
    if (!read_word(f, chain_at + 4 * (index - head[1]), &c)) return false;
    if (c & 1) {
      *count = index + 1;
      return true;
    }
  }
}

bool dynamic_segment_exports(const elf_file& f, const elf_table& ph, const char* name) {
  const uint64_t phdr_size = f.wide ? sizeof(Elf64_Phdr) : sizeof(Elf32_Phdr);
  if (ph.offset == 0 || ph.entsize < phdr_size || !table_inside(f, ph.offset, ph.count, ph.entsize)) return false;
  for (uint64_t i = 0; i < ph.count; ++i) {
    elf_segment seg;
    if (!read_segment(f, ph.offset + i * ph.entsize, &seg)) return false;
    if (seg.type != PT_DYNAMIC) continue;
    elf_dynamic d;
    if (!read_dynamic(f, seg, &d) || d.symtab == 0 || d.strtab == 0) return false;
    elf_section symtab{SHT_DYNSYM, 0, 0, 0, d.syment};
    elf_section strtab{SHT_STRTAB, 0, 0, d.strsz, 0};
    uint64_t count = 0;
    if (d.hash != 0) {
      uint64_t hash_off;
      uint32_t words[2];  // buckets, chain entries (one per symbol)
      if (!offset_of(f, ph, d.hash, &hash_off) || !read_at(f, hash_off, words, sizeof words)) return false;
      count = words[1];
    } else {
      uint64_t gnu_off;
      if (d.gnu_hash == 0 || !offset_of(f, ph, d.gnu_hash, &gnu_off) || !gnu_hash_count(f, gnu_off, &count))
        return false;
    }
    if (!offset_of(f, ph, d.symtab, &symtab.offset) || !offset_of(f, ph, d.strtab, &strtab.offset)) return false;
    if (symtab.entsize == 0 || !table_inside(f, symtab.offset, count, symtab.entsize)) return false;
    symtab.size = count * symtab.entsize;
    return symtab_defines(f, symtab, strtab, name);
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
  struct {
    elf_table sh, ph;
  } h;
  if (!read_either<Elf32_Ehdr, Elf64_Ehdr>(g, 0, &h, [](const auto& e) {
        return decltype(h){{e.e_shoff, e.e_shnum, e.e_shentsize}, {e.e_phoff, e.e_phnum, e.e_phentsize}};
      }))
    return false;
  // The loader needs no section headers; without them the table is found
  // the way the loader finds it.
  if (h.sh.offset == 0) return dynamic_segment_exports(g, h.ph, name);
  const uint64_t shoff = h.sh.offset, shentsize = h.sh.entsize;
  uint64_t shnum = h.sh.count;
  const uint64_t shdr_size = g.wide ? sizeof(Elf64_Shdr) : sizeof(Elf32_Shdr);
  if (shentsize < shdr_size) return false;

  elf_section first;
  if (!read_section(g, shoff, &first)) return false;
  // With 0 in the header, a large section count sits in the first entry.
  if (shnum == 0) shnum = first.size;
  if (shnum == 0) return dynamic_segment_exports(g, h.ph, name);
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
