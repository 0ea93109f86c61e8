// The plug-in's export: dispatch, every operation, and the buffers the
// conversions hand out, through a recording allocator.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "uiu_plugin.h"
#include "ulk_entry.h"
#include "ulk_log_capture.h"

namespace {

struct Allocations {
  std::vector<uint32_t> sizes;
  std::vector<void*> buffers;
  bool refuse = false;
};
Allocations g_alloc;

void* recording_alloc(uint32_t size) {
  g_alloc.sizes.push_back(size);
  if (g_alloc.refuse) return nullptr;
  void* p = calloc(1, size ? size : 1);
  g_alloc.buffers.push_back(p);
  return p;
}

void never_release(void*) { ADD_FAILURE() << "the plug-in called release"; }

constexpr uintptr_t kUntouched = 0x5A5A5A5A;

class PluginEntry : public ::testing::Test {
 protected:
  void TearDown() override {
    for (void* p : g_alloc.buffers) free(p);
    g_alloc = Allocations{};
  }

  static uiu_param_block block(uint32_t op, const void* input = nullptr, uint32_t size = 0,
                               const void* request = nullptr) {
    uiu_param_block b{};
    b.size = sizeof b;
    b.operation = op;
    b.input = input;
    b.input_size = size;
    b.request = request;
    b.output = kUntouched;
    b.output_size = static_cast<uint32_t>(kUntouched);
    b.alloc = recording_alloc;
    b.release = never_release;
    return b;
  }

