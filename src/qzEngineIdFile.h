// The engine id file: one "engine id=<n>" line in the user's temporary
// folder, written when a query finds the engine's id and read by the next
// process, which sends the id along in its request.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr const char* QZ_ENGINE_ID_FILE_NAME = "qelm_engine_info.txt";
constexpr size_t QZ_ENGINE_ID_PATH_MAX = 260;  // with its terminator
constexpr const char* QZ_ENGINE_ID_KEY = "engine id";
constexpr char QZ_ENGINE_ID_DELIMITER = '=';
// What a readable file without an "engine id" line gives.
constexpr uint32_t QZ_ENGINE_ID_WITHOUT_KEY = 703;

// Writes "engine id=<id>" and a line end, replacing the file; false (with a
// line on standard error) when it cannot be opened.
bool qzSaveEngineId(uint32_t engine_id);
// The id of the first two-piece line whose key is exactly "engine id"; 0 when
// the file cannot be opened, QZ_ENGINE_ID_WITHOUT_KEY when no line matches.
uint32_t qzLoadEngineId();

// Splits text at every delimiter: no delimiter gives one piece, n delimiters
// give n + 1 pieces (empty ones included).
std::vector<std::string> qzSplitString(const std::string& text, char delimiter);
