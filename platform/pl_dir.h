// Wildcard search of one folder: the names of the entries that match a
// pattern, compared without regard to case.
#pragma once

struct pl_dir_search;

// Starts a search of folder for pattern (fnmatch syntax, case-insensitive) and
// gives the first matching name. NULL when the folder cannot be read or
// nothing matches. The matches come in ascending order of their names compared
// without regard to case, so the order does not depend on the file system.
pl_dir_search* pl_dir_find_first(const char* folder, const char* pattern, const char** name);
// The next match; false when there is none left.
bool pl_dir_find_next(pl_dir_search* search, const char** name);
// Ends the search; the names it gave are then gone. NULL is ignored.
void pl_dir_find_close(pl_dir_search* search);
