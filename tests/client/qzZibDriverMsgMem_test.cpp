#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "qzZibClientApi.h"
#include "qzZibDriverMsgMem.h"

namespace {

uintptr_t addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

bool page_mapped(uintptr_t page) {
  unsigned char vec;
  return mincore(reinterpret_cast<void*>(page), 1, &vec) == 0;
}

qzZibMsgMemHeader header_of(const void* msg) {
  qzZibMsgMemHeader h;
  memcpy(&h, static_cast<const uint8_t*>(msg) - sizeof h, sizeof h);
  return h;
}

TEST(MsgMem, LayoutForSizes) {
  const uint32_t P = qzZibPageSize();
  const struct {
    const char* name;
    uint32_t size;
    uint32_t pages;  // pages of the view
  } rows[] = {
      {"0", 0, 1},        {"1", 1, 1},       {"13", 13, 1},           {"P-16", P - 16, 1},
      {"P-15", P - 15, 2}, {"P", P, 2},        {"3P+5", 3 * P + 5, 4},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto* msg = static_cast<uint8_t*>(qzZIBallocQelmMsg(row.size));
    ASSERT_NE(msg, nullptr);
    // The message ends exactly at the end of the view's last page.
    EXPECT_EQ((addr(msg) + row.size) % P, 0u);
    qzZibMsgMemHeader h = header_of(msg);
    EXPECT_EQ(h.user_size, row.size);
    EXPECT_EQ(h.user_ptr, addr(msg));
    EXPECT_EQ(h.view_base % P, 0u);
    EXPECT_EQ(addr(msg) + row.size - h.view_base, row.pages * P);
    EXPECT_EQ(addr(msg) % 2, row.size % 2) << "alignment follows the size";
    for (uint32_t i = 0; i < row.size; ++i) ASSERT_EQ(msg[i], 0) << "byte " << i;
    if (row.size) msg[row.size - 1] = 0xAB;  // the last byte is writable

    uintptr_t base = h.view_base;
    qzZIBdeallocQelmMsg(msg);
    for (uint32_t pg = 0; pg < row.pages; ++pg) EXPECT_FALSE(page_mapped(base + pg * P)) << "page " << pg;
  }
}

TEST(MsgMem, HeaderStraddlesPageForPMinus15) {
  const uint32_t P = qzZibPageSize();
  void* msg = qzZIBallocQelmMsg(P - 15);
  ASSERT_NE(msg, nullptr);
  qzZibMsgMemHeader h = header_of(msg);
  uintptr_t header = addr(msg) - 16;
  EXPECT_EQ(header, h.view_base + P - 1) << "the header starts on the last byte of the first page";
  qzZIBdeallocQelmMsg(msg);

  msg = qzZIBallocQelmMsg(P - 16);
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(addr(msg) - 16, header_of(msg).view_base) << "the header opens a one-page view";
  qzZIBdeallocQelmMsg(msg);
}

TEST(MsgMem, SizesThatDoNotFitAreRefused) {
  for (uint32_t size : {0xFFFFFFFFu, 0xFFFFFFF0u, 0xFFFFFFEFu + 1}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(qzZIBallocQelmMsg(size), nullptr);
  }
}

TEST(MsgMem, DeallocAlwaysReturnsNull) {
  EXPECT_EQ(qzZIBdeallocQelmMsg(nullptr), nullptr);
  void* msg = qzZIBallocQelmMsg(100);
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(qzZIBdeallocQelmMsg(msg), nullptr);
}

}  // namespace
