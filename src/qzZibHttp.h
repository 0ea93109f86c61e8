// HTTP transport: the POSTs that carry frames to the controller, the reader
// of command replies and the reader of the status stream, picked by channel
// kind through the transport table.
//
// Senders take (channel, body, length, socket-error output) and return the
// bytes sent (request header and body) or 0. Receivers take (channel, body
// output, socket-error output) and return a length, 0 for failure, or (status
// stream only) -1; a body handed out is a block of the private heap that the
// caller frees with qzZibHeapFree (it never reaches the application). The
// caller holds the channel's I/O mutex throughout.
//
// Heads and line ends are read by looking at the waiting bytes and taking
// exactly those that belong to the line or header block, so the socket is
// left just behind them and nothing is kept between calls.
#pragma once
#include <cstdint>

struct qzZibChannel;

// A Content-Length or chunk size above this is a failed read: no message of
// the controller comes near it, and the peer must not make the library
// allocate what it likes.
constexpr uint32_t QZ_ZIB_HTTP_BODY_MAX = 16u * 1024u * 1024u;

typedef uint32_t (*qzZibTransportSendFn)(qzZibChannel* ch, const void* body, uint32_t length, int* socket_error);
typedef int32_t (*qzZibTransportRecvFn)(qzZibChannel* ch, void** body, int* socket_error);

struct qzZibTransportRow {
  uint32_t kind;  // 0 ends the table
  qzZibTransportSendFn send;
  qzZibTransportRecvFn recv;
};
extern const qzZibTransportRow qzZibTransportTable[3];

// The row of the channel's kind; NULL for another kind (nothing is sent or
// received for it).
const qzZibTransportRow* qzZibTransportFind(const qzZibChannel* ch);
uint32_t qzZibTransportSend(qzZibChannel* ch, const void* body, uint32_t length, int* socket_error);
int32_t qzZibTransportRecv(qzZibChannel* ch, void** body, int* socket_error);

uint32_t qzZibHttpPostCommand(qzZibChannel* ch, const void* body, uint32_t length, int* socket_error);
uint32_t qzZibHttpPostStatus(qzZibChannel* ch, const void* body, uint32_t length, int* socket_error);
// The POST of a negotiation frame, for either kind of channel.
uint32_t qzZibHttpPostNego(qzZibChannel* ch, const void* body, uint32_t length, int* socket_error);

// One reply of a command channel: its body by Content-Length, and the CR and
// LF bytes behind it among those its looks saw; other bytes are left.
int32_t qzZibHttpRecvReply(qzZibChannel* ch, void** body, int* socket_error);
// What a look before a request finds on a command channel's socket.
enum qzZibIdleLook {
  QZ_ZIB_IDLE_CLEAN,        // nothing waits but CR and LF bytes, now taken
  QZ_ZIB_IDLE_OUT_OF_STEP,  // other bytes wait, or the peer closed
  QZ_ZIB_IDLE_FAILED,       // a look or take failed (socket error set)
};
// Looks, without waiting, at what waits on a command channel's socket before
// a request goes out. No reply is owed then: CR and LF bytes are what may
// trail a reply and are taken; anything else answers no request to come.
qzZibIdleLook qzZibHttpLookBeforeRequest(qzZibChannel* ch, int* socket_error);
// One piece of a status stream: a response head with its body, or a chunk.
// 0 on failure or a stream end, -1 for a status line other than 200.
int32_t qzZibHttpRecvStatus(qzZibChannel* ch, void** body, int* socket_error);
// The chunk of size bytes that follows a chunk-size line, and its line end.
int32_t qzZibHttpRecvChunk(qzZibChannel* ch, void** body, uint32_t size, int* socket_error);
