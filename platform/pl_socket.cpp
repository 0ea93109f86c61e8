/*
 * Wraps POSIX socket, host name and resolver calls so that their failures come back as -1 plus a
 * Winsock number held per thread. A call usually ends in ok, fail_errno or fail_with, which set
 * that number and produce the return value in one step. Errno values pass through wsa_from_errno
 * and resolver codes through wsa_from_gai. Closing a socket and parsing a dotted address leave the
 * stored number alone.
 */
#include "pl_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pl_fault.h"
#include "pl_sys.h"

// pl_socket_connect copies the caller's record byte for byte into a sockaddr_in, which needs equal
// sizes and the same family number.
static_assert(sizeof(sockaddr_in) == sizeof(pl_sockaddr4), "IPv4 socket address layouts agree");
static_assert(AF_INET == PL_AF_INET, "IPv4 family number");

namespace {

thread_local int t_last_error;

// The one place where errno becomes a Winsock number.
int wsa_from_errno(int e) {
  switch (e) {
    case 0: return 0;
    case EINTR: return PL_WSAEINTR;
    case EACCES:
    case EPERM: return PL_WSAEACCES;
    // gethostname reports a name longer than the buffer as ENAMETOOLONG
    // where Winsock answers WSAEFAULT; no other call here gives either.
    case EFAULT:
    case ENAMETOOLONG: return PL_WSAEFAULT;
    case EINVAL: return PL_WSAEINVAL;
    case EMFILE:
    case ENFILE: return PL_WSAEMFILE;
    case EAGAIN: return PL_WSAEWOULDBLOCK;
    case EINPROGRESS: return PL_WSAEINPROGRESS;
    case EALREADY: return PL_WSAEALREADY;
    case EBADF:
    case ENOTSOCK: return PL_WSAENOTSOCK;
    case EMSGSIZE: return PL_WSAEMSGSIZE;
    case EPROTOTYPE: return PL_WSAEPROTOTYPE;
    case ENOPROTOOPT: return PL_WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return PL_WSAEPROTONOSUPPORT;
    case EOPNOTSUPP: return PL_WSAEOPNOTSUPP;
    case EAFNOSUPPORT: return PL_WSAEAFNOSUPPORT;
    case EADDRINUSE: return PL_WSAEADDRINUSE;
    case EADDRNOTAVAIL: return PL_WSAEADDRNOTAVAIL;
    case ENETDOWN: return PL_WSAENETDOWN;
    case ENETUNREACH: return PL_WSAENETUNREACH;
    case ENETRESET: return PL_WSAENETRESET;
    case ECONNABORTED: return PL_WSAECONNABORTED;
    // A send to a peer that has dropped the connection.
    case EPIPE:
    case ECONNRESET: return PL_WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return PL_WSAENOBUFS;
    case EISCONN: return PL_WSAEISCONN;
    case ENOTCONN: return PL_WSAENOTCONN;
    case ESHUTDOWN: return PL_WSAESHUTDOWN;
    case ETIMEDOUT: return PL_WSAETIMEDOUT;
    case ECONNREFUSED: return PL_WSAECONNREFUSED;
    case EHOSTDOWN: return PL_WSAEHOSTDOWN;
    case EHOSTUNREACH: return PL_WSAEHOSTUNREACH;
    default: return PL_WSASYSCALLFAILURE;
  }
}

// Call this straight after the failing call, before anything else can overwrite errno.
int fail_errno() {
  t_last_error = wsa_from_errno(errno);
  return -1;
}

// For failures whose number does not come from the current errno.
int fail_with(int wsa) {
  t_last_error = wsa;
  return -1;
}

// Clears the number of an earlier failure, so evaluate it only once the outcome is known to be
// good.
int ok(int value) {
  t_last_error = 0;
  return value;
}

// Asks the descriptor itself, so a mode switched elsewhere, as socket events do, is seen here too.
bool is_nonblocking(pl_socket_t s) {
  int fl = fcntl(s, F_GETFL);
  return fl >= 0 && (fl & O_NONBLOCK) != 0;
}

constexpr uint32_t kForever = 0xFFFFFFFFu;

// poll() on one socket with EINTR retried against the same deadline:
// the revents, 0 on time-out, -1 on failure (errno set).
int poll_one(pl_socket_t s, short events, uint32_t ms) {
  const uint32_t start = pl_tick_ms();
  for (;;) {
    pollfd p{s, events, 0};
    // poll takes a signed int, and a negative value means no limit. Without the cap, 0x80000000 ms
    // would turn negative and wait forever.
    int wait = ms == kForever ? -1 : static_cast<int>(ms > 0x7FFFFFFFu ? 0x7FFFFFFFu : ms);
    int rc = pl_fault_hit(PL_CALL_POLL) ? -1 : poll(&p, 1, wait);
    // This can hold POLLERR, POLLHUP or POLLNVAL, which poll reports even when not asked for, so
    // callers must not take a nonzero result for the event they wanted.
    if (rc > 0) return p.revents;
    if (rc == 0) return 0;
    if (errno != EINTR) return -1;
    if (ms == kForever) continue;
    uint32_t spent = pl_tick_ms() - start;
    if (spent >= ms) return 0;
    ms -= spent;
  }
}

}  // namespace

