#include "qzZibEngineFamily.h"

#include <cstring>

#include "qzZibApiLock.h"
#include "qzZibEngineInfo.h"

char qzZibEngineFamily[QZ_ZIB_ENGINE_FAMILY_SIZE];

// The copy is made under the API lock too, so a pre-filter (which runs
// inside it) never reads a half-written family.
void qzZibEngineFamilyRefresh() {
  qzZIBLockApi();
  const char* name = qzZibEngineFamilyName();
  size_t n = name != nullptr ? strnlen(name, QZ_ZIB_ENGINE_FAMILY_SIZE - 1) : 0;
  if (n != 0) memcpy(qzZibEngineFamily, name, n);
  qzZibEngineFamily[n] = '\0';
  qzZIBReleaseApi();
}

int qzZibEngineFamilyIs(const char* name) {
  return name != nullptr && strcmp(qzZibEngineFamily, name) == 0 ? 1 : 0;
}

int qzZibEngineIsLantrix() { return qzZibEngineFamilyIs("lantrix"); }

int qzZibEngineIsVosanto() { return qzZibEngineFamilyIs("vosanto"); }
