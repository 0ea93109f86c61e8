// The built ulk.so converts the item data of a service setting of item class
// 0x1000, loaded as the client library loads it. No test writes the build's
// ini file, so the factory switch is off here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "pl_dl.h"
#include "test_paths.h"
#include "uiu_plugin.h"

namespace {

void* test_alloc(uint32_t n) { return calloc(n, 1); }

TEST(UlkService, SettingConvertsItsItemData) {
  void* module = pl_dl_open(qztest::plugin_lib().c_str());
  ASSERT_NE(module, nullptr);
  auto entry = reinterpret_cast<uiu_entry_fn>(pl_dl_sym(module, "cuUIU_DLL_Interface"));
  ASSERT_NE(entry, nullptr);

  // Path 0x1000.0x0002: seven 16-bit words at 40 to 53.
  std::vector<uint8_t> cmd(54);
  const uint16_t head[] = {0x0100, 0x03F1, 0x0060, 0, 0, 0, 38, 0, 0xFFFD, 4, 0x1000, 0x0002, 0, 0, 0, 0, 0xFFFE, 14};
  memcpy(cmd.data(), head, sizeof head);
  for (size_t i = 40; i < 54; ++i) cmd[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> expected = cmd;
  for (size_t i = 40; i < 54; i += 2) std::swap(expected[i], expected[i + 1]);

  uiu_param_block b;
  memset(&b, 0, sizeof b);
  b.size = sizeof b;
  b.operation = UIU_OP_CONVERT_COMMAND;
  b.input = cmd.data();
  b.input_size = static_cast<uint32_t>(cmd.size());
  b.alloc = test_alloc;
  EXPECT_EQ(entry(&b), UIU_OK);
  ASSERT_NE(b.output, 0u);
  const uint8_t* out = reinterpret_cast<const uint8_t*>(b.output);
  EXPECT_EQ(std::vector<uint8_t>(out, out + b.output_size), expected);
  free(reinterpret_cast<void*>(b.output));
  pl_dl_close(module);
}

}  // namespace