int pl_socket_error() { return t_last_error; }

int pl_socket_error_from_errno(int e) { return wsa_from_errno(e); }

pl_socket_t pl_socket_tcp4() {
  if (pl_fault_hit(PL_CALL_SOCKET)) return fail_errno();
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (s < 0) return fail_errno();
  return ok(s);
}

int pl_socket_connect(pl_socket_t s, const pl_sockaddr4* to) {
  if (pl_fault_hit(PL_CALL_CONNECT)) return fail_errno();
  // Here a connect to 0.0.0.0 would reach this host; Winsock refuses it as
  // no valid remote address, and callers rely on that failure.
  if (to->addr == 0) return fail_with(PL_WSAEADDRNOTAVAIL);
  sockaddr_in sa;
  memcpy(&sa, to, sizeof sa);
  if (connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) return ok(0);
  if (errno != EINTR) return fail_errno();
  // An interrupted connect goes on in the background; wait for its outcome.
  for (;;) {
    int rc = poll_one(s, POLLOUT, kForever);
    if (rc < 0) return fail_errno();
    if (rc != 0) break;
  }
  // Writable only means that the attempt has ended. SO_ERROR tells how: 0 for connected, otherwise
  // an errno value that arrives in err and not in errno.
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return fail_errno();
  if (err != 0) return fail_with(wsa_from_errno(err));
  return ok(0);
}

int pl_socket_send(pl_socket_t s, const void* data, uint32_t n) {
  for (;;) {
    // MSG_NOSIGNAL turns the SIGPIPE of a broken connection into EPIPE, which is reported as
    // 10054. The count may be below n, so a caller with more to send has to call again.
    ssize_t w = pl_fault_hit(PL_CALL_SEND) ? -1 : send(s, data, n, MSG_NOSIGNAL);
    if (w >= 0) return ok(static_cast<int>(w));
    if (errno != EINTR) return fail_errno();
  }
}

int pl_socket_recv(pl_socket_t s, void* buf, uint32_t n) {
  for (;;) {
    ssize_t r = pl_fault_hit(PL_CALL_RECV) ? -1 : recv(s, buf, n, 0);
    if (r >= 0) return ok(static_cast<int>(r));
    if (errno == EINTR) continue;
    // A blocking socket says EAGAIN only when its receive time-out expired.
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && !is_nonblocking(s)) return fail_with(PL_WSAETIMEDOUT);
    return fail_errno();
  }
}

int pl_socket_peek(pl_socket_t s, uint8_t* byte) { return pl_socket_look(s, byte, 1, false); }

int pl_socket_look(pl_socket_t s, void* buf, uint32_t n, bool wait) {
  for (;;) {
    // MSG_PEEK leaves the bytes queued for the next receive. MSG_DONTWAIT affects this one call
    // only, so the socket's own mode stays as it is.
    ssize_t r = pl_fault_hit(PL_CALL_RECV) ? -1 : recv(s, buf, n, MSG_PEEK | (wait ? 0 : MSG_DONTWAIT));
    if (r >= 0) return ok(static_cast<int>(r));
    if (errno == EINTR) continue;
    if (wait && (errno == EAGAIN || errno == EWOULDBLOCK) && !is_nonblocking(s)) return fail_with(PL_WSAETIMEDOUT);
    return fail_errno();
  }
}

int pl_socket_wait_readable(pl_socket_t s, uint32_t ms) {
  int rc = poll_one(s, POLLIN, ms);
  if (rc < 0) return fail_errno();
  // POLLNVAL marks a descriptor that is not open; it is tested first because the line below would
  // count it as readable.
  if (rc & POLLNVAL) return fail_with(PL_WSAENOTSOCK);
  return ok(rc != 0 ? 1 : 0);
}

