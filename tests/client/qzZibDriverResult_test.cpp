#include "qzZibDriverResult.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kFill = 0xA5A5A5A5u;

qzZibResultInfo block(uint32_t size) {
  return qzZibResultInfo{size, reinterpret_cast<void*>(kFill), kFill, kFill};
}

uint32_t word(const qzZibResultInfo& b, int i) { return reinterpret_cast<const uint32_t*>(&b)[i]; }

TEST(ResultInfo, KeysReachOnlyTheFieldsTheSizeCovers) {
  struct Row {
    uint32_t size;
    uint32_t key;
    int word;  // the word the key writes, -1 when none
  } rows[] = {
      {16, 1, 1}, {16, 2, 2}, {16, 3, 3}, {12, 1, 1}, {12, 2, 2},
      {12, 3, -1}, {8, 1, -1}, {8, 2, -1}, {16, 4, -1}, {16, 0, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "size " << r.size << " key " << r.key);
    qzZibResultInfo b = block(r.size);
    qzZibInfoSetValue(&b, r.key, 7);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(word(b, i), i == r.word ? 7u : kFill) << "word " << i;
    EXPECT_EQ(qzZibInfoGetValue(&b, r.key), r.word < 0 ? 0xFFFFFFFFu : 7u);
    EXPECT_EQ(qzZibInfoFindKey(&b, r.key) != nullptr, r.word >= 0);
  }
  EXPECT_EQ(qzZibInfoFindKey(nullptr, 1), nullptr);
  EXPECT_EQ(qzZibInfoGetValue(nullptr, 2), 0xFFFFFFFFu);
  qzZibInfoSetValue(nullptr, 2, 1);  // nothing to write to

  qzZibResultInfo b = block(12);
  int anchor = 0;
  qzZibInfoSetChannel(&b, QZ_ZIB_INFO_CHANNEL, &anchor);
  EXPECT_EQ(b.channel, &anchor);
}

TEST(ResultInfo, CopyTakesWhatBothBlocksCover) {
  struct Row {
    uint32_t from, to;
    int words;  // words after the size word that arrive
  } rows[] = {{16, 16, 3}, {16, 12, 2}, {12, 16, 2}, {8, 16, 1}, {4, 16, 0}, {3, 16, 0}, {16, 2, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.from << " -> " << r.to);
    qzZibResultInfo from{r.from, reinterpret_cast<void*>(1), 2, 3};
    qzZibResultInfo to = block(r.to);
    qzZibInfoCopy(&from, &to);
    EXPECT_EQ(to.size, r.to);
    EXPECT_EQ(from.size, r.from);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(word(to, i), i <= r.words ? uint32_t(i) : kFill) << "word " << i;
  }
  qzZibResultInfo b = block(16);
  qzZibInfoCopy(nullptr, &b);
  qzZibInfoCopy(&b, nullptr);
  EXPECT_EQ(b.result, kFill);
}

TEST(ResultInfo, SocketErrorsAndFlagsMapToCodes) {
  struct WsaRow {
    uint32_t wsa, flag, code;  // flag and code 0: the table has no row
  } wsa_rows[] = {
      {10052, 0x20000, 0xFFFD}, {10053, 0x20000, 0xFFFD}, {10054, 0x20000, 0xFFFD},
      {10060, 0x40000, 0xFFFE}, {0, 0x80000, 0xFFFF},     {10061, 0, 0},
      {10035, 0, 0},
  };
  for (const WsaRow& r : wsa_rows) {
    SCOPED_TRACE(testing::Message() << "socket error " << r.wsa);
    // A failed reply receive: the flag of the socket error, then the code of
    // the flags, as the thread that takes the reply sees it.
    const qzZibErrorFlagRow* by_wsa = qzZibErrorByWsa(r.wsa);
    uint32_t flags = by_wsa ? by_wsa->flag : 0;
    const qzZibErrorFlagRow* by_flags = qzZibErrorByFlags(flags);
    EXPECT_EQ(flags, r.flag);
    EXPECT_EQ(by_flags ? by_flags->code : 0, r.code);
  }
  struct FlagRow {
    uint32_t flags, code;
  } flag_rows[] = {
      {0x20000 | 0x40000, 0xFFFD}, {0x40000 | 0x80000, 0xFFFE}, {0x40000000, 0xFF00},
      {0x100000, 0}, {0, 0}, {0x1, 0},
  };
  for (const FlagRow& r : flag_rows) {
    SCOPED_TRACE(testing::Message() << std::hex << "flags 0x" << r.flags);
    const qzZibErrorFlagRow* row = qzZibErrorByFlags(r.flags);
    EXPECT_EQ(row ? row->code : 0, r.code);
  }
}

}  // namespace
