// Helpers for tests that read the library log or the fake syslog library.
#pragma once
#include <string>
#include <vector>

namespace qztest {

// Path of the fake "LogFerry.so" built for the tests.
std::string fake_logferry();
// Loads the fake by its full path, so that a later load by the plain name
// "LogFerry.so" finds it already loaded (the loader matches the soname).
void* preload_fake_logferry();

// Path of the library whose loading waits until the test lets it go.
std::string loader_gate();

// The lines of a text, each with its line end.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace qztest
