// The engine identification as the rest of the library asks for it: each
// call takes the API lock, asks the process-wide engine-information client
// (which queries the server while the answer is unknown) and releases it.
// The texts point at constant data and stay valid for the life of the process.
#pragma once
#include <cstddef>
#include <cstdint>

const char* qzZibEngineModelName();   // "" while the model is unknown
const char* qzZibEngineFamilyName();  // "" while the family is unknown
// The family as qzZibEngineFamilyName gives it, copied into out (size bytes
// with the terminator) inside the same hold of the API lock.
void qzZibEngineFamilyCopy(char* out, size_t size);
uint32_t qzZibEngineSpeed();          // 0 while the speed is unknown
