#include "qzZibEngineInfo.h"

#include <cstring>

#include "qzEngineInfo.h"
#include "qzZibApiLock.h"
#include "qzZibClientApi.h"

namespace {

// Runs ask on the instance under the API lock. The lock's result is not
// looked at: a caller whose wait timed out goes on without it. Nothing
// thrown inside (an allocation while reading the engine id file) gets out.
template <typename T, typename Ask>
T ask_locked(Ask ask, T unknown) {
  qzZIBLockApi();
  T result = unknown;
  try {
    result = ask(qzEngineInfo::instance());
  } catch (...) {
  }
  qzZIBReleaseApi();
  return result;
}

}  // namespace

const char* qzZibEngineModelName() {
  return ask_locked<const char*>([](qzEngineInfo& info) { return info.modelName(); }, "");
}

const char* qzZibEngineFamilyName() {
  return ask_locked<const char*>([](qzEngineInfo& info) { return info.familyName(); }, "");
}

uint32_t qzZibEngineSpeed() {
  return ask_locked<uint32_t>([](qzEngineInfo& info) { return info.speed(); }, 0);
}

int qzZIBgetEngineName(char* name) {
  if (name == nullptr) return 0;
  const char* model = qzZibEngineModelName();
  size_t n = strnlen(model, QZ_ZIB_ENGINE_NAME_SIZE - 1);
  memcpy(name, model, n);
  name[n] = '\0';
  return 0;
}

int qzZIBgetEngineSpeed(uint32_t* speed) {
  if (speed == nullptr) return 0;
  uint32_t value = qzZibEngineSpeed();
  for (int i = 0; i < QZ_ZIB_ENGINE_SPEED_WORDS; ++i) speed[i] = value;
  return 0;
}
