#include "qzZibHttp.h"

#include <cstdio>
#include <cstring>

#include "qzZibChannelTable.h"
#include "qzZibDriverResult.h"
#include "qzZibDriverSocket.h"
#include "qzZibLibHeap.h"
#include "qzZibLibLog.h"
#include "qzZibLibMain.h"
#include "qzZibLibPlugin.h"
#include "qzZibSyncChannel.h"

namespace {

constexpr const char* kSourceName = "src\\qzZibHttp";
constexpr const char* kCommandLine = "POST /zib/command HTTP/1.1\r\n";
constexpr const char* kStatusLine = "POST /zib/status HTTP/1.1\r\n";
// The content type of negotiation frames, whatever plug-in the channel holds.
constexpr const char* kBinaryType = "application/binary";
// The status POST names the local machine by the official name of this host.
constexpr const char* kLoopbackHostName = "localhost";
constexpr const char* kContentLength = "Content-Length: ";
// Request line, then "Host:" without a blank, content type and length.
#define QZ_ZIB_HTTP_REQUEST_HEAD "%sHost:%s:%u\r\nContent-Type: %s\r\nContent-Length: %u\r\n\r\n"
constexpr uint32_t kContentLengthSize = 16;
// Received header text is kept for the trace up to this size; the reading
// goes on past it, the trace shows the start.
constexpr uint32_t kHeadKeepMax = 64 * 1024;

void record_socket_error(qzZibChannel* ch, int err) {
  qzZibInfoSetValue(&ch->info, QZ_ZIB_INFO_SOCKET_ERROR, static_cast<uint32_t>(err));
}

// Bytes looked at in one peek: a status line with its header block, or a
// chunk-size line with a small chunk, fits in one look.
constexpr uint32_t kLookSize = 1024;

// One socket step of a reader: receive exactly n bytes and record the
// step's socket error in the channel; a failure also reports it through err.
uint32_t step_recv(qzZibChannel* ch, void* buffer, uint32_t n, int* err) {
  const uint32_t got = qzZibRecv(ch, buffer, n, ch->recv_timeout, err);
  const int e = pl_socket_error();
  record_socket_error(ch, e);
  if (got == 0) *err = e;
  return got;
}

// The bytes that a look saw waiting on the socket and that are not taken
// yet, in socket order. It lives within one reader call only; as the
// channel's I/O mutex is held, nobody else takes bytes in between.
struct Look {
  uint8_t bytes[kLookSize];
  uint32_t len;
};

// One socket step: a look at what waits, waiting for a first byte as a
// receive would.
bool step_look(qzZibChannel* ch, Look* look, int* err) {
  const uint32_t got = qzZibPeek(ch, look->bytes, kLookSize, ch->recv_timeout, err);
  const int e = pl_socket_error();
  record_socket_error(ch, e);
  if (got == 0) {
    *err = e;
    return false;
  }
  look->len = got;
  return true;
}

// The first n bytes are gone from the socket (taken or received into a body).
void look_drop(Look* look, uint32_t n) {
  if (n >= look->len) {
    look->len = 0;
    return;
  }
  memmove(look->bytes, look->bytes + n, look->len - n);
  look->len -= n;
}

// Raw bytes as received, for the trace; a heap block that grows.
struct HttpText {
  uint8_t* data;
  uint32_t len;
  uint32_t cap;
};

void text_add(HttpText* t, uint8_t b) {
  if (t->len == t->cap) {
    if (t->cap >= kHeadKeepMax) return;
    const uint32_t cap = t->cap ? t->cap * 2 : 256;
    void* grown = t->data ? qzZibHeapReAlloc(t->data, cap) : qzZibHeapAlloc(cap);
    if (grown == nullptr) return;
    t->data = static_cast<uint8_t*>(grown);
    t->cap = cap;
  }
  t->data[t->len++] = b;
}

void text_free(HttpText* t) {
  if (t->data) qzZibHeapFree(t->data);
  *t = HttpText{};
}

// Calls the channel's trace callback, marked as a send task's callback for
// the shut-down. False when the callback forked and returned into the child
// on a library thread: the caller then ends at once and frees nothing (a
// parent thread may have held the heap's lock as the process forked).
bool call_trace(qzZibChannel* ch, uint32_t kind, uint8_t* buf, uint32_t length) {
  qzZibAppCallbackBegins(ch);
  ch->trace(ch->trace_user_data, kind, buf, length);
  qzZibAppCallbackEnds(ch);
  return !qzZibThreadEndsInChild();
}

// Hands the trace callback one buffer: a then b. False as call_trace.
bool trace_received(qzZibChannel* ch, const void* a, uint32_t a_len, const void* b, uint32_t b_len) {
  if (ch->trace == nullptr) return true;
  auto* buf = static_cast<uint8_t*>(qzZibHeapAlloc(a_len + b_len));
  if (buf == nullptr) return true;
  if (a_len) memcpy(buf, a, a_len);
  if (b_len) memcpy(buf + a_len, b, b_len);
  if (!call_trace(ch, QZ_ZIB_TRACE_RECEIVED, buf, a_len + b_len)) return false;
  qzZibHeapFree(buf);
  return true;
}

// Reads one piece of a head (a line, a header block) up to the byte for which
// ends() holds: the waiting bytes are looked at, and those up to the end are
// taken, each also kept in raw when one is given. Bytes looked at that hold
// no end belong to the piece all the same: they are taken before the next
// look, so a peer that sends its head in small segments is never left
// waiting with bytes unread. False on a failed look or take.
template <typename Ends>
bool read_piece(qzZibChannel* ch, Look* look, HttpText* raw, int* err, Ends ends) {
  for (;;) {
    if (look->len == 0 && !step_look(ch, look, err)) return false;
    uint32_t used = 0;
    bool done = false;
    while (used < look->len && !done) done = ends(look->bytes[used++]);
    uint8_t taken[kLookSize];
    if (step_recv(ch, taken, used, err) == 0) return false;
    look_drop(look, used);
    if (raw) {
      for (uint32_t i = 0; i < used; ++i) text_add(raw, taken[i]);
    }
    if (done) return true;
  }
}

// A line up to and including CR LF; each byte before the LF also goes to
// each, when given.
bool read_line(qzZibChannel* ch, Look* look, HttpText* raw, int* err, void (*each)(void*, uint8_t), void* arg) {
  uint8_t prev = 0;
  return read_piece(ch, look, raw, err, [&](uint8_t b) {
    if (prev == '\r' && b == '\n') return true;
    if (each) each(arg, b);
    prev = b;
    return false;
  });
}

// Watches header lines for "Content-Length: " and the decimal number after
// it, byte by byte, so a line of any length costs nothing.
struct LengthScan {
  uint32_t pos;      // bytes of the current line (saturating)
  bool prefix_ok;    // the line so far matches the prefix
  bool number_done;  // a non-digit ended the number
  uint64_t value;    // saturates above 32 bits
  uint32_t length;   // the last Content-Length seen
};

void scan_byte(LengthScan* s, uint8_t b) {
  if (b == '\r' || b == '\n') {
    if (s->prefix_ok && s->pos >= kContentLengthSize) s->length = static_cast<uint32_t>(s->value);
    const uint32_t keep = s->length;
    *s = LengthScan{0, true, false, 0, keep};
    return;
  }
  if (s->pos < kContentLengthSize) {
    s->prefix_ok = s->prefix_ok && b == static_cast<uint8_t>(kContentLength[s->pos]);
  } else if (s->prefix_ok && !s->number_done) {
    if (b >= '0' && b <= '9') {
      s->value = s->value * 10 + (b - '0');
      if (s->value > 0xFFFFFFFFu) s->value = 0xFFFFFFFFu;
    } else {
      s->number_done = true;
    }
  }
  if (s->pos != 0xFFFFFFFFu) ++s->pos;
}

// The header block after a status line: bytes up to the first CR LF CR LF,
// all kept in raw; the last Content-Length line gives length.
bool read_header_block(qzZibChannel* ch, Look* look, HttpText* raw, uint32_t* length, int* err) {
  LengthScan scan{0, true, false, 0, 0};
  uint32_t last4 = 0;
  uint32_t count = 0;
  if (!read_piece(ch, look, raw, err, [&](uint8_t b) {
        scan_byte(&scan, b);
        last4 = (last4 << 8) | b;
        return ++count >= 4 && last4 == 0x0D0A0D0Au;
      }))
    return false;
  *length = scan.length;
  return true;
}

bool is_line_end(uint8_t b) { return b == '\r' || b == '\n'; }

// What waits on a connection once the CR and LF bytes at its front are taken.
enum class Behind { Nothing, Other, End, Failed };

// How take_line_ends asks the socket, without waiting, once the bytes
// already looked at are used up.
enum class Ask {
  None,       // not at all
  WhenReady,  // a look once a readiness test says that bytes wait
  Look,       // a look straight away: one call when nothing waits
};

// Takes the CR and LF bytes that wait behind a body; bytes already looked at
// are known to wait. Failed when taking them failed, or when a look failed
// with a socket error other than "would block"; a failed readiness test
// counts as nothing waiting.
Behind take_line_ends(qzZibChannel* ch, Look* look, int* err, Ask ask) {
  for (;;) {
    if (look->len == 0) {
      if (ask == Ask::None) return Behind::Nothing;
      if (ask == Ask::WhenReady && pl_socket_wait_readable(ch->socket, 0) != 1) return Behind::Nothing;
      const int looked = pl_socket_peek(ch->socket, look->bytes);
      const int e = pl_socket_error();
      record_socket_error(ch, e);
      if (looked == 0) return Behind::End;
      if (looked < 0) {
        if (e == PL_WSAEWOULDBLOCK) return Behind::Nothing;
        *err = e;
        return Behind::Failed;
      }
      look->len = 1;
    }
    uint32_t ends = 0;
    while (ends < look->len && is_line_end(look->bytes[ends])) ++ends;
    if (ends == 0) return Behind::Other;
    uint8_t taken[kLookSize];
    if (step_recv(ch, taken, ends, err) == 0) return Behind::Failed;
    look_drop(look, ends);
  }
}

// A body buffer for a length the peer gave; NULL above the bound or when it
// cannot be had, and nothing is then received.
void* body_buffer(uint32_t length) { return length > QZ_ZIB_HTTP_BODY_MAX ? nullptr : qzZibHeapAlloc(length); }

// Receives length bytes into a new body buffer; the bytes of the look that
// they cover are gone from it. NULL on a failed allocation or receive.
void* recv_body(qzZibChannel* ch, Look* look, uint32_t length, int* err) {
  void* buf = body_buffer(length);
  if (buf == nullptr) return nullptr;
  if (step_recv(ch, buf, length, err) == 0) {
    qzZibHeapFree(buf);
    return nullptr;
  }
  look_drop(look, length);
  return buf;
}

uint32_t post(qzZibChannel* ch, const char* request_line, const char* host, const void* body, uint32_t length,
              int* err, bool record) {
  if (ch == nullptr || body == nullptr || length == 0) return 0;
  // Command and status POSTs (the ones that record) carry the slot-1 plug-in's type.
  const char* type = record ? qzZibChannelContentType(ch) : kBinaryType;
  const unsigned port = static_cast<unsigned>(((ch->server.port & 0xFF) << 8) | (ch->server.port >> 8));
  const int head = snprintf(nullptr, 0, QZ_ZIB_HTTP_REQUEST_HEAD, request_line, host, port, type, length);
  if (head < 0 || length > 0xFFFFFFFFu - static_cast<uint32_t>(head) - 1) return 0;
  const uint32_t total = static_cast<uint32_t>(head) + length;
  auto* buf = static_cast<char*>(qzZibHeapAlloc(total + 1));
  if (buf == nullptr) return 0;
  snprintf(buf, static_cast<size_t>(head) + 1, QZ_ZIB_HTTP_REQUEST_HEAD, request_line, host, port, type, length);
  memcpy(buf + head, body, length);
  // A send task in a forked child sends nothing and frees nothing.
  if (ch->trace && !call_trace(ch, QZ_ZIB_TRACE_SENT, reinterpret_cast<uint8_t*>(buf), total)) return 0;
  int local;
  const int32_t sent = qzZibSendAll(ch->socket, buf, total, err ? err : &local);
  if (record) record_socket_error(ch, pl_socket_error());
  qzZibHeapFree(buf);
  return sent < 0 ? 0 : total;
}

const char* host_name_of(const qzZibChannel* ch) { return ch && ch->host_name ? ch->host_name : ""; }

// The first line of a status stream piece, without CR and LF: the start
// of it for the comparisons, and its value as a hexadecimal chunk size.
struct StreamLine {
  char keep[32];
  uint32_t len;
  bool hex_done;
  uint64_t hex;  // saturates above 32 bits
};

void stream_line_byte(void* arg, uint8_t b) {
  auto* l = static_cast<StreamLine*>(arg);
  if (b == '\r' || b == '\n') return;
  if (l->len < sizeof l->keep) l->keep[l->len] = static_cast<char>(b);
  if (l->len != 0xFFFFFFFFu) ++l->len;
  if (l->hex_done) return;
  int digit = b >= '0' && b <= '9' ? b - '0' : b >= 'a' && b <= 'f' ? b - 'a' + 10 : b >= 'A' && b <= 'F' ? b - 'A' + 10 : -1;
  if (digit < 0) {
    l->hex_done = true;
    return;
  }
  l->hex = l->hex * 16 + static_cast<uint64_t>(digit);
  if (l->hex > 0xFFFFFFFFu) l->hex = 0xFFFFFFFFu;
}

bool line_is(const StreamLine& l, const char* text) {
  const size_t n = strlen(text);
  return l.len == n && memcmp(l.keep, text, n) == 0;
}

bool line_begins(const StreamLine& l, const char* text) {
  const size_t n = strlen(text);
  return l.len >= n && memcmp(l.keep, text, n) == 0;
}

// The header block and body of a status response. The body is copied for
// the trace (it is gone when a later step fails) and handed out with its
// length through trace_copy, which the caller frees from the heap.
int32_t qzZibHttpRecvBody(qzZibChannel* ch, Look* look, void** body, int* err, HttpText* head, void** trace_copy,
                          uint32_t* trace_length) {
  uint32_t length = 0;
  if (!read_header_block(ch, look, head, &length, err) || length == 0) return 0;
  void* buf = recv_body(ch, look, length, err);
  if (buf == nullptr) return 0;
  *body = buf;
  if (ch->trace) {
    *trace_copy = qzZibHeapAlloc(length);
    if (*trace_copy) {
      memcpy(*trace_copy, buf, length);
      *trace_length = length;
    }
  }
  if (take_line_ends(ch, look, err, Ask::WhenReady) == Behind::Failed) {
    qzZibHeapFree(buf);
    *body = nullptr;
    return 0;
  }
  record_socket_error(ch, pl_socket_error());
  return static_cast<int32_t>(length);
}

// The chunk of size bytes and the line end behind it; the look holds what
// follows the chunk-size line.
int32_t recv_chunk(qzZibChannel* ch, Look* look, void** body, uint32_t size, int* err) {
  *body = nullptr;
  // A size of 0 ends the stream: a failed read like any other.
  void* buf = size == 0 ? nullptr : recv_body(ch, look, size, err);
  if (buf == nullptr) return 0;
  // Bytes before the CR LF are dropped.
  uint8_t prev = 0;
  if (!read_piece(ch, look, nullptr, err, [&](uint8_t b) {
        const bool end = prev == '\r' && b == '\n';
        prev = b;
        return end;
      })) {
    qzZibHeapFree(buf);
    return 0;
  }
  *body = buf;
  return static_cast<int32_t>(size);
}

}  // namespace

