// Bytes per second of in-place conversion through the plug-in's real
// converters, beside memcpy and a plain byte-swap loop over the same bytes in
// the same run. Run by hand: ulk_bench [megabytes per case, default 64].
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "catalogue/ulk_service_items.h"
#include "catalogue/ulk_status_items.h"
#include "ulk_bounds.h"
#include "ulk_swap.h"

namespace {

using clock_type = std::chrono::steady_clock;

void keep(const void* p) { asm volatile("" : : "r"(p) : "memory"); }

// Runs fn until total bytes have passed; returns bytes per second.
template <typename Fn>
double rate(size_t bytes_per_call, size_t total, Fn fn) {
  size_t calls = total / bytes_per_call + 1;
  auto start = clock_type::now();
  for (size_t i = 0; i < calls; ++i) fn();
  std::chrono::duration<double> t = clock_type::now() - start;
  return static_cast<double>(calls * bytes_per_call) / t.count();
}

void plain_swap(uint8_t* p, size_t elem, size_t count) {
  for (size_t k = 0; k < count; ++k, p += elem)
    for (size_t i = 0, j = elem - 1; i < j; ++i, --j) {
      uint8_t t = p[i];
      p[i] = p[j];
      p[j] = t;
    }
  keep(p);
}

void report(const char* name, double conv, double copy, double loop) {
  printf("%-38s %9.1f MB/s   memcpy %9.1f MB/s   plain loop %9.1f MB/s   loop/conv %5.2fx   memcpy/conv %6.2fx\n",
         name, conv / 1e6, copy / 1e6, loop / 1e6, loop / conv, copy / conv);
}

void array_case(const char* name, int32_t elem, size_t total) {
  const size_t n = 1 << 20;  // bytes per run
  std::vector<uint8_t> buf(n), dst(n);
  const int32_t count = static_cast<int32_t>(n / static_cast<size_t>(elem));
  double conv = rate(n, total, [&] {
    ulk_bounds_scope scope(buf.data(), static_cast<uint32_t>(n));
    swap_array(buf.data(), elem, count);
    keep(buf.data());
  });
  double copy = rate(n, total, [&] {
    memcpy(dst.data(), buf.data(), n);
    keep(dst.data());
  });
  double loop = rate(n, total, [&] { plain_swap(buf.data(), static_cast<size_t>(elem), static_cast<size_t>(count)); });
  report(name, conv, copy, loop);
}

// A service setting of item 0x1000.0x0026, the largest item of the class the
// gate admits, converted by the catalogue's converter with its bounds scope
// opened per message, as the driver does.
void service_case(size_t total) {
  const size_t data = 62;
  std::vector<uint8_t> msg(40 + data), dst(msg.size());
  const uint16_t head[] = {0x0100, 0x03F1, 0x0060, 0, 0, 0, 0, 0, 0xFFFD, 4, 0x1000, 0x0026, 0, 0, 0, 0,
                           0xFFFE, static_cast<uint16_t>(data)};
  memcpy(msg.data(), head, sizeof head);
  uint32_t length = static_cast<uint32_t>(msg.size() - 16);
  memcpy(msg.data() + 12, &length, 4);
  g_factory_mode_read = 1;  // switch off, without an ini file
  g_factory_mode = 0;
  double conv = rate(data, total, [&] {
    ulk_bounds_scope scope(msg.data(), static_cast<uint32_t>(msg.size()));
    qzConvertCommand_TXCORE_SERVSET(msg.data(), static_cast<uint32_t>(msg.size()));
    keep(msg.data());
  });
  double copy = rate(data, total, [&] {
    memcpy(dst.data() + 40, msg.data() + 40, data);
    keep(dst.data());
  });
  double loop = rate(data, total, [&] { plain_swap(msg.data() + 40, 2, data / 2); });
  report("service setting 0x1000.0x0026 (62 B)", conv, copy, loop);
}

// A status report of 200 items of five layouts, as it arrives in wire
// order, converted by the walker with its bounds scope opened per report; the
// anchor reverses the same fields (head, item heads, item fields) with a
// plain loop over a list of them made beforehand. The walker reads lengths
// and ids after reversing them, so both first restore the wire-order report
// with memcpy.
void status_report_case(size_t total) {
  struct kind {
    uint16_t id;
    std::vector<uint32_t> widths;  // the layout's fields in order
  };
  const kind kinds[] = {
      {0x0010, {2, 2}},                             // u16 x2
      {0x0250, {2, 2, 4}},                          // u16 x2, u32
      {0x1000, {4, 4, 4, 4}},                       // u32 x4
      {0x0110, {4, 4, 2, 2, 2, 2, 2, 2}},           // u32 x2, u16 x6
      {0x0000, {2, 2, 2, 2, 4, 4, 4, 4, 4}},        // u16 x4, u32 x5
  };
  const size_t items = 200;
  std::vector<std::pair<uint32_t, uint32_t>> fields = {{0, 2}, {2, 2}, {4, 2}, {6, 2}, {8, 4}, {12, 4}, {16, 4}};
  std::vector<uint8_t> wire(20);
  for (size_t i = 0; i < items; ++i) {
    const kind& k = kinds[i % std::size(kinds)];
    uint32_t at = static_cast<uint32_t>(wire.size());
    uint32_t data = 0;
    for (uint32_t w : k.widths) data += w;
    wire.resize(at + 4 + data);
    for (uint32_t j = 0; j < data; ++j) wire[at + 4 + j] = static_cast<uint8_t>(i + 3 * j);
    wire[at] = static_cast<uint8_t>(k.id >> 8);
    wire[at + 1] = static_cast<uint8_t>(k.id);
    wire[at + 2] = static_cast<uint8_t>(data >> 8);
    wire[at + 3] = static_cast<uint8_t>(data);
    fields.push_back({at, 2});
    fields.push_back({at + 2, 2});
    uint32_t off = at + 4;
    for (uint32_t w : k.widths) {
      fields.push_back({off, w});
      off += w;
    }
  }
  const uint32_t size = static_cast<uint32_t>(wire.size());
  const uint32_t length = size - 16;
  const uint16_t head[] = {0x0100, 0x1000, 0x0060};
  for (int i = 0; i < 3; ++i) {
    wire[2 * i] = static_cast<uint8_t>(head[i] >> 8);
    wire[2 * i + 1] = static_cast<uint8_t>(head[i]);
  }
  for (int i = 0; i < 4; ++i) wire[12 + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
  std::vector<uint8_t> msg(size);
  double conv = rate(size, total, [&] {
    memcpy(msg.data(), wire.data(), size);
    ulk_bounds_scope scope(msg.data(), size);
    qzConvertCommand_RXCORE_STSREP(msg.data(), size);
    keep(msg.data());
  });
  double copy = rate(size, total, [&] {
    memcpy(msg.data(), wire.data(), size);
    keep(msg.data());
  });
  double loop = rate(size, total, [&] {
    memcpy(msg.data(), wire.data(), size);
    for (const auto& [off, w] : fields) plain_swap(msg.data() + off, w, 1);
  });
  char name[64];
  snprintf(name, sizeof name, "status report, %zu items (%u B)", items, size);
  report(name, conv, copy, loop);
}

}  // namespace

int main(int argc, char** argv) {
  size_t mb = argc > 1 ? strtoul(argv[1], nullptr, 10) : 64;
  if (mb == 0) mb = 64;
  const size_t total = mb << 20;
  array_case("swap_array, 2-byte elements (1 MiB)", 2, total);
  array_case("swap_array, 4-byte elements (1 MiB)", 4, total);
  service_case(total / 16);
  status_report_case(total / 4);
  return 0;
}
