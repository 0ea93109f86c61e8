// The engine identification as the rest of the library asks for it: each
// call takes the API lock, asks the process-wide engine-information client
// (which queries the server while the answer is unknown) and releases it.
// The texts point at constant data and stay valid for the life of the process.
#pragma once
#include <cstdint>

const char* qzZibEngineModelName();   // "" while the model is unknown
const char* qzZibEngineFamilyName();  // "" while the family is unknown
uint32_t qzZibEngineSpeed();          // 0 while the speed is unknown