const qzZibTransportRow qzZibTransportTable[3] = {
    {QZ_ZIB_KIND_STATUS, qzZibHttpPostStatus, qzZibHttpRecvStatus},
    {QZ_ZIB_KIND_COMMAND, qzZibHttpPostCommand, qzZibHttpRecvReply},
    {0, nullptr, nullptr},
};

const qzZibTransportRow* qzZibTransportFind(const qzZibChannel* ch) {
  if (ch == nullptr) return nullptr;
  for (const qzZibTransportRow* row = qzZibTransportTable; row->kind != 0; ++row) {
    if (static_cast<int32_t>(row->kind) == ch->kind) return row;
  }
  return nullptr;
}

uint32_t qzZibTransportSend(qzZibChannel* ch, const void* body, uint32_t length, int* socket_error) {
  const qzZibTransportRow* row = qzZibTransportFind(ch);
  return row ? row->send(ch, body, length, socket_error) : 0;
}

int32_t qzZibTransportRecv(qzZibChannel* ch, void** body, int* socket_error) {
  const qzZibTransportRow* row = qzZibTransportFind(ch);
  return row ? row->recv(ch, body, socket_error) : 0;
}

uint32_t qzZibHttpPostCommand(qzZibChannel* ch, const void* body, uint32_t length, int* socket_error) {
  return post(ch, kCommandLine, host_name_of(ch), body, length, socket_error, true);
}

