#include "qzZibEngineFamily.h"

#include <cstring>

#include "qzZibEngineInfo.h"

char qzZibEngineFamily[QZ_ZIB_ENGINE_FAMILY_SIZE];

// The copy is made under the API lock, in the one hold of the lookup, so a
// pre-filter (which runs inside it) never reads a half-written family.
void qzZibEngineFamilyRefresh() { qzZibEngineFamilyCopy(qzZibEngineFamily, QZ_ZIB_ENGINE_FAMILY_SIZE); }

int qzZibEngineFamilyIs(const char* name) {
  return name != nullptr && strcmp(qzZibEngineFamily, name) == 0 ? 1 : 0;
}

int qzZibEngineIsLantrix() { return qzZibEngineFamilyIs("lantrix"); }

int qzZibEngineIsVosanto() { return qzZibEngineFamilyIs("vosanto"); }
