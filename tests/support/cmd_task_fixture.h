// A channel fixture for tests that open command channels through the open
// entries, send task and all: the real plug-in in a folder beside a copy of
// the client library, which names that folder as the library's own. The
// channel a test keeps in channel_ is closed at the end.
#pragma once
#include "plugin_folder.h"
#include "qzZibClientApi.h"
#include "qzZibLibMain.h"
#include "qz_channel_fixture.h"

namespace qztest {

class CmdTaskFixture : public ChannelFixture {
 protected:
  void SetUp() override {
    ChannelFixture::SetUp();
    folder_.add_real("ulk.so");
    qzZibSetModuleHandle(folder_.add_client_lib());
  }
  void TearDown() override {
    close_channel();
    qzZibSetModuleHandle(nullptr);
    ChannelFixture::TearDown();
  }
  void close_channel() {
    if (channel_ != nullptr) qzZIBcloseChannel(channel_);
    channel_ = nullptr;
  }

  PluginFolder folder_;
  void* channel_ = nullptr;
};

}  // namespace qztest
