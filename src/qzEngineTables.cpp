#include "qzEngineTables.h"

#include <cstring>

#include "qzEngineIdFile.h"

constexpr qzEngineFamilyRow qzEngineFamilyTable[QZ_ENGINE_FAMILY_ROWS] = {
    {0xD5, "tesk"},     {0xD6, "tesk"},    {0xDD, "mirvale"}, {0xDE, "mirvale"},
    {0xD7, "quenbury"}, {0xD8, "quenbury"}, {0xCE, "lantrix"}, {0xCA, "vosanto"},
    {0xDF, "pereth"},   {0xE0, "pereth"},  {0xE5, "ostravin"}, {0xE6, "ostravin"},
};

// Sub ids 5 and 6 of mirvale name the same models as 3 and 4.
constexpr qzEngineModelRow qzEngineModelTable[QZ_ENGINE_MODEL_ROWS] = {
    {"tesk", 1, "Torvane"},      {"tesk", 2, "Mellith"},       {"tesk", 3, "Sarnow"},
    {"tesk", 4, "Pelliger"},     {"mirvale", 1, "Vardis"},     {"mirvale", 2, "Olmery"},
    {"mirvale", 3, "Krestavo"},  {"mirvale", 4, "Duvolt"},     {"mirvale", 5, "Krestavo"},
    {"mirvale", 6, "Duvolt"},    {"quenbury", 1, "Abrenta"},   {"quenbury", 2, "Fennick"},
    {"lantrix", 9, "Loriset"},   {"lantrix", 10, "Gaspel"},    {"lantrix", 11, "Ruddane"},
    {"vosanto", 9, "Hexmoor"},   {"vosanto", 10, "Yallowen"},  {"pereth", 1, "Corvath"},
    {"pereth", 2, "Wendrak"},    {"pereth", 3, "Islorn"},      {"pereth", 4, "Tamsett"},
    {"pereth", 5, "Quellish"},   {"pereth", 6, "Nolvard"},     {"ostravin", 1, "Embrith"},
    {"ostravin", 2, "Quintale"},
};

constexpr qzEngineSpeedRow qzEngineSpeedTable[QZ_ENGINE_SPEED_ROWS] = {
    {"Torvane", 800},  {"Mellith", 700},  {"Sarnow", 600},   {"Pelliger", 600},
    {"Vardis", 850},   {"Olmery", 750},   {"Krestavo", 650}, {"Duvolt", 650},
    {"Abrenta", 1000}, {"Fennick", 800},  {"Loriset", 700},  {"Gaspel", 600},
    {"Ruddane", 600},  {"Hexmoor", 750},  {"Yallowen", 650}, {"Corvath", 900},
    {"Wendrak", 800},  {"Islorn", 700},   {"Tamsett", 700},  {"Quellish", 650},
    {"Nolvard", 650},  {"Embrith", 1000}, {"Quintale", 800},
};

constexpr qzEnginePlatformRow qzEnginePlatformTable[QZ_ENGINE_PLATFORM_ROWS] = {
    {"Zelph", "Torvane", 703},     {"Zelph", "Mellith", 703},     {"Zelph", "Sarnow", 703},
    {"Zelph", "Pelliger", 703},    {"ZelphKTS", "Vardis", 705},   {"ZelphKTS", "Olmery", 705},
    {"ZelphKTS", "Krestavo", 705}, {"ZelphKTS", "Duvolt", 705},   {"Brandu", "Abrenta", 701},
    {"Brandu", "Fennick", 701},    {"Kestrom", "Loriset", 701},   {"Kestrom", "Gaspel", 701},
    {"Kestrom", "Ruddane", 701},   {"Kestrom", "Hexmoor", 701},   {"Kestrom", "Yallowen", 701},
    {"ZelphQ", "Corvath", 706},    {"ZelphQ", "Wendrak", 706},    {"ZelphQ", "Islorn", 706},
    {"ZelphQ", "Tamsett", 706},    {"ZelphQ", "Quellish", 706},   {"ZelphQ", "Nolvard", 706},
    {"BranduMN", "Embrith", 707},  {"BranduMN", "Quintale", 707},
};

namespace {

constexpr bool same_text(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

// The speed and platform tables list the same models in the same order, and
// every model that the model table names has a row in them.
constexpr bool tables_agree() {
  for (size_t i = 0; i < QZ_ENGINE_SPEED_ROWS; ++i)
    if (!same_text(qzEngineSpeedTable[i].model, qzEnginePlatformTable[i].model)) return false;
  for (const auto& m : qzEngineModelTable) {
    bool found = false;
    for (const auto& s : qzEngineSpeedTable) found = found || same_text(m.model, s.model);
    if (!found) return false;
  }
  return true;
}
static_assert(tables_agree(), "speed and platform tables cover the models in one order");

bool same(const char* a, const char* b) { return a != nullptr && b != nullptr && strcmp(a, b) == 0; }

}  // namespace

const char* qzFamilyByMainId(uint32_t main_id) {
  for (const auto& row : qzEngineFamilyTable)
    if (row.main_id == main_id) return row.family;
  return "";
}

const char* qzModelBySubId(uint32_t sub_id, const char* family) {
  for (const auto& row : qzEngineModelTable)
    if (row.sub_id == sub_id && same(row.family, family)) return row.model;
  return "";
}

uint32_t qzSpeedByModel(const char* model) {
  for (const auto& row : qzEngineSpeedTable)
    if (same(row.model, model)) return row.speed;
  return 0;
}

uint32_t qzEngineIdByModel(const char* model) {
  for (const auto& row : qzEnginePlatformTable) {
    if (same(row.model, model)) {
      qzSaveEngineId(row.engine_id);
      return row.engine_id;
    }
  }
  return 0;
}
