// The controller's engine family as the last command channel open learned
// it, and the tests of it that the pre-filter makes.
#pragma once
#include <cstddef>

constexpr size_t QZ_ZIB_ENGINE_FAMILY_SIZE = 64;

extern char qzZibEngineFamily[QZ_ZIB_ENGINE_FAMILY_SIZE];

void qzZibEngineFamilyRefresh();
int qzZibEngineFamilyIs(const char* name);
int qzZibEngineIsLantrix();
int qzZibEngineIsVosanto();
