// Looks into a shared object's file without loading it.
#pragma once

// True when the ELF file at path (32- or 64-bit, little-endian) defines name
// as a global or weak symbol of its dynamic symbol table, found through the
// section headers or, in a file without them, through the dynamic segment
// as the loader finds it. Nothing of the file runs. A file that cannot be
// read, is not ELF, is truncated or whose offsets or sizes point outside it
// gives false; no byte outside the file is read.
bool pl_elf_exports(const char* path, const char* name);
