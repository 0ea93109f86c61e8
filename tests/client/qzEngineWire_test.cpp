#include <gtest/gtest.h>

#include <cstring>

#include "qzEngineWire.h"

namespace {

TEST(EngineWire, PackIsBigEndianFieldByField) {
  const qzEngineQueryHeader h = {0x4545, 13, 1, 0, 0x0102, 9, 1, 0xA1B2C3D4};
  uint8_t w[QZ_ENGINE_HEADER_WIRE_SIZE];
  qzEngineHeaderPack(&h, w);
  const uint8_t want[] = {0, 0, 0x45, 0x45, 0, 0, 0, 13, 1, 0, 1, 2,
                          0, 0, 0,    9,    0, 0, 0, 1,  0xA1, 0xB2, 0xC3, 0xD4};
  EXPECT_EQ(memcmp(w, want, sizeof want), 0);

  const qzEngineQueryParam p = {2, 4, 0x000002BD};
  uint8_t pw[QZ_ENGINE_PARAM_WIRE_SIZE];
  qzEngineParamPack(&p, pw);
  const uint8_t pwant[] = {2, 0, 0, 0, 4, 0, 0, 0x02, 0xBD};
  EXPECT_EQ(memcmp(pw, pwant, sizeof pwant), 0);
}

TEST(EngineWire, UnpackReadsEveryFieldAtItsOffset) {
  uint8_t w[QZ_ENGINE_HEADER_WIRE_SIZE];
  for (size_t i = 0; i < sizeof w; ++i) w[i] = static_cast<uint8_t>(0x10 + i);
  qzEngineQueryHeader h;
  qzEngineHeaderUnpack(w, &h);
  EXPECT_EQ(h.model_id, 0x10111213u);
  EXPECT_EQ(h.command_id, 0x14151617u);
  EXPECT_EQ(h.flag1, 0x18);
  EXPECT_EQ(h.flag2, 0x19);
  EXPECT_EQ(h.flag_word, 0x1A1B);
  EXPECT_EQ(h.data_size, 0x1C1D1E1Fu);
  EXPECT_EQ(h.param_cnt, 0x20212223u);
  EXPECT_EQ(h.reserved, 0x24252627u);

  const uint8_t pw[QZ_ENGINE_PARAM_WIRE_SIZE] = {0x7F, 0, 0, 0, 8, 0xCA, 0, 0, 0x0A};
  qzEngineQueryParam p;
  qzEngineParamUnpack(pw, &p);
  EXPECT_EQ(p.tag, 0x7F);
  EXPECT_EQ(p.size, 8u);
  EXPECT_EQ(p.value, 0xCA00000Au);
}

}  // namespace
