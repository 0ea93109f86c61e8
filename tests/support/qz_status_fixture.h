// A test fixture for status channels: the channel fixture's heap, table,
// log and scripted peer, a folder with the fake plug-in as the library's own
// folder, the receive task running, and a recorder for status callbacks.
// For tests/client.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "plugin_folder.h"
#include "qzZibAsyncTask.h"
#include "qzZibDriverMsgMem.h"
#include "qzZibLibMain.h"
#include "qz_channel_fixture.h"
#include "qz_status_peer.h"
#include "qz_status_recorder.h"

namespace qztest {

class StatusFixture : public ChannelFixture {
 protected:
  void SetUp() override {
    ChannelFixture::SetUp();
    folder.add_fake("fake_a", "ulk_a.so");
    qzZibSetModuleHandle(folder.add_client_lib());
    folder.clear_trace();
    StsRecorder::get().clear();
    StsRecorder::get().release = qzZibMsgFree;
    qzZibAsyncTaskStart();
  }
  void TearDown() override {
    for (qzZibChannel& ch : qzZibChannelTable) {
      if (qzZibKindOf(&ch) == QZ_ZIB_KIND_STATUS) qzZIBcloseAsync(&ch, nullptr);
    }
    qzZibAsyncTaskStop();
    qzZibSetModuleHandle(nullptr);
    ChannelFixture::TearDown();
  }

  // An Ex record for the peer with the callback of the mode (none for 0).
  qzZibOpenParamEx record(uint32_t mode, uint32_t flags = 0) {
    qzZibOpenParamEx p{};
    p.size = 44;
    p.host = "127.0.0.1";
    p.port = peer.port();
    p.callback_mode = mode;
    p.flags = flags;
    p.recv_timeout = QZ_ZIB_NO_TIMEOUT;
    p.info.size = sizeof(qzZibResultInfo);
    switch (mode) {
      case 0: break;
      case 3:
      case 6: p.callback = reinterpret_cast<qzZibCallback>(&StsRecorder::on_message_channel); break;
      case 4:
      case 7: p.callback = reinterpret_cast<qzZibCallback>(&StsRecorder::on_message_info); break;
      default: p.callback = reinterpret_cast<qzZibCallback>(&StsRecorder::on_message); break;
    }
    return p;
  }

  // A started channel of the mode whose peer runs the start and then the
  // stream pieces. NULL (and a failure) when it did not start.
  qzZibChannel* start(uint32_t mode, const std::vector<std::string>& pieces, uint32_t flags = 0) {
    PeerScript s;
    status_start(s);
    for (const std::string& p : pieces) s.send(p);
    peer.script(s);
    qzZibOpenParamEx p = record(mode, flags);
    void* ch = qzZIBopenAsyncEx(&p);
    EXPECT_NE(ch, reinterpret_cast<void*>(-1));
    return ch == reinterpret_cast<void*>(-1) ? nullptr : static_cast<qzZibChannel*>(ch);
  }

  // Nodes in the channel's queue.
  static size_t queued(qzZibChannel* ch) {
    pl_mutex_wait(ch->sts.queue_mutex, PL_INFINITE);
    size_t n = 0;
    for (auto* node = static_cast<qzZibStsNode*>(ch->queue_head); node; node = node->next) ++n;
    pl_mutex_release(ch->sts.queue_mutex);
    return n;
  }
  // True once the queue holds n nodes, false when the time passed first.
  static bool wait_queued(qzZibChannel* ch, size_t n, int timeout_ms = 5000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (queued(ch) < n) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // The queued messages taken with the Ex receive, as deliveries.
  static std::vector<Delivery> take(qzZibChannel* ch, size_t n) {
    std::vector<Delivery> out;
    for (size_t i = 0; i < n; ++i) {
      void* m = nullptr;
      uint32_t len = 0;
      qzZibResultInfo info{sizeof info, nullptr, 0, 0};
      const uint32_t code = qzZIBrecvAsyncEx(ch, &m, &len, &info);
      EXPECT_EQ(info.result, code);
      out.push_back({m ? std::optional<std::string>(std::string(static_cast<char*>(m), len)) : std::nullopt,
                     info.channel, code, std::chrono::steady_clock::now()});
      qzZibMsgFree(m);
    }
    return out;
  }

  PluginFolder folder;
};

}  // namespace qztest
