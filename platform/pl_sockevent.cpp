#include "pl_sockevent.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "pl_fault.h"
#include "pl_socket.h"
#include "pl_sys.h"

namespace {

template <typename T>
T load(const T& field) {
  return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_acquire);
}
template <typename T>
void store(T& field, T v) {
  std::atomic_ref<T>(field).store(v, std::memory_order_release);
}

int set_blocking(pl_socket_t sock, bool blocking) {
  int fl = fcntl(sock, F_GETFL);
  if (fl < 0) return pl_socket_error_from_errno(errno);
  int want = blocking ? (fl & ~O_NONBLOCK) : (fl | O_NONBLOCK);
  if (want != fl && fcntl(sock, F_SETFL, want) != 0) return pl_socket_error_from_errno(errno);
  return 0;
}

constexpr short kHangUp = POLLRDHUP | POLLHUP | POLLERR;

// What poll() must watch for a selection: data needs POLLIN, a close needs
// the peer's shut-down (POLLHUP and POLLERR are always reported).
short interest(uint32_t selected) {
  short ev = 0;
  if (selected & PL_FD_READ) ev |= POLLIN;
  if (selected & PL_FD_CLOSE) ev |= POLLRDHUP;
  return ev;
}

// The descriptor the wait watches for ev: none once nothing is selected or
// the close was reported, since nothing more can then be reported.
int watched_fd(const pl_sock_event* ev) {
  if (load(ev->selected) == 0 || load(ev->closed) != 0) return -1;
  return load(ev->sock);
}

// True when the stream still holds a byte to read; a stream at its end or
// in error holds none.
bool data_pending(pl_socket_t sock) {
  char b;
  ssize_t n;
  do {
    n = recv(sock, &b, 1, MSG_PEEK | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  return n > 0;
}

}  // namespace

void pl_sock_event_init(pl_sock_event* ev) {
  store(ev->selected, 0u);
  store(ev->closed, 0u);
  store(ev->sock, PL_INVALID_SOCKET);
  store(ev->nonblocking, PL_INVALID_SOCKET);
}

int pl_sock_event_select(pl_sock_event* ev, pl_socket_t sock, uint32_t events) {
  events &= PL_FD_READ | PL_FD_CLOSE;
  if (load(ev->nonblocking) != sock) {
    int err = set_blocking(sock, false);
    if (err != 0) return err;
    store(ev->nonblocking, sock);
  }
  store(ev->selected, 0u);
  store(ev->sock, sock);
  store(ev->closed, 0u);
  store(ev->selected, events);
  return 0;
}

int pl_sock_event_clear(pl_sock_event* ev) {
  store(ev->selected, 0u);
  store(ev->nonblocking, PL_INVALID_SOCKET);
  pl_socket_t sock = load(ev->sock);
  return sock < 0 ? 0 : set_blocking(sock, true);
}

void pl_sock_event_pause(pl_sock_event* ev) { store(ev->selected, 0u); }

bool pl_sock_event_holds_nonblocking(const pl_sock_event* ev, pl_socket_t sock) {
  return sock >= 0 && load(ev->nonblocking) == sock;
}

int pl_sock_event_enum(pl_sock_event* ev, uint32_t* occurred) {
  *occurred = 0;
  if (pl_fault_hit(PL_CALL_NETEVENTS)) return pl_socket_error_from_errno(errno);
  const uint32_t selected = load(ev->selected);
  if (selected == 0 || load(ev->closed) != 0) return 0;
  const pl_socket_t sock = load(ev->sock);

  pollfd p{sock, interest(selected), 0};
  int rc;
  do {
    rc = poll(&p, 1, 0);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return pl_socket_error_from_errno(errno);
  if (p.revents & POLLNVAL) return PL_WSAENOTSOCK;

  const bool readable = (p.revents & POLLIN) != 0;
  const bool hang_up = (p.revents & kHangUp) != 0;
  if (!(selected & PL_FD_CLOSE)) {
    // A reader that selected data only learns of the end by reading it.
    if (readable || hang_up) *occurred = PL_FD_READ;
    return 0;
  }
  if (!hang_up) {
    if (readable && (selected & PL_FD_READ)) *occurred = PL_FD_READ;
    return 0;
  }
  // Data that arrived before the close is reported first; the close follows
  // once it has been read.
  if ((selected & PL_FD_READ) && data_pending(sock)) {
    *occurred = PL_FD_READ;
  } else {
    *occurred = PL_FD_CLOSE;
    store(ev->closed, 1u);
  }
  return 0;
}

bool pl_wake_event_init(pl_wake_event* ev) {
  ev->fd = pl_fault_hit(PL_CALL_EVENT) ? -1 : eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return ev->fd >= 0;
}

void pl_wake_event_set(pl_wake_event* ev) {
  uint64_t one = 1;
  ssize_t n;
  do {
    n = write(ev->fd, &one, sizeof one);
  } while (n < 0 && errno == EINTR);
}

void pl_wake_event_close(pl_wake_event* ev) {
  if (ev->fd >= 0) close(ev->fd);
  ev->fd = -1;
}

// Reading an eventfd returns its count and sets it to 0: the auto reset.
static void wake_event_reset(pl_wake_event* ev) {
  uint64_t count;
  ssize_t n;
  do {
    n = read(ev->fd, &count, sizeof count);
  } while (n < 0 && errno == EINTR);
}

uint32_t pl_sock_event_wait(pl_wake_event* wake, pl_sock_event* const* events, uint32_t count,
                           uint32_t timeout_ms) {
  if (count > PL_SOCK_EVENT_WAIT_MAX || (count > 0 && !events)) return PL_WAIT_FAILED;
  pollfd fds[PL_SOCK_EVENT_WAIT_MAX + 1];
  fds[0] = {wake ? wake->fd : -1, POLLIN, 0};
  for (uint32_t i = 0; i < count; i++) {
    fds[i + 1] = {watched_fd(events[i]), interest(load(events[i]->selected)), 0};
  }

  const uint32_t start = pl_tick_ms();
  uint32_t left = timeout_ms;
  int rc;
  for (;;) {
    int ms = timeout_ms == PL_INFINITE ? -1 : static_cast<int>(left > 0x7FFFFFFFu ? 0x7FFFFFFFu : left);
    rc = pl_fault_hit(PL_CALL_POLL) ? -1 : poll(fds, count + 1, ms);
    if (rc >= 0 || errno != EINTR) break;
    if (timeout_ms == PL_INFINITE) continue;
    uint32_t spent = pl_tick_ms() - start;
    if (spent >= timeout_ms) return PL_WAIT_TIMEOUT;
    left = timeout_ms - spent;
  }
  if (rc < 0) return PL_WAIT_FAILED;
  if (rc == 0) return PL_WAIT_TIMEOUT;
  for (uint32_t k = 0; k <= count; k++) {
    if (fds[k].revents == 0) continue;
    if (k == 0) wake_event_reset(wake);
    return k;
  }
  return PL_WAIT_FAILED;
}
