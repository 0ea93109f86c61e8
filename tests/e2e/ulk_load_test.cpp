// ulk.so loaded as the client library loads it: by file name, its one
// export looked up by name, conversions run from several threads at once.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "test_paths.h"
#include "uiu_plugin.h"

namespace {

void* plain_alloc(uint32_t size) { return calloc(1, size ? size : 1); }
void plain_release(void* p) { free(p); }

class PluginLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = dlopen(qztest::plugin_lib().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module_, nullptr) << dlerror();
    entry_ = reinterpret_cast<uiu_entry_fn>(dlsym(module_, "cuUIU_DLL_Interface"));
    ASSERT_NE(entry_, nullptr);
  }
  void TearDown() override {
    if (module_) dlclose(module_);
  }

  uiu_param_block block(uint32_t op, const void* input = nullptr, uint32_t size = 0,
                        const void* request = nullptr) const {
    uiu_param_block b{};
    b.module = module_;
    b.size = sizeof b;
    b.operation = op;
    b.input = input;
    b.input_size = size;
    b.request = request;
    b.alloc = plain_alloc;
    b.release = plain_release;
    return b;
  }

  void* module_ = nullptr;
  uiu_entry_fn entry_ = nullptr;
};

std::vector<uint8_t> message(uint16_t func, uint16_t cmd, uint32_t size, uint32_t length) {
  std::vector<uint8_t> m(size, 0);
  qz_msg_header h{func, cmd, 0x0060, 0, 0, length};
  memcpy(m.data(), &h, sizeof h);
  return m;
}

TEST_F(PluginLoad, AnswersItsOperations) {
  uiu_param_block slot = block(UIU_OP_PLUGIN_SLOT);
  EXPECT_EQ(entry_(&slot), UIU_OK);
  EXPECT_EQ(slot.output, 1u);
  uiu_param_block version = block(UIU_OP_PROTOCOL_VERSION);
  EXPECT_EQ(entry_(&version), UIU_OK);
  EXPECT_STREQ(reinterpret_cast<const char*>(version.output), "QELM40.01.121-a0.71-a0.10-a0.03");
  uiu_param_block ex = block(UIU_OP_ACCEPT_VERSION_EX, "QELM40.01.121-a0.71-a0.10-a0.03");
  EXPECT_EQ(entry_(&ex), UIU_ERR_OPERATION);
  EXPECT_EQ(entry_(nullptr), UIU_ERR_ARGUMENT);
}

// Each thread's conversions keep their own bounds: faulting replies on some
// threads never disturb the commands widened on others.
TEST_F(PluginLoad, ConvertsOnManyThreadsAtOnce) {
  std::vector<uint8_t> old_set = message(0x0100, 0x03F0, 42, 26);
  old_set[34] = 6;
  std::vector<uint8_t> short_request = message(0x0100, 0x03F1, 18, 2);
  std::vector<uint8_t> reply = message(0x0100, 0x1100, 28, 12);

  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        if ((t + i) % 2) {
          uiu_param_block b = block(UIU_OP_CONVERT_COMMAND, old_set.data(), 42);
          if (entry_(&b) != UIU_OK || b.output_size != 46) ++failures[t];
          free(reinterpret_cast<void*>(b.output));
        } else {
          uiu_param_block b = block(UIU_OP_CONVERT_REPLY, reply.data(), 28, short_request.data());
          if (entry_(&b) != UIU_ERR_CONVERSION || b.output_size != 28) ++failures[t];
          free(reinterpret_cast<void*>(b.output));
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
}

}  // namespace
