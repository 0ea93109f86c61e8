#include "qzZibEngineInfo.h"

#include <cstring>
#include <mutex>

#include "qzEngineInfo.h"
#include "qzZibApiLock.h"
#include "qzZibClientApi.h"
#include "qzZibLibMain.h"

namespace {

// The instance's own lock. A caller whose API-lock wait timed out goes on
// without the API lock, and would otherwise run its query on the socket and
// fields of a query still in progress; this wait has no bound, as every
// query ends within its connect and receive bounds.
std::mutex query_lock;

// Runs ask on the instance under the API lock. The API lock's result is not
// looked at: a caller whose wait timed out goes on without it. Nothing
// thrown inside (an allocation while reading the engine id file) gets out.
// A forked child answers unknown at once: it opens no channel, so a query
// would only connect to the controller from the child, and the locks may
// be held by a parent thread that the child does not have.
template <typename T, typename Ask>
T ask_locked(Ask ask, T unknown) {
  if (qzZibForkedChildByPid()) return unknown;
  qzZIBLockApi();
  T result = unknown;
  {
    std::lock_guard<std::mutex> one_query(query_lock);
    try {
      result = ask(qzEngineInfo::instance());
    } catch (...) {
    }
  }
  qzZIBReleaseApi();
  return result;
}

// Copies text into out of size bytes, cut to fit, always terminated.
void copy_text(char* out, size_t size, const char* text) {
  size_t n = strnlen(text, size - 1);
  memcpy(out, text, n);
  out[n] = '\0';
}

}  // namespace

const char* qzZibEngineModelName() {
  return ask_locked<const char*>([](qzEngineInfo& info) { return info.modelName(); }, "");
}

const char* qzZibEngineFamilyName() {
  return ask_locked<const char*>([](qzEngineInfo& info) { return info.familyName(); }, "");
}

void qzZibEngineFamilyCopy(char* out, size_t size) {
  ask_locked<int>(
      [&](qzEngineInfo& info) {
        out[0] = '\0';  // also when the query throws
        copy_text(out, size, info.familyName());
        return 0;
      },
      0);
}

uint32_t qzZibEngineSpeed() {
  return ask_locked<uint32_t>([](qzEngineInfo& info) { return info.speed(); }, 0);
}

int qzZIBgetEngineName(char* name) {
  if (name == nullptr) return 0;
  copy_text(name, QZ_ZIB_ENGINE_NAME_SIZE, qzZibEngineModelName());
  return 0;
}

int qzZIBgetEngineSpeed(uint32_t* speed) {
  if (speed == nullptr) return 0;
  uint32_t value = qzZibEngineSpeed();
  for (int i = 0; i < QZ_ZIB_ENGINE_SPEED_WORDS; ++i) speed[i] = value;
  return 0;
}
