#include "catalogue/ulk_layout.h"

#include "ulk_swap.h"

uint32_t ulk_read_count(const uint8_t* p, ulk_count reading) {
  switch (reading) {
    case ulk_count::host_u32:
      return read_host_u32(p);
    case ulk_count::net_u32:
      return read_net_u32(p);
    case ulk_count::host_s32: {
      int32_t c = static_cast<int32_t>(read_host_u32(p));
      return c > 0 ? static_cast<uint32_t>(c) : 0;
    }
    case ulk_count::net_s32: {
      int32_t c = static_cast<int32_t>(read_net_u32(p));
      return c > 0 ? static_cast<uint32_t>(c) : 0;
    }
    case ulk_count::host_u16:
      return read_host_u16(p);
    case ulk_count::net_u16:
      return read_net_u16(p);
    case ulk_count::host_s16: {
      int16_t c = static_cast<int16_t>(read_host_u16(p));
      return c > 0 ? static_cast<uint32_t>(c) : 0;
    }
    case ulk_count::net_s16: {
      int16_t c = static_cast<int16_t>(read_net_u16(p));
      return c > 0 ? static_cast<uint32_t>(c) : 0;
    }
  }
  return 0;
}

namespace {

void convert_entry(const ulk_field& f, uint8_t* q) {
  if (f.layout)
    ulk_walk(*f.layout, q);
  else
    f.fn(q);
}

void convert_field(const ulk_field& f, uint8_t* record) {
  uint8_t* q = record + f.off;
  switch (f.kind) {
    case ulk_kind::swap:
      swap_array(q, static_cast<int32_t>(f.width), static_cast<int32_t>(f.n));
      return;
    case ulk_kind::bytes:
      // Single bytes have no order; nothing is read or written.
      return;
    case ulk_kind::rec:
      for (uint32_t i = 0; i < f.n; ++i) convert_entry(f, q + i * f.stride);
      return;
    case ulk_kind::list: {
      uint32_t c = ulk_read_count(record + f.count_off, f.reading);
      if (f.n != 0 && c > f.n) c = f.n;
      for (uint32_t i = 0; i < c; ++i) {
        uint8_t* e = q + i * f.stride;
        // Never trust the count: an entry must lie wholly inside the message
        // before any of its fields is touched.
        ulk_check_msg(e, f.width);
        convert_entry(f, e);
      }
      return;
    }
    case ulk_kind::choice: {
      int v = f.uni->select(q);
      if (v >= 0 && static_cast<uint32_t>(v) < f.uni->count && f.uni->variants[v]) f.uni->variants[v](q);
      return;
    }
  }
}

}  // namespace

int ulk_walk(const ulk_layout& l, uint8_t* p) {
  for (uint32_t i = 0; i < l.count; ++i) convert_field(l.fields[i], p);
  return static_cast<int>(l.size);
}
