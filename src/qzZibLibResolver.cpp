#include "qzZibLibResolver.h"

const qzZibResolverRow qzZibResolverTable[3] = {
    {2, qzZibResolveInet},
    {6, qzZibResolveNone},
    {0, nullptr},
};

const qzZibResolverRow* qzZibResolverFind(uint32_t family) {
  for (const qzZibResolverRow* row = qzZibResolverTable; row->resolve != nullptr; ++row) {
    if (row->family == family) return row;
  }
  return nullptr;
}

void qzZibResolveAddress(const char* host, pl_sockaddr4* address, uint32_t family) {
  const qzZibResolverRow* row = qzZibResolverFind(family);
  if (row != nullptr) row->resolve(host, address);
}

void qzZibResolveInet(const char* host, pl_sockaddr4* address) {
  if (host == nullptr) return;
  uint32_t a;
  if (pl_resolve_ipv4(host, &a) == 0 || pl_inet_parse(host, &a)) address->addr = a;
}

void qzZibResolveNone(const char*, pl_sockaddr4*) {}
