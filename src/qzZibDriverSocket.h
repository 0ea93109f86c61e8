// The receive and send routines that every transport layer uses, and the
// local host name. Socket errors are Winsock numbers (pl_socket.h).
#pragma once
#include <cstdint>

#include "pl_socket.h"

struct qzZibChannel;

// Receives exactly n bytes on the channel's socket: without time-out
// (qzZIBrecvNoWait, storing the socket error) when the channel's receive
// time-out is QZ_ZIB_NO_TIMEOUT, else qzZibRecvTimed with timeout_ms.
// Returns n, or 0 on any failure (also for n == 0).
uint32_t qzZibRecv(qzZibChannel* ch, void* buffer, uint32_t n, uint32_t timeout_ms, int* socket_error);
// Receives exactly n bytes, retrying every 10 ms while the socket would
// block; a failure stores its socket error. n or 0.
uint32_t qzZIBrecvNoWait(pl_socket_t s, void* buffer, uint32_t n, int* socket_error);
// Receives exactly n bytes within ms milliseconds in all; n or 0. Records no
// socket error.
uint32_t qzZibRecvTimed(pl_socket_t s, void* buffer, uint32_t n, uint32_t ms);
// Looks at up to n of the bytes that wait on the channel's socket without
// taking them, waiting for the first as qzZibRecv would (same time-out, same
// log lines and stored socket error). The count seen, or 0 on any failure.
uint32_t qzZibPeek(qzZibChannel* ch, void* buffer, uint32_t n, uint32_t timeout_ms, int* socket_error);
// 1 readable, 0 time-out, -1 connection closed or error.
int qzZibWaitReadable(pl_socket_t s, uint32_t ms);
// Sends all n bytes: n, or -1 with the socket error stored.
int32_t qzZibSendAll(pl_socket_t s, const void* bytes, uint32_t n, int* socket_error);

// With no buffer or length 0: the bytes the host name needs with its NUL.
// Otherwise copies at most length bytes of it, zero-filling the rest of the
// buffer, and returns 0 when length was larger than needed, else needed.
// A name the system refuses for a reason other than size is the empty text.
uint32_t qzZibGetHostName(char* buffer, uint32_t length);
