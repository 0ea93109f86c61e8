// Byte-order primitives. Each reverses one field in place, unconditionally
// (the host is little-endian, the wire big-endian, and the same reversal
// serves both directions), and returns the bytes the field covers, so that a
// converter's result is the sum of the widths it walked. Every byte touched
// is checked against the conversion bounds first.
#pragma once
#include <cstdint>
#include <cstring>

#include "ulk_bounds.h"

// Reverses the n bytes at p; returns n (0 for a null p). n below 2 moves
// nothing and touches nothing.
inline int32_t swap_bytes(uint8_t* p, int32_t n) {
  if (!p) return 0;
  if (n < 2) return n;
  ulk_check_msg(p, static_cast<uint32_t>(n));
  for (int32_t i = 0, j = n - 1; i < j; ++i, --j) {
    uint8_t t = p[i];
    p[i] = p[j];
    p[j] = t;
  }
  return n;
}

inline int32_t swap_u16(uint8_t* p) { return swap_bytes(p, 2); }
inline int32_t swap_u32(uint8_t* p) { return swap_bytes(p, 4); }

// Reverses each of c consecutive elements of e bytes as one unit; returns
// e * c (0 for a null p).
int32_t swap_array(uint8_t* p, int32_t e, int32_t c);
// A single byte has no order: 1 whatever p is.
int32_t swap_u8(uint8_t* p);
// Converts nothing: 0.
int32_t swap_empty(uint8_t* p);

// Reading a count, length or kind that governs a layout. A value that is in
// wire order at the moment it is read (a command field already reversed, a
// reply field not yet reversed) is read network-to-host; a value in host
// order is read directly. Each converter fixes one reading.
inline uint16_t read_host_u16(const uint8_t* p) {
  ulk_check_read(p, 2);
  uint16_t v;
  memcpy(&v, p, sizeof v);
  return v;
}

inline uint32_t read_host_u32(const uint8_t* p) {
  ulk_check_read(p, 4);
  uint32_t v;
  memcpy(&v, p, sizeof v);
  return v;
}

inline uint16_t read_net_u16(const uint8_t* p) { return __builtin_bswap16(read_host_u16(p)); }
inline uint32_t read_net_u32(const uint8_t* p) { return __builtin_bswap32(read_host_u32(p)); }

inline uint8_t read_u8(const uint8_t* p) {
  ulk_check_read(p, 1);
  return *p;
}