  static std::vector<uint8_t> command(uint16_t func, uint16_t cmd, uint32_t size) {
    std::vector<uint8_t> m(size, 0);
    qz_msg_header h{func, cmd, 0x0060, 0, 0, size - 16};
    memcpy(m.data(), &h, sizeof h);
    for (uint32_t i = 16; i < size; ++i) m[i] = static_cast<uint8_t>(i);
    return m;
  }
};

TEST_F(PluginEntry, RejectsNoBlockAndUnknownOperations) {
  EXPECT_EQ(cuUIU_DLL_Interface(nullptr), UIU_ERR_ARGUMENT);
  for (uint32_t op : {0u, 5u, 0x80u, 0x104u}) {
    SCOPED_TRACE(op);
    uiu_param_block b = block(op);
    EXPECT_EQ(cuUIU_DLL_Interface(&b), UIU_ERR_OPERATION);
    EXPECT_EQ(b.output, kUntouched);
    EXPECT_EQ(b.output_size, static_cast<uint32_t>(kUntouched));
  }
  EXPECT_TRUE(g_alloc.sizes.empty());
}

TEST_F(PluginEntry, AnswersTheValueOperations) {
  struct row {
    const char* name;
    uint32_t op;
    const void* input;
    uintptr_t want;
  };
  const row rows[] = {
      {"slot", UIU_OP_PLUGIN_SLOT, nullptr, 1},
      {"accept any text", UIU_OP_ACCEPT_VERSION, "QELM99.99", 1},
      {"accept no text", UIU_OP_ACCEPT_VERSION, nullptr, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    uiu_param_block b = block(r.op, r.input);
    EXPECT_EQ(cuUIU_DLL_Interface(&b), UIU_OK);
    EXPECT_EQ(b.output, r.want);
    EXPECT_EQ(b.output_size, static_cast<uint32_t>(kUntouched));
  }
}

TEST_F(PluginEntry, AnswersTheTexts) {
  struct row {
    uint32_t op;
    const char* want;
  };
  const row rows[] = {
      {UIU_OP_PROTOCOL_VERSION, "QELM40.01.121-a0.71-a0.10-a0.03"},
      {UIU_OP_BUILD_LABEL, "K517_MASTER_V00.00_QELM40.01.121-a0.71-a0.10-a0.03_DeepFen"},
      {UIU_OP_CONTENT_TYPE, "application/binary"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.want);
    uiu_param_block first = block(r.op);
    uiu_param_block second = block(r.op);
    EXPECT_EQ(cuUIU_DLL_Interface(&first), UIU_OK);
    EXPECT_EQ(cuUIU_DLL_Interface(&second), UIU_OK);
    EXPECT_STREQ(reinterpret_cast<const char*>(first.output), r.want);
    EXPECT_EQ(first.output, second.output);
  }
  EXPECT_TRUE(g_alloc.sizes.empty());
}

TEST_F(PluginEntry, ConversionsRefuseMissingWordsBeforeAllocating) {
  std::vector<uint8_t> msg = command(0x0100, 0x0001, 16);
  struct row {
    const char* name;
    uiu_param_block b;
  };
  row rows[] = {
      {"command without input", block(UIU_OP_CONVERT_COMMAND, nullptr, 16)},
      {"command of size 0", block(UIU_OP_CONVERT_COMMAND, msg.data(), 0)},
      {"command too large to widen", block(UIU_OP_CONVERT_COMMAND, msg.data(), 0xFFFFFFFDu)},
      {"reply without request", block(UIU_OP_CONVERT_REPLY, msg.data(), 16, nullptr)},
      {"reply without input", block(UIU_OP_CONVERT_REPLY, nullptr, 16, msg.data())},
      {"status without input", block(UIU_OP_CONVERT_STATUS, nullptr, 16)},
  };
  for (row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(cuUIU_DLL_Interface(&r.b), UIU_ERR_ARGUMENT);
    EXPECT_EQ(r.b.output, kUntouched);
    EXPECT_EQ(r.b.output_size, static_cast<uint32_t>(kUntouched));
  }
  EXPECT_TRUE(g_alloc.sizes.empty());
}

TEST_F(PluginEntry, ConversionsWithoutABufferWriteNothing) {
  std::vector<uint8_t> msg = command(0x0100, 0x0001, 16);
  for (uint32_t op : {UIU_OP_CONVERT_COMMAND, UIU_OP_CONVERT_REPLY, UIU_OP_CONVERT_STATUS}) {
    SCOPED_TRACE(op);
    g_alloc.refuse = true;
    uiu_param_block refused = block(op, msg.data(), 16, msg.data());
    EXPECT_EQ(cuUIU_DLL_Interface(&refused), UIU_ERR_ARGUMENT);
    EXPECT_EQ(refused.output, kUntouched);
    g_alloc.refuse = false;
    uiu_param_block no_alloc = block(op, msg.data(), 16, msg.data());
    no_alloc.alloc = nullptr;
    EXPECT_EQ(cuUIU_DLL_Interface(&no_alloc), UIU_ERR_ARGUMENT);
    EXPECT_EQ(no_alloc.output, kUntouched);
  }
}

TEST_F(PluginEntry, CommandBufferHasRoomForWidening) {
  // An ordinary command comes back as it was, in a buffer 4 bytes longer.
  std::vector<uint8_t> plain = command(0x0100, 0x0001, 16);
  uiu_param_block b = block(UIU_OP_CONVERT_COMMAND, plain.data(), 16);
  ASSERT_EQ(cuUIU_DLL_Interface(&b), UIU_OK);
  ASSERT_EQ(g_alloc.sizes, std::vector<uint32_t>{20});
  EXPECT_EQ(b.output_size, 16u);
  EXPECT_EQ(memcmp(reinterpret_cast<void*>(b.output), plain.data(), 16), 0);

  // An old-layout setting command grows into the spare bytes.
  LogCapture log;
  std::vector<uint8_t> old = command(0x0100, 0x03F0, 42);
  old[34] = 6;  // data length 6, body length 26 = 6 + 20
  old[35] = 0;
  uiu_param_block w = block(UIU_OP_CONVERT_COMMAND, old.data(), 42);
  ASSERT_EQ(cuUIU_DLL_Interface(&w), UIU_OK);
  EXPECT_EQ(g_alloc.sizes.back(), 46u);
  EXPECT_EQ(w.output_size, 46u);
}

TEST_F(PluginEntry, StatusAndUnadmittedRepliesAreCopies) {
  std::vector<uint8_t> request = command(0x0100, 0x0001, 16);
  std::vector<uint8_t> reply = command(0x0100, 0x1100, 28);
  for (uint32_t op : {UIU_OP_CONVERT_STATUS, UIU_OP_CONVERT_REPLY}) {
    SCOPED_TRACE(op);
    uiu_param_block b = block(op, reply.data(), 28, request.data());
    ASSERT_EQ(cuUIU_DLL_Interface(&b), UIU_OK);
    EXPECT_EQ(g_alloc.sizes.back(), 28u);
    EXPECT_EQ(b.output_size, 28u);
    EXPECT_NE(reinterpret_cast<void*>(b.output), reply.data());
    EXPECT_EQ(memcmp(reinterpret_cast<void*>(b.output), reply.data(), 28), 0);
  }
}

TEST_F(PluginEntry, ReplyFaultIsAConversionErrorWithOutputs) {
  LogCapture log;
  // A service setting request too short for the item class that the gate
  // reads (it reaches 18 bytes; the class is at 20).
  std::vector<uint8_t> request = command(0x0100, 0x03F1, 18);
  std::vector<uint8_t> reply = command(0x0100, 0x1100, 24);
  uiu_param_block b = block(UIU_OP_CONVERT_REPLY, reply.data(), 24, request.data());
  EXPECT_EQ(cuUIU_DLL_Interface(&b), UIU_ERR_CONVERSION);
  EXPECT_EQ(b.output_size, 24u);
  EXPECT_EQ(memcmp(reinterpret_cast<void*>(b.output), reply.data(), 24), 0);
  char want[96];
  snprintf(want, sizeof want, ":recv msg convert error at QZ_FUNC_CORE/QZ_TXCORE_SERVSET(0x%08X)",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(request.data() + 20)));
  ASSERT_FALSE(log.lines().empty());
  EXPECT_EQ(log.lines()[0], want);

  // The same fault on a command still hands the command back with success.
  uiu_param_block c = block(UIU_OP_CONVERT_COMMAND, request.data(), 18);
  EXPECT_EQ(cuUIU_DLL_Interface(&c), UIU_OK);
  EXPECT_EQ(c.output_size, 18u);
  EXPECT_EQ(memcmp(reinterpret_cast<void*>(c.output), request.data(), 18), 0);
}

}  // namespace
