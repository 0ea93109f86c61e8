// Message memory: every QELM message in its own page-backed mapping, ending
// exactly at the end of its last page, with a 16-byte header just in front.
#pragma once
#include <cstdint>

// The hidden header in front of every message, four 32-bit words.
struct qzZibMsgMemHeader {
  uint32_t mapping;    // the mapping's identity (its view base on this platform)
  uint32_t user_size;  // the size that was asked for
  uint32_t user_ptr;   // the address handed out, just behind the header
  uint32_t view_base;  // where the mapping's view begins
};
static_assert(sizeof(qzZibMsgMemHeader) == 16, "qzZibMsgMemHeader is 16 bytes");

uint32_t qzZibPageSize();
void* qzZibMsgAlloc(uint32_t n);
void qzZibMsgFree(void* p);
