// A test fixture for the client library's channel layers: a fresh heap and
// channel table, the library log captured, a scripted peer, and channels
// connected to it through the channel table. For tests/client and
// tests/serial.
#pragma once
#include <gtest/gtest.h>

#include "pl_fault.h"
#include "qzZibChannelTable.h"
#include "qzZibLibHeap.h"
#include "qz_fake_peer.h"
#include "qz_lib_log.h"

namespace qztest {

class ChannelFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    qzZibHeapCreate();
    qzZibChannelTableInit();
  }
  void TearDown() override {
    pl_fault_clear();
    for (qzZibChannel& ch : qzZibChannelTable) {
      if (ch.kind != QZ_ZIB_KIND_FREE) qzZibCloseSocket(&ch, nullptr);
    }
    qzZibChannelTableClose();
    qzZibHeapDestroy();
  }
  // A channel of the kind connected to peer; recv_timeout as the channel's
  // receive time-out (QZ_ZIB_NO_TIMEOUT: blocking receives).
  qzZibChannel* open(int32_t kind, uint32_t recv_timeout = QZ_ZIB_NO_TIMEOUT) {
    pl_sockaddr4 to = peer.address();
    int err = 0;
    qzZibChannel* ch = qzZIBcreateSocket(&to, kind, &err);
    EXPECT_NE(ch, nullptr) << "connect error " << err;
    if (ch) ch->recv_timeout = recv_timeout;
    return ch;
  }

  LibLog log;
  FakePeer peer;
};

}  // namespace qztest
