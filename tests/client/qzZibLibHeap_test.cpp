#include <gtest/gtest.h>

#include <cstring>

#include "qzZibLibHeap.h"

namespace {

TEST(Heap, ZeroFilledAndReAllocKeepsContent) {
  qzZibHeapCreate();
  auto* p = static_cast<unsigned char*>(qzZibHeapAlloc(64));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 0);
  memset(p, 0x5A, 64);
  auto* q = static_cast<unsigned char*>(qzZibHeapReAlloc(p, 4096));
  ASSERT_NE(q, nullptr);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(q[i], 0x5A);
  EXPECT_NE(qzZibHeapFree(q), 0);
  qzZibHeapDestroy();
}

// Blocks still in the heap go with it: the sanitizer build reports a leak
// if destroy does not free them.
TEST(Heap, DestroyFreesWhatIsLeft) {
  qzZibHeapCreate();
  for (int i = 0; i < 100; ++i) ASSERT_NE(qzZibHeapAlloc(32 + i), nullptr);
  void* grown = qzZibHeapReAlloc(qzZibHeapAlloc(8), 1 << 16);
  ASSERT_NE(grown, nullptr);
  qzZibHeapDestroy();
  EXPECT_EQ(qzZibHeapAlloc(8), nullptr) << "no heap, no block";
}

}  // namespace
