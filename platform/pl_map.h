// Anonymous page-backed mappings (zero-filled, read-write).
#pragma once
#include <cstddef>
#include <cstdint>

uint32_t pl_page_size();
void* pl_map_anon(size_t n);  // NULL on failure; the view covers whole pages
void pl_unmap(void* base, size_t n);
