// Profile (ini) files: one key of one section, with a default.
#pragma once
#include <cstddef>

// Reads the value of key in [section] of the ini file at path into buf (size
// bytes, at least 1) and returns the number of characters written before the
// terminating NUL. Section and key names match without regard to case and
// to blanks around them; the first matching section and key win. The value
// is taken with the blanks around it removed and, when it is enclosed in a
// pair of matching quotes, without them. A missing file, section or key
// gives def with its trailing blanks removed. The result is cut to size - 1
// characters.
size_t pl_ini_read_string(const char* path, const char* section, const char* key,
                          const char* def, char* buf, size_t size);
