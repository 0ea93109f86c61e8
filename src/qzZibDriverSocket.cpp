#include "qzZibDriverSocket.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "pl_sockevent.h"
#include "pl_sys.h"
#include "qzZibChannelTable.h"
#include "qzZibLibHeap.h"
#include "qzZibLibLog.h"

// Doubling the host name buffer stops here: no system has names this long,
// so a system that keeps answering "too small" is refusing the name.
static constexpr uint32_t QZ_ZIB_HOST_NAME_MAX = 65536;

namespace {

// A status channel's socket stays non-blocking while its event is only
// paused for a read; a receive without time-out then waits for data itself,
// as the blocking receive would.
bool reads_wait(const qzZibChannel* ch) {
  return qzZibKindOf(ch) == QZ_ZIB_KIND_STATUS && ch->sts.network_event != nullptr &&
         pl_sock_event_holds_nonblocking(ch->sts.network_event, ch->socket);
}

// Receives exactly n bytes, or (look) looks at up to n waiting bytes, without
// time-out. A socket that would block is tried again after 10 ms, or, with
// waits, as soon as it is readable, which is no failure.
uint32_t no_wait(pl_socket_t s, uint8_t* p, uint32_t n, int* socket_error, bool look, bool waits) {
  uint32_t got = 0;
  while (got < n) {
    int r = look ? pl_socket_look(s, p, n, true) : pl_socket_recv(s, p + got, n - got);
    if (r < 0) {
      int err = pl_socket_error();
      if (waits && err == PL_WSAEWOULDBLOCK) {
        if (pl_socket_wait_readable(s, PL_INFINITE) == 1) continue;
        err = pl_socket_error();
      }
      if (socket_error) *socket_error = err;
      qzZibLogPrint("[ZIB] qzZIBrecvNoWait socket error\n");
      if (err != PL_WSAEWOULDBLOCK) return 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (r == 0) {
      if (socket_error) *socket_error = pl_socket_error();
      qzZibLogPrint("[ZIB] qzZIBrecvNoWait error\n");
      return 0;
    }
    if (look) return static_cast<uint32_t>(r);
    got += static_cast<uint32_t>(r);
  }
  return n;
}

}  // namespace

uint32_t qzZibRecv(qzZibChannel* ch, void* buffer, uint32_t n, uint32_t timeout_ms, int* socket_error) {
  if (ch->recv_timeout == QZ_ZIB_NO_TIMEOUT)
    return no_wait(ch->socket, static_cast<uint8_t*>(buffer), n, socket_error, false, reads_wait(ch));
  return qzZibRecvTimed(ch->socket, buffer, n, timeout_ms);
}

uint32_t qzZIBrecvNoWait(pl_socket_t s, void* buffer, uint32_t n, int* socket_error) {
  return no_wait(s, static_cast<uint8_t*>(buffer), n, socket_error, false, false);
}

uint32_t qzZibRecvTimed(pl_socket_t s, void* buffer, uint32_t n, uint32_t ms) {
  auto* p = static_cast<uint8_t*>(buffer);
  uint32_t got = 0;
  uint32_t remaining = ms;
  while (got < n) {
    const uint32_t before = pl_tick_ms();
    const int ready = qzZibWaitReadable(s, remaining);
    // Unsigned subtraction also covers one wrap of the 32-bit tick count.
    const uint32_t elapsed = pl_tick_ms() - before;
    remaining = elapsed >= remaining ? 0 : remaining - elapsed;
    if (ready == 0) {
      qzZibLogPrint("[ZIB] recv time expired (%u)\n", remaining);
      return 0;
    }
    if (ready < 0) {
      qzZibLogPrint("[ZIB] recv wait socket error\n");
      return 0;
    }
    int r = pl_socket_recv(s, p + got, n - got);
    if (r < 0) {
      qzZibLogPrint("[ZIB] recv socket error\n");
      return 0;
    }
    if (r == 0) {
      qzZibLogPrint("[ZIB] recv reception failure\n");
      return 0;
    }
    got += static_cast<uint32_t>(r);
  }
  return n;
}

namespace {

// The wait of qzZibRecvTimed; the look that follows it is the one that
// tells data from a closed connection.
uint32_t peek_timed(pl_socket_t s, void* buffer, uint32_t n, uint32_t ms) {
  const uint32_t before = pl_tick_ms();
  const int ready = pl_socket_wait_readable(s, ms);
  const uint32_t elapsed = pl_tick_ms() - before;
  if (ready == 0) {
    qzZibLogPrint("[ZIB] recv time expired (%u)\n", elapsed >= ms ? 0 : ms - elapsed);
    return 0;
  }
  const int r = ready < 0 ? -1 : pl_socket_look(s, buffer, n, false);
  if (r <= 0) {
    qzZibLogPrint("[ZIB] recv wait socket error\n");
    return 0;
  }
  return static_cast<uint32_t>(r);
}

}  // namespace

uint32_t qzZibPeek(qzZibChannel* ch, void* buffer, uint32_t n, uint32_t timeout_ms, int* socket_error) {
  if (n == 0) return 0;
  if (ch->recv_timeout == QZ_ZIB_NO_TIMEOUT)
    return no_wait(ch->socket, static_cast<uint8_t*>(buffer), n, socket_error, true, reads_wait(ch));
  return peek_timed(ch->socket, buffer, n, timeout_ms);
}

int qzZibWaitReadable(pl_socket_t s, uint32_t ms) {
  int ready = pl_socket_wait_readable(s, ms);
  if (ready <= 0) return ready;
  // Readable means data or a closed connection; a byte to look at tells
  // which. Data that came before the close is read first.
  uint8_t next;
  return pl_socket_peek(s, &next) == 1 ? 1 : -1;
}

int32_t qzZibSendAll(pl_socket_t s, const void* bytes, uint32_t n, int* socket_error) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  uint32_t sent = 0;
  while (sent < n) {
    int w = pl_socket_send(s, p + sent, n - sent);
    if (w < 0) {
      if (socket_error) *socket_error = pl_socket_error();
      return -1;
    }
    sent += static_cast<uint32_t>(w);
  }
  return static_cast<int32_t>(n);
}

uint32_t qzZibGetHostName(char* buffer, uint32_t length) {
  uint32_t size = 8;
  char* name = static_cast<char*>(qzZibHeapAlloc(size));
  while (name != nullptr && pl_gethostname(name, size) != 0) {
    if (pl_socket_error() != PL_WSAEFAULT || size >= QZ_ZIB_HOST_NAME_MAX) {
      name[0] = '\0';
      break;
    }
    qzZibHeapFree(name);
    size *= 2;
    name = static_cast<char*>(qzZibHeapAlloc(size));
  }
  const uint32_t len = name ? static_cast<uint32_t>(strlen(name)) : 0;
  const uint32_t needed = len + 1;
  if (buffer != nullptr && length != 0) {
    const uint32_t n = len < length ? len : length;
    if (n > 0) memcpy(buffer, name, n);
    memset(buffer + n, 0, length - n);
  }
  if (name) qzZibHeapFree(name);
  if (buffer == nullptr || length == 0) return needed;
  return length > needed ? 0 : needed;
}
