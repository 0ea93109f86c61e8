#include "qzZibDriverResult.h"

#include <cstddef>
#include <cstring>

static_assert(sizeof(void*) == 4, "the channel field is one 32-bit word");

const qzZibInfoKeyRow qzZibInfoKeyTable[3] = {
    {12, QZ_ZIB_INFO_CHANNEL, offsetof(qzZibResultInfo, channel)},
    {12, QZ_ZIB_INFO_RESULT, offsetof(qzZibResultInfo, result)},
    {16, QZ_ZIB_INFO_SOCKET_ERROR, offsetof(qzZibResultInfo, socket_error)},
};

const qzZibErrorFlagRow qzZibErrorFlagTable[7] = {
    {QZ_ZIB_FLAG_CONNECTION_BROKEN, QZ_ZIB_CONNECTION_BROKEN, 10052},
    {QZ_ZIB_FLAG_CONNECTION_BROKEN, QZ_ZIB_CONNECTION_BROKEN, 10053},
    {QZ_ZIB_FLAG_CONNECTION_BROKEN, QZ_ZIB_CONNECTION_BROKEN, 10054},
    {QZ_ZIB_FLAG_TIMEOUT, QZ_ZIB_TIMEOUT, 10060},
    {QZ_ZIB_FLAG_SEQUENCE_GAP, QZ_ZIB_SEQUENCE_GAP, 0},
    {QZ_ZIB_FLAG_CONVERSION_FAILURE, QZ_ZIB_CONVERSION_FAILURE, 0},
    {0, 0, 0},
};

const qzZibInfoKeyRow* qzZibInfoFindKey(const qzZibResultInfo* info, uint32_t key) {
  if (info == nullptr) return nullptr;
  for (const qzZibInfoKeyRow& row : qzZibInfoKeyTable) {
    if (row.key == key && row.min_size <= info->size) return &row;
  }
  return nullptr;
}

void qzZibInfoSetValue(qzZibResultInfo* info, uint32_t key, uint32_t value) {
  const qzZibInfoKeyRow* row = qzZibInfoFindKey(info, key);
  if (row != nullptr) memcpy(reinterpret_cast<uint8_t*>(info) + row->offset, &value, sizeof value);
}

void qzZibInfoSetChannel(qzZibResultInfo* info, uint32_t key, void* channel) {
  qzZibInfoSetValue(info, key, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(channel)));
}

uint32_t qzZibInfoGetValue(const qzZibResultInfo* info, uint32_t key) {
  const qzZibInfoKeyRow* row = qzZibInfoFindKey(info, key);
  if (row == nullptr) return 0xFFFFFFFFu;
  uint32_t value;
  memcpy(&value, reinterpret_cast<const uint8_t*>(info) + row->offset, sizeof value);
  return value;
}

void qzZibInfoCopy(const qzZibResultInfo* from, qzZibResultInfo* to) {
  if (from == nullptr || to == nullptr || from->size < 4 || to->size < 4) return;
  uint32_t n = (from->size < to->size ? from->size : to->size) - 4;
  // Callers' blocks may be 12 bytes: copy no field past what both hold, and
  // never past the record itself.
  if (n > sizeof(qzZibResultInfo) - 4) n = sizeof(qzZibResultInfo) - 4;
  memmove(reinterpret_cast<uint8_t*>(to) + 4, reinterpret_cast<const uint8_t*>(from) + 4, n);
}

const qzZibErrorFlagRow* qzZibErrorByFlags(uint32_t result) {
  for (const qzZibErrorFlagRow* row = qzZibErrorFlagTable; row->flag != 0; ++row) {
    if ((row->flag & result) != 0) return row;
  }
  return nullptr;
}

const qzZibErrorFlagRow* qzZibErrorByWsa(uint32_t socket_error) {
  for (const qzZibErrorFlagRow* row = qzZibErrorFlagTable; row->flag != 0; ++row) {
    if (row->socket_error == socket_error) return row;
  }
  return nullptr;
}

uint32_t qzZibFailureFlag(uint32_t socket_error) {
  const qzZibErrorFlagRow* row = qzZibErrorByWsa(socket_error);
  return row != nullptr ? row->flag : static_cast<uint32_t>(QZ_ZIB_FLAG_CONNECTION_BROKEN);
}
