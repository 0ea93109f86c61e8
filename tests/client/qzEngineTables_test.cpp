#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "qzEngineTables.h"
#include "scoped_env.h"
#include "test_paths.h"

namespace {

// The lookups write the engine id file when they find an id, so each test
// points the temporary folder at a folder of its own.
class EngineTables : public ::testing::Test {
 protected:
  std::string id_file() const { return qztest::read_file(tmp_.file("qelm_engine_info.txt")); }
  qztest::TempDir tmp_;
  qztest::ScopedEnv tmpdir_{"TMPDIR", tmp_.path()};
};

TEST_F(EngineTables, MainAndSubIdLeadToModelSpeedAndEngineId) {
  struct row {
    uint32_t main_id, sub_id;
    const char *family, *model;
    uint32_t speed, engine_id;
  };
  const row rows[] = {
      {0xCA, 10, "vosanto", "Yallowen", 650, 701},
      {0xDD, 6, "mirvale", "Duvolt", 650, 705},   // same model as sub id 4
      {0xDE, 5, "mirvale", "Krestavo", 650, 705}, // same model as sub id 3
      {0xD6, 1, "tesk", "Torvane", 800, 703},
      {0xCE, 9, "lantrix", "Loriset", 700, 701},  // sub id 9 of another family
      {0xE6, 2, "ostravin", "Quintale", 800, 707},
      {0xD8, 2, "quenbury", "Fennick", 800, 701},
      {0xE0, 6, "pereth", "Nolvard", 650, 706},
      {0xD5, 9, "tesk", "", 0, 0},                // family known, sub id not
      {0xCB, 10, "", "", 0, 0},                   // main id unknown
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.main_id) + "/" + std::to_string(r.sub_id));
    qztest::write_file(tmp_.file("qelm_engine_info.txt"), "untouched\n");
    const char* family = qzFamilyByMainId(r.main_id);
    const char* model = qzModelBySubId(r.sub_id, family);
    EXPECT_STREQ(family, r.family);
    EXPECT_STREQ(model, r.model);
    EXPECT_EQ(qzSpeedByModel(model), r.speed);
    EXPECT_EQ(qzEngineIdByModel(model), r.engine_id);
    EXPECT_EQ(id_file(), r.engine_id ? "engine id=" + std::to_string(r.engine_id) + "\n" : "untouched\n");
  }
}

TEST_F(EngineTables, TextsMatchInFullAndByCase) {
  EXPECT_STREQ(qzModelBySubId(10, "Vosanto"), "");
  EXPECT_STREQ(qzModelBySubId(10, "vosant"), "");
  EXPECT_STREQ(qzModelBySubId(10, nullptr), "");
  EXPECT_EQ(qzSpeedByModel("yallowen"), 0u);
  EXPECT_EQ(qzSpeedByModel("Yallowen "), 0u);
  EXPECT_EQ(qzEngineIdByModel("Yallowe"), 0u);
  EXPECT_FALSE(qztest::file_exists(tmp_.file("qelm_engine_info.txt")));
}

// Speeds run from 600 to 1000 in steps of 50, and every model that the model
// table names has a speed and an engine id.
TEST_F(EngineTables, EveryModelHasASpeedAndAnEngineId) {
  for (const auto& m : qzEngineModelTable) {
    SCOPED_TRACE(m.model);
    uint32_t speed = qzSpeedByModel(m.model);
    EXPECT_GE(speed, 600u);
    EXPECT_LE(speed, 1000u);
    EXPECT_EQ(speed % 50, 0u);
    EXPECT_NE(qzEngineIdByModel(m.model), 0u);
  }
}

}  // namespace
