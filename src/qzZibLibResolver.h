// Address resolution: the controller's host text to an IPv4 socket address,
// through a table of resolvers by address family.
#pragma once
#include <cstdint>

#include "pl_socket.h"

typedef void (*qzZibResolver)(const char* host, pl_sockaddr4* address);

struct qzZibResolverRow {
  uint32_t family;
  qzZibResolver resolve;  // NULL ends the table
};
extern const qzZibResolverRow qzZibResolverTable[3];

// The row of the family, NULL when no row names it.
const qzZibResolverRow* qzZibResolverFind(uint32_t family);
// Calls the family's resolver; a family that no row names changes nothing.
void qzZibResolveAddress(const char* host, pl_sockaddr4* address, uint32_t family);
// Fills the address part from name resolution (first IPv4 result), else
// from the text as a dotted address; a text that is neither (or NULL)
// leaves it unchanged. Family and port are the caller's.
void qzZibResolveInet(const char* host, pl_sockaddr4* address);
void qzZibResolveNone(const char* host, pl_sockaddr4* address);
