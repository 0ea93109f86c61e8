// Expectations for record routines written by hand, in the notation the
// protocol documents use, so a fixture never comes from the table under
// test:
//   "0 u32x3; 12 u16x6; 24 u16x2; 28 bytes 36; 64 rec_6x256/6"
// Items are "offset kind", separated by ';'. Kinds: u16, u32, u64 (one
// reversed field), u16xN, u32xN (N of them), bytes N (left unchanged), or
// the name of a nested record, optionally xN/S (N records S bytes apart),
// looked up in a map of further layout texts.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "catalogue/ulk_msg_header.h"
#include "ulk_bounds.h"

namespace rec_fixture {

using bytes = std::vector<uint8_t>;
using layouts = std::map<std::string, std::string>;

struct span {
  uint32_t off;
  uint32_t width;
};

inline std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\n");
  size_t b = s.find_last_not_of(" \t\n");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// "x" or the multiplication sign both separate a name from its count.
inline bool split_count(const std::string& kind, std::string& name, uint32_t& n, uint32_t& stride) {
  size_t at = kind.rfind("\xC3\x97");
  size_t len = 2;
  if (at == std::string::npos) {
    at = kind.rfind('x');
    len = 1;
    if (at == std::string::npos || at + 1 >= kind.size() || !isdigit(static_cast<unsigned char>(kind[at + 1])))
      return false;
  }
  name = trim(kind.substr(0, at));
  std::string rest = kind.substr(at + len);
  size_t slash = rest.find('/');
  n = static_cast<uint32_t>(std::stoul(rest.substr(0, slash)));
  stride = slash == std::string::npos ? 0 : static_cast<uint32_t>(std::stoul(rest.substr(slash + 1)));
  return true;
}

inline uint32_t layout_spans(const std::string& text, const layouts& nested, uint32_t base, std::vector<span>& out);

// Size of a nested layout: the end of its last item, or its "size N" item.
inline uint32_t nested_spans(const std::string& name, const layouts& nested, uint32_t base, std::vector<span>& out) {
  auto it = nested.find(name);
  if (it == nested.end()) {
    ADD_FAILURE() << "no layout text for " << name;
    return 0;
  }
  return layout_spans(it->second, nested, base, out);
}

// Appends the reversed fields of a layout text at base; returns its size
// (a "size N" item sets it, otherwise the end of the last item).
inline uint32_t layout_spans(const std::string& text, const layouts& nested, uint32_t base, std::vector<span>& out) {
  uint32_t end = 0;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t semi = text.find(';', pos);
    std::string item = trim(text.substr(pos, semi == std::string::npos ? std::string::npos : semi - pos));
    pos = semi == std::string::npos ? text.size() + 1 : semi + 1;
    if (item.empty()) continue;
    size_t sp = item.find(' ');
    std::string head = item.substr(0, sp);
    std::string kind = sp == std::string::npos ? std::string() : trim(item.substr(sp + 1));
    if (head == "size") {
      end = static_cast<uint32_t>(std::stoul(kind));
      continue;
    }
    uint32_t off = static_cast<uint32_t>(std::stoul(head));
    uint32_t item_end = off;
    if (kind.rfind("bytes ", 0) == 0) {
      item_end = off + static_cast<uint32_t>(std::stoul(kind.substr(6)));
    } else {
      std::string name = kind;
      uint32_t n = 1, stride = 0;
      split_count(kind, name, n, stride);
      uint32_t w = name == "u16" ? 2 : name == "u32" ? 4 : name == "u64" ? 8 : name == "u8" ? 1 : 0;
      // A nested name that itself holds "x<digit>" (swap_u16x6) is taken whole.
      if (w == 0 && nested.count(kind)) {
        name = kind;
        n = 1;
        stride = 0;
      }
      if (w != 0) {
        for (uint32_t i = 0; i < n; ++i)
          if (w > 1) out.push_back({base + off + i * w, w});
        item_end = off + w * n;
      } else {
        uint32_t size = 0;
        for (uint32_t i = 0; i < n; ++i) {
          std::vector<span> inner;
          size = nested_spans(name, nested, base + off + i * (stride ? stride : size), inner);
          out.insert(out.end(), inner.begin(), inner.end());
        }
        item_end = off + (n - 1) * (stride ? stride : size) + size;
      }
    }
    if (item_end > end) end = item_end;
  }
  return end;
}

// The bytes a correct routine leaves: every listed field reversed, every
// other byte as it was.
inline bytes apply_spans(bytes b, const std::vector<span>& spans) {
  for (const span& s : spans) {
    EXPECT_LE(s.off + s.width, b.size());
    if (s.off + s.width <= b.size()) std::reverse(b.begin() + s.off, b.begin() + s.off + s.width);
  }
  return b;
}

inline bytes expected(const bytes& in, const std::string& text, const layouts& nested = {}, uint32_t base = 0) {
  std::vector<span> spans;
  layout_spans(text, nested, base, spans);
  return apply_spans(in, spans);
}

// A pattern in which any two neighbouring bytes differ, so any misplaced
// or missing reversal shows.
inline bytes pattern(size_t n, uint8_t seed = 13) {
  bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + 7 * i + (i >> 8));
  return b;
}

// Runs a record routine on `in` with bounds that hold exactly the record, so
// a touch outside it faults; returns the routine's result, or -1 after a fault.
inline int run(qz_record_fn fn, bytes& in, uint32_t at = 0) {
  ulk_bounds_scope scope(in.data(), static_cast<uint32_t>(in.size()));
  try {
    return fn(in.data() + at);
  } catch (const ulk_fault&) {
    return -1;
  }
}

// Guard-byte check of a record routine over `in` (the record itself):
// its result is `size` and the bytes are exactly those the text gives.
inline void expect_record(qz_record_fn fn, uint32_t size, const bytes& in, const std::string& text,
                          const layouts& nested = {}) {
  bytes want = expected(in, text, nested);
  bytes got = in;
  EXPECT_EQ(run(fn, got), static_cast<int>(size));
  EXPECT_EQ(got, want);
}

inline void expect_record(qz_record_fn fn, uint32_t size, const std::string& text, const layouts& nested = {}) {
  expect_record(fn, size, pattern(size), text, nested);
}

inline void put16(bytes& b, size_t at, uint16_t v) { memcpy(&b[at], &v, 2); }
inline void put32(bytes& b, size_t at, uint32_t v) { memcpy(&b[at], &v, 4); }
inline void put16be(bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
inline void put32be(bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

}  // namespace rec_fixture
