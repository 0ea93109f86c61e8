// Result info: the size-governed fields of a qzZibResultInfo, read and
// written by key, and the table that maps socket errors to result flags and
// result flags to result codes.
#pragma once
#include <cstdint>

#include "qzZibClientApi.h"

static_assert(sizeof(qzZibResultInfo) == 16, "qzZibResultInfo is 16 bytes");

enum qzZibInfoKey : uint32_t {
  QZ_ZIB_INFO_CHANNEL = 1,
  QZ_ZIB_INFO_RESULT = 2,
  QZ_ZIB_INFO_SOCKET_ERROR = 3,
};

// A key, the smallest block size that holds its field, and the field.
struct qzZibInfoKeyRow {
  uint32_t min_size;
  uint32_t key;
  uint32_t offset;  // of the 32-bit field in qzZibResultInfo
};
extern const qzZibInfoKeyRow qzZibInfoKeyTable[3];

// {flag, result code, socket error}, ended by an all-zero row.
struct qzZibErrorFlagRow {
  uint32_t flag;
  uint32_t code;
  uint32_t socket_error;
};
extern const qzZibErrorFlagRow qzZibErrorFlagTable[7];

// The row of the key when the block is large enough to hold its field.
const qzZibInfoKeyRow* qzZibInfoFindKey(const qzZibResultInfo* info, uint32_t key);
void qzZibInfoSetValue(qzZibResultInfo* info, uint32_t key, uint32_t value);
void qzZibInfoSetChannel(qzZibResultInfo* info, uint32_t key, void* channel);
// The field, or 0xFFFFFFFF when the block is NULL or does not hold it.
uint32_t qzZibInfoGetValue(const qzZibResultInfo* info, uint32_t key);
// Copies the fields that both blocks hold; the size words stay.
void qzZibInfoCopy(const qzZibResultInfo* from, qzZibResultInfo* to);

// The first row whose flag shares a bit with result; NULL when none.
const qzZibErrorFlagRow* qzZibErrorByFlags(uint32_t result);
// The first row whose socket error equals the value (0 included); NULL when none.
const qzZibErrorFlagRow* qzZibErrorByWsa(uint32_t socket_error);
// The result flag of a failed socket step: its row's flag, or a broken
// connection for a socket error that no row lists.
uint32_t qzZibFailureFlag(uint32_t socket_error);
