// The constant tables that turn the engine-information server's main id and
// sub id into a family code name, a model name, a speed and an engine id.
// Every table is searched from its first row and the first match wins; texts
// are compared in full and case-sensitively.
#pragma once
#include <cstddef>
#include <cstdint>

struct qzEngineFamilyRow {
  uint32_t main_id;
  const char* family;
};

struct qzEngineModelRow {
  const char* family;
  uint32_t sub_id;
  const char* model;
};

struct qzEngineSpeedRow {
  const char* model;
  uint32_t speed;
};

// The platform column is carried for completeness; nothing reads it.
struct qzEnginePlatformRow {
  const char* platform;
  const char* model;
  uint32_t engine_id;
};

constexpr size_t QZ_ENGINE_FAMILY_ROWS = 12;
constexpr size_t QZ_ENGINE_MODEL_ROWS = 25;
constexpr size_t QZ_ENGINE_SPEED_ROWS = 23;  // one row per distinct model
constexpr size_t QZ_ENGINE_PLATFORM_ROWS = 23;

extern const qzEngineFamilyRow qzEngineFamilyTable[QZ_ENGINE_FAMILY_ROWS];
extern const qzEngineModelRow qzEngineModelTable[QZ_ENGINE_MODEL_ROWS];
extern const qzEngineSpeedRow qzEngineSpeedTable[QZ_ENGINE_SPEED_ROWS];
extern const qzEnginePlatformRow qzEnginePlatformTable[QZ_ENGINE_PLATFORM_ROWS];

// Each lookup answers "" or 0 when no row matches. The texts returned are the
// tables' own constants and stay valid for the life of the process.
const char* qzFamilyByMainId(uint32_t main_id);
const char* qzModelBySubId(uint32_t sub_id, const char* family);
uint32_t qzSpeedByModel(const char* model);
// A found engine id is saved to the engine id file before it is returned.
uint32_t qzEngineIdByModel(const char* model);