uint32_t qzZibHttpPostStatus(qzZibChannel* ch, const void* body, uint32_t length, int* socket_error) {
  if (ch == nullptr) return 0;
  // Resolved anew for every POST; when the loopback name does not resolve,
  // the channel's own host name stands in.
  char official[1025];
  const char* host = pl_resolve_canonical(kLoopbackHostName, official, sizeof official) == 0 ? official
                                                                                            : host_name_of(ch);
  return post(ch, kStatusLine, host, body, length, socket_error, true);
}

uint32_t qzZibHttpPostNego(qzZibChannel* ch, const void* body, uint32_t length, int* socket_error) {
  if (ch == nullptr) return 0;
  const char* line = ch->kind == QZ_ZIB_KIND_STATUS ? kStatusLine : kCommandLine;
  return post(ch, line, host_name_of(ch), body, length, socket_error, false);
}

int32_t qzZibHttpRecvReply(qzZibChannel* ch, void** body, int* socket_error) {
  if (ch == nullptr || body == nullptr) return 0;
  int local;
  int* err = socket_error ? socket_error : &local;
  *err = 0;
  *body = nullptr;
  HttpText head{};
  Look look;
  look.len = 0;
  // The status line is not examined: a reply of any status is read on.
  if (!read_line(ch, &look, &head, err, nullptr, nullptr)) {
    text_free(&head);
    qzZibLogPrint("[ZIB] reply recv (step1) error (0x%08x)\n%s:%d\n", *err, kSourceName, 477);
    return 0;
  }
  uint32_t length = 0;
  if (!read_header_block(ch, &look, &head, &length, err)) {
    text_free(&head);
    qzZibLogPrint("[ZIB] reply recv (step2) error (0x%08x)\n%s:%d\n", *err, kSourceName, 500);
    return 0;
  }
  if (length == 0) qzZibLogPrint("[ZIB] reply recv size == 0\n");
  void* buf = recv_body(ch, &look, length, err);
  if (buf == nullptr) {
    text_free(&head);
    qzZibLogPrint("[ZIB] reply recv (step3) error (0x%08x)\n%s:%d\n", *err, kSourceName, 540);
    return 0;
  }
  if (!trace_received(ch, head.data, head.len, buf, length)) return 0;
  text_free(&head);
  *body = buf;
  // Only the bytes already looked at: what else follows the reply is looked
  // at before the next request goes out (qzZibHttpLookBeforeRequest).
  if (take_line_ends(ch, &look, err, Ask::None) == Behind::Failed) {
    qzZibHeapFree(buf);
    *body = nullptr;
    qzZibLogPrint("[ZIB] reply recv (step4) error (0x%08x)\n%s:%d\n", *err, kSourceName, 585);
    return 0;
  }
  record_socket_error(ch, pl_socket_error());
  return static_cast<int32_t>(length);
}

