// Record layouts. A record routine's fields stand in a constant table that
// reads like the protocol's own notation, for example
//   ULK_LAYOUT(job_entry_10, 108, U32(0, 3), Rec(12, u16x6), U16(24, 2), Bytes(28, 36), Bytes(64, 36));
// and one walker converts any table through the checked primitives, so
// every field stays inside the conversion bounds. The named routine is a
// thin function over its table:
//   int swap_job_entry_10(uint8_t* p) { return ulk_walk(job_entry_10, p); }
// The table is checked when it is compiled: fields ascend and do not overlap
// (unless marked Inside), entries of a repeated record do not overlap, and
// the last field ends at or before the declared size.
#pragma once
#include <cstddef>
#include <cstdint>

#include "catalogue/ulk_msg_header.h"

// Reads the kind word of a union at u and returns a variant number.
using ulk_selector_fn = int (*)(uint8_t* u);

struct ulk_layout;

// A union: the selector is asked once, before any byte of the union is
// converted; a variant number outside the table or without a routine leaves
// the union unchanged.
struct ulk_union {
  ulk_selector_fn select;
  const qz_record_fn* variants;  // indexed by variant number
  uint32_t count;
};

enum class ulk_kind : uint8_t {
  swap,    // n fields of `width` bytes, each reversed
  bytes,   // `width` single bytes, counted and left unchanged
  rec,     // n nested records `stride` apart
  list,    // counted nested records `stride` apart (see ulk_count)
  choice,  // a union of `width` bytes
};

// How a counted list reads its count at `count_off` of the record: width,
// and whether the word is in wire order when it is read (network-to-host)
// or in host order (direct). A signed count of 0 or less means no entry.
enum class ulk_count : uint8_t {
  host_u32,
  host_s32,
  net_u32,
  net_s32,
  host_u16,
  host_s16,
  net_u16,
  net_s16,
};

struct ulk_field {
  ulk_kind kind;
  bool inside;  // lies within an earlier field on purpose
  ulk_count reading;
  uint32_t off;
  uint32_t width;   // swap: field width; bytes: count; rec/list: entry size; choice: union size
  uint32_t n;       // swap/rec: how many; list: room in entries (0: bounded by the message only)
  uint32_t stride;  // rec/list: distance between entries
  uint32_t count_off;
  const ulk_layout* layout;  // rec/list: the entry's table, or
  qz_record_fn fn;           // its routine
  const ulk_union* uni;      // choice
};

struct ulk_layout {
  uint32_t size;  // the declared size the routine returns
  const ulk_field* fields;
  uint32_t count;
};

// Bytes a field spans from its offset.
constexpr uint32_t ulk_extent(const ulk_field& f) {
  switch (f.kind) {
    case ulk_kind::swap:
      return f.width * f.n;
    case ulk_kind::bytes:
    case ulk_kind::choice:
      return f.width;
    case ulk_kind::rec:
      return f.n == 0 ? 0 : (f.n - 1) * f.stride + f.width;
    case ulk_kind::list:
      return (f.n == 0 ? 0 : (f.n - 1) * f.stride) + f.width;
  }
  return 0;
}

// Where a record's last field ends, so that a record whose fields run to its
// declared size can say so at compile time (a wrong declared size shows).
constexpr uint32_t ulk_layout_end(const ulk_layout& l) {
  uint32_t end = 0;
  for (uint32_t i = 0; i < l.count; ++i)
    if (l.fields[i].off + ulk_extent(l.fields[i]) > end) end = l.fields[i].off + ulk_extent(l.fields[i]);
  return end;
}
template <typename... L>
constexpr bool ulk_fields_fill(const L&... l) {
  return ((ulk_layout_end(l) == l.size) && ...);
}

