#include "qzZibChannelTable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>

#include "qzZibLibHeap.h"

namespace {

class ChannelTable : public ::testing::Test {
 protected:
  void SetUp() override {
    qzZibHeapCreate();
    qzZibChannelTableInit();
  }
  void TearDown() override {
    qzZibChannelTableClose();
    qzZibHeapDestroy();
  }
};

TEST_F(ChannelTable, SlotHelperAcceptsOnlySlotStarts) {
  // Addresses around the table, formed as numbers: the helper must decide
  // from the address alone.
  const uintptr_t base = reinterpret_cast<uintptr_t>(qzZibChannelTable);
  auto at = [](uintptr_t a) { return reinterpret_cast<const void*>(a); };
  struct Row {
    const char* name;
    const void* handle;
    int slot;  // -1: refused
  } rows[] = {
      {"NULL", nullptr, -1},
      {"-1", reinterpret_cast<const void*>(intptr_t(-1)), -1},
      {"first slot", &qzZibChannelTable[0], 0},
      {"last slot", &qzZibChannelTable[62], 62},
      {"one past the table", at(base + sizeof qzZibChannelTable), -1},
      {"inside a slot", at(base + sizeof(qzZibChannel) + 4), -1},
      {"just before the table", at(base - sizeof(qzZibChannel)), -1},
      {"elsewhere", &rows, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    qzZibChannel* got = qzZibChannelSlot(r.handle);
    EXPECT_EQ(got, r.slot < 0 ? nullptr : &qzZibChannelTable[r.slot]);
  }
}

// A free slot names no descriptor: a slip that closed its socket field
// would otherwise close descriptor 0 of the process.
TEST_F(ChannelTable, FreeSlotsHoldTheInvalidSocket) {
  for (const qzZibChannel& ch : qzZibChannelTable) EXPECT_EQ(ch.socket, PL_INVALID_SOCKET);
  qzZibChannelTable[3].socket = 7;
  qzZibClearSlotFields(&qzZibChannelTable[3]);
  EXPECT_EQ(qzZibChannelTable[3].socket, PL_INVALID_SOCKET);
}

TEST_F(ChannelTable, FirstEmptyIsTheLowestFreeSlotCleared) {
  for (uint32_t i = 0; i < QZ_ZIB_CHANNEL_SLOTS; ++i) {
    qzZibChannel* ch = qzZIBgetFirstEmpty();
    ASSERT_EQ(ch, &qzZibChannelTable[i]);
    EXPECT_EQ(ch->socket, PL_INVALID_SOCKET);
    ch->kind = i % 2 ? QZ_ZIB_KIND_STATUS : QZ_ZIB_KIND_COMMAND;
    ch->flags = 0xFFFFFFFFu;
  }
  EXPECT_EQ(qzZIBgetFirstEmpty(), nullptr);

  // Each slot handed out is claimed until its open gives the claim back.
  for (qzZibChannel* freed : {&qzZibChannelTable[40], &qzZibChannelTable[17]}) {
    freed->kind = QZ_ZIB_KIND_FREE;
    qzZibSlotUnclaim(freed);
  }
  qzZibChannel* ch = qzZIBgetFirstEmpty();
  ASSERT_EQ(ch, &qzZibChannelTable[17]);
  EXPECT_EQ(ch->flags, 0u);
  EXPECT_EQ(qzZibChannelTable[40].flags, 0xFFFFFFFFu);  // only the slot handed out is cleared
}

TEST_F(ChannelTable, LockIsReentrantAndBalanced) {
  qzZibTableLock();
  EXPECT_EQ(qzZIBgetFirstEmpty(), &qzZibChannelTable[0]);  // takes the lock again
  // Another thread cannot have it while this one holds it...
  auto other = std::async(std::launch::async, [] {
    qzZibTableLock();
    qzZibTableUnlock();
  });
  EXPECT_EQ(other.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  // ...and gets it once this thread released it as often as it took it.
  qzZibTableUnlock();
  EXPECT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