int32_t qzZibHttpRecvStatus(qzZibChannel* ch, void** body, int* socket_error) {
  if (ch == nullptr || body == nullptr) return 0;
  int local = 0;
  int* err = socket_error ? socket_error : &local;
  *body = nullptr;
  HttpText raw{};
  StreamLine line{};
  Look look;
  look.len = 0;
  if (!read_line(ch, &look, &raw, err, stream_line_byte, &line)) {
    text_free(&raw);
    return 0;
  }
  int32_t result;
  if (line_is(line, "HTTP/1.1 200 OK")) {
    void* copy = nullptr;
    uint32_t copy_length = 0;
    result = qzZibHttpRecvBody(ch, &look, body, err, &raw, &copy, &copy_length);
    if (!trace_received(ch, raw.data, raw.len, copy, copy_length)) {
      *body = nullptr;
      return 0;
    }
    if (copy) qzZibHeapFree(copy);
  } else if (line_begins(line, "HTTP/1.1")) {
    if (!trace_received(ch, raw.data, raw.len, nullptr, 0)) return 0;
    result = -1;
  } else if (line_is(line, "Transfer-Encoding:chunked")) {
    if (!trace_received(ch, raw.data, raw.len, nullptr, 0)) return 0;
    result = 0;
  } else {
    result = recv_chunk(ch, &look, body, static_cast<uint32_t>(line.hex), err);
  }
  text_free(&raw);
  return result;
}

int32_t qzZibHttpRecvChunk(qzZibChannel* ch, void** body, uint32_t size, int* socket_error) {
  if (ch == nullptr || body == nullptr) return 0;
  int local = 0;
  Look look;
  look.len = 0;
  return recv_chunk(ch, &look, body, size, socket_error ? socket_error : &local);
}

qzZibIdleLook qzZibHttpLookBeforeRequest(qzZibChannel* ch, int* socket_error) {
  int local = 0;
  Look look;
  look.len = 0;
  switch (take_line_ends(ch, &look, socket_error ? socket_error : &local, Ask::Look)) {
    case Behind::Nothing: return QZ_ZIB_IDLE_CLEAN;
    case Behind::Failed: return QZ_ZIB_IDLE_FAILED;
    default: return QZ_ZIB_IDLE_OUT_OF_STEP;
  }
}