template <size_t N>
consteval ulk_layout ulk_make(uint32_t size, const ulk_field (&f)[N]) {
  uint32_t end = 0;
  for (size_t i = 0; i < N; ++i) {
    if (!f[i].inside && f[i].off < end) throw "record layout: fields overlap or do not ascend";
    if ((f[i].kind == ulk_kind::rec || f[i].kind == ulk_kind::list) && f[i].stride < f[i].width)
      throw "record layout: repeated entries overlap";
    if (f[i].kind == ulk_kind::list && f[i].count_off >= f[i].off && !f[i].inside)
      throw "record layout: a list's count must stand in front of it";
    uint32_t e = f[i].off + ulk_extent(f[i]);
    if (e > end) end = e;
  }
  if (end > size) throw "record layout: a field ends past the declared size";
  return ulk_layout{size, f, static_cast<uint32_t>(N)};
}

#define ULK_LAYOUT(name, size, ...)                                \
  inline constexpr ulk_field name##_fields[] = {__VA_ARGS__};      \
  inline constexpr ulk_layout name = ulk_make(size, name##_fields)

// Field constructors, named as the notation names the kinds.
constexpr ulk_field Swap(uint32_t off, uint32_t width, uint32_t n = 1) {
  return {ulk_kind::swap, false, ulk_count::host_u32, off, width, n, width, 0, nullptr, nullptr, nullptr};
}
constexpr ulk_field U16(uint32_t off, uint32_t n = 1) { return Swap(off, 2, n); }
constexpr ulk_field U32(uint32_t off, uint32_t n = 1) { return Swap(off, 4, n); }
constexpr ulk_field Bytes(uint32_t off, uint32_t n) {
  return {ulk_kind::bytes, false, ulk_count::host_u32, off, n, 1, n, 0, nullptr, nullptr, nullptr};
}
// A nested record by its table, n of them stride apart (default: packed).
constexpr ulk_field Rec(uint32_t off, const ulk_layout& l, uint32_t n = 1, uint32_t stride = 0) {
  return {ulk_kind::rec, false, ulk_count::host_u32, off, l.size, n, stride ? stride : l.size, 0, &l, nullptr, nullptr};
}
// A nested record by its routine, which converts `size` bytes.
constexpr ulk_field Fn(uint32_t off, qz_record_fn fn, uint32_t size, uint32_t n = 1, uint32_t stride = 0) {
  return {ulk_kind::rec, false, ulk_count::host_u32, off, size, n, stride ? stride : size, 0, nullptr, fn, nullptr};
}
// Counted entries from off, stride apart; the count is read at count_off
// of the record (converted before, as the list head stands in front) the
// way `reading` says; at most `room` entries (0: the message bounds only).
// An entry is converted only when it lies wholly inside the message:
// one that reaches past it ends the conversion in the guard.
constexpr ulk_field List(uint32_t off, const ulk_layout& l, uint32_t count_off, ulk_count reading, uint32_t room,
                         uint32_t stride = 0) {
  return {ulk_kind::list, false, reading, off, l.size, room, stride ? stride : l.size, count_off, &l, nullptr, nullptr};
}
constexpr ulk_field ListFn(uint32_t off, qz_record_fn fn, uint32_t size, uint32_t count_off, ulk_count reading,
                           uint32_t room, uint32_t stride = 0) {
  return {ulk_kind::list, false, reading, off, size, room, stride ? stride : size, count_off, nullptr, fn, nullptr};
}
constexpr ulk_field Union(uint32_t off, uint32_t size, const ulk_union& u) {
  return {ulk_kind::choice, false, ulk_count::host_u32, off, size, 1, size, 0, nullptr, nullptr, &u};
}
// A field placed inside an earlier one on purpose.
constexpr ulk_field Inside(ulk_field f) {
  f.inside = true;
  return f;
}

// Converts the record at p by its table; returns the declared size.
int ulk_walk(const ulk_layout& l, uint8_t* p);

// The count a list reads, by its reading, as a number of entries (0 when a
// signed count is 0 or less).
uint32_t ulk_read_count(const uint8_t* p, ulk_count reading);