int pl_socket_set_recv_timeout(pl_socket_t s, uint32_t ms) {
  if (pl_fault_hit(PL_CALL_SOCKET)) return fail_errno();
  timeval tv;
  // Split into seconds and microseconds: 1500 ms becomes 1 s and 500000 us.
  tv.tv_sec = static_cast<time_t>(ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>(ms % 1000) * 1000;
  if (setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return fail_errno();
  return ok(0);
}

// The descriptor stays open after this; pl_socket_close still has to release it.
int pl_socket_shutdown(pl_socket_t s) {
  if (pl_fault_hit(PL_CALL_SOCKET)) return fail_errno();
  if (shutdown(s, SHUT_RDWR) != 0) return fail_errno();
  return ok(0);
}

int pl_socket_shutdown_read(pl_socket_t s) {
  if (pl_fault_hit(PL_CALL_SOCKET)) return fail_errno();
  if (shutdown(s, SHUT_RD) != 0) return fail_errno();
  return ok(0);
}

void pl_socket_close(pl_socket_t s) {
  // close() releases the descriptor even when interrupted; never retry it.
  if (s >= 0) close(s);
}

int pl_gethostname(char* buf, uint32_t size) {
  if (pl_fault_hit(PL_CALL_HOSTNAME)) return fail_errno();
  if (gethostname(buf, size) != 0) return fail_errno();
  // POSIX leaves a truncated name possibly unterminated; Winsock says so.
  if (memchr(buf, '\0', size) == nullptr) return fail_with(PL_WSAEFAULT);
  return ok(0);
}

static int wsa_from_gai(int rc) {
  switch (rc) {
    case EAI_AGAIN: return PL_WSATRY_AGAIN;
    case EAI_FAIL: return PL_WSANO_RECOVERY;
    case EAI_NODATA: return PL_WSANO_DATA;
    case EAI_MEMORY: return PL_WSAENOBUFS;
    // Here the real cause is in errno, so this must run before any other call changes it.
    case EAI_SYSTEM: return wsa_from_errno(errno);
    default: return PL_WSAHOST_NOT_FOUND;
  }
}

int pl_resolve_ipv4(const char* host, uint32_t* addr) {
  if (pl_fault_hit(PL_CALL_RESOLVE)) return fail_with(PL_WSAHOST_NOT_FOUND);
  addrinfo hints{};
  // With no socket type in the hints, the resolver may list the same address several times; the
  // loop stops at the first usable entry, so repeats do no harm.
  hints.ai_family = AF_INET;
  addrinfo* res = nullptr;
  int rc = getaddrinfo(host, nullptr, &hints, &res);
  if (rc != 0) return fail_with(wsa_from_gai(rc));
  // Assumes failure first; ok(0) in the loop replaces both the result and the stored number once
  // an address is found.
  int result = fail_with(PL_WSANO_DATA);
  for (addrinfo* a = res; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
      *addr = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
      result = ok(0);
      break;
    }
  }
  freeaddrinfo(res);
  return result;
}

int pl_resolve_canonical(const char* host, char* buf, size_t size) {
  if (pl_fault_hit(PL_CALL_RESOLVE)) return fail_with(PL_WSAHOST_NOT_FOUND);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* res = nullptr;
  int rc = getaddrinfo(host, nullptr, &hints, &res);
  if (rc != 0) return fail_with(wsa_from_gai(rc));
  int result = fail_with(PL_WSANO_DATA);
  // The resolver puts the canonical name in the first entry only. The string belongs to the list,
  // so it is copied out before freeaddrinfo.
  const char* name = res->ai_canonname;
  if (name != nullptr) {
    size_t n = strlen(name);
    // The NUL needs room too: a name of 9 characters fits a size of 10 but not 9. When it does not
    // fit, buf is left untouched.
    result = n < size ? ok(0) : fail_with(PL_WSAEFAULT);
    if (n < size) memcpy(buf, name, n + 1);
  }
  freeaddrinfo(res);
  return result;
}

bool pl_inet_parse(const char* text, uint32_t* addr) {
  in_addr a;
  // inet_pton wants all four decimal parts, so 10.1 is refused. On failure *addr keeps its old
  // value.
  if (inet_pton(AF_INET, text, &a) != 1) return false;
  *addr = a.s_addr;
  return true;
}
