// IPv4 TCP sockets, the local host name and IPv4 name resolution.
//
// Failures report Winsock error numbers (10035 would block, 10054 reset,
// 10060 timed out, 10061 refused, ...), so the library's result-code tables
// work as written and applications see the same values on every platform.
// Each call leaves its outcome in the calling thread's last socket error
// (pl_socket_error): the number of its failure, or 0 when it succeeded.
// Interrupted calls are retried here; no caller ever sees EINTR.
#pragma once
#include <cstddef>
#include <cstdint>

typedef int pl_socket_t;
constexpr pl_socket_t PL_INVALID_SOCKET = -1;

// Winsock error numbers that the calls below report.
enum pl_wsa_error : int {
  PL_WSAEINTR = 10004,
  PL_WSAEACCES = 10013,
  PL_WSAEFAULT = 10014,  // also: the host name does not fit the buffer
  PL_WSAEINVAL = 10022,
  PL_WSAEMFILE = 10024,
  PL_WSAEWOULDBLOCK = 10035,
  PL_WSAEINPROGRESS = 10036,
  PL_WSAEALREADY = 10037,
  PL_WSAENOTSOCK = 10038,
  PL_WSAEMSGSIZE = 10040,
  PL_WSAEPROTOTYPE = 10041,
  PL_WSAENOPROTOOPT = 10042,
  PL_WSAEPROTONOSUPPORT = 10043,
  PL_WSAEOPNOTSUPP = 10045,
  PL_WSAEAFNOSUPPORT = 10047,
  PL_WSAEADDRINUSE = 10048,
  PL_WSAEADDRNOTAVAIL = 10049,
  PL_WSAENETDOWN = 10050,
  PL_WSAENETUNREACH = 10051,
  PL_WSAENETRESET = 10052,
  PL_WSAECONNABORTED = 10053,
  PL_WSAECONNRESET = 10054,
  PL_WSAENOBUFS = 10055,
  PL_WSAEISCONN = 10056,
  PL_WSAENOTCONN = 10057,
  PL_WSAESHUTDOWN = 10058,
  PL_WSAETIMEDOUT = 10060,
  PL_WSAECONNREFUSED = 10061,
  PL_WSAENAMETOOLONG = 10063,
  PL_WSAEHOSTDOWN = 10064,
  PL_WSAEHOSTUNREACH = 10065,
  PL_WSASYSCALLFAILURE = 10107,  // an errno that has no closer number
  PL_WSAHOST_NOT_FOUND = 11001,
  PL_WSATRY_AGAIN = 11002,
  PL_WSANO_RECOVERY = 11003,
  PL_WSANO_DATA = 11004,
};

// An IPv4 socket address as it lies in a channel record: 16 bytes, family 2,
// port and address in network byte order, 8 zero bytes.
struct pl_sockaddr4 {
  uint16_t family;
  uint16_t port;   // network byte order
  uint32_t addr;   // network byte order
  uint8_t zero[8];
};
static_assert(sizeof(pl_sockaddr4) == 16, "pl_sockaddr4 is 16 bytes");
constexpr uint16_t PL_AF_INET = 2;

// The calling thread's last socket error: what the last call above reported.
int pl_socket_error();
// The Winsock number for an errno value, for the other socket users of the
// platform layer (socket events).
int pl_socket_error_from_errno(int e);

// Socket creation and control calls (socket, shutdown, options) pass the
// fault seam as PL_CALL_SOCKET; connect, send, recv and peek, readiness
// waits, host name and resolution pass their own kinds.

// A new blocking IPv4 stream socket, or PL_INVALID_SOCKET.
pl_socket_t pl_socket_tcp4();
// Blocking connect; 0 or -1. The address 0.0.0.0 fails with 10049, as
// under Winsock, instead of reaching this host.
int pl_socket_connect(pl_socket_t s, const pl_sockaddr4* to);
// One send of up to n bytes: the count sent (at least 1 for n > 0) or -1.
// A peer that has gone never raises a signal; the send fails instead.
int pl_socket_send(pl_socket_t s, const void* data, uint32_t n);
// One receive of up to n bytes: the count, 0 when the peer closed, or -1.
// A receive time-out that expires reports 10060.
int pl_socket_recv(pl_socket_t s, void* buf, uint32_t n);
// Looks at the next byte without taking it, without waiting: 1 when one is
// there, 0 when the peer closed, -1 otherwise (10035 when nothing is there).
int pl_socket_peek(pl_socket_t s, uint8_t* byte);
// Copies up to n of the bytes that wait on the socket without taking them:
// the count, 0 when the peer closed, or -1. With wait, a blocking socket
// waits for a first byte like a receive (its time-out expiring reports
// 10060); without, nothing there reports 10035.
int pl_socket_look(pl_socket_t s, void* buf, uint32_t n, bool wait);
// Waits at most ms milliseconds (0: just a test) until a receive would not
// block, which includes a closed or failed connection, like select():
// 1 readable, 0 time-out, -1 error.
int pl_socket_wait_readable(pl_socket_t s, uint32_t ms);
// Receive time-out for blocking receives, in milliseconds (0: none).
int pl_socket_set_recv_timeout(pl_socket_t s, uint32_t ms);
// Shuts both directions down; 0 or -1.
int pl_socket_shutdown(pl_socket_t s);
// Shuts the receiving direction down: a receive that blocks on the socket, or
// a wait for it to become readable, returns at once (the stream reads as
// ended); the peer is told nothing. 0 or -1.
int pl_socket_shutdown_read(pl_socket_t s);
void pl_socket_close(pl_socket_t s);

// The local host name into buf (with its NUL): 0, or -1 with 10014 when it
// does not fit size bytes.
int pl_gethostname(char* buf, uint32_t size);
// The first IPv4 address that name resolution gives for host, in network
// byte order: 0, or -1 with an 1100x number.
int pl_resolve_ipv4(const char* host, uint32_t* addr);
// The official (canonical) name that resolution reports for host, any
// address family: 0, or -1 (also when it does not fit size bytes).
int pl_resolve_canonical(const char* host, char* buf, size_t size);
// A dotted IPv4 text in network byte order: true when it parses.
bool pl_inet_parse(const char* text, uint32_t* addr);
