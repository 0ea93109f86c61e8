#include "qzZibUmbirical.h"

#include <cstring>

#include "qzZibChannelTable.h"
#include "qzZibDriverMsgMem.h"
#include "qzZibHttp.h"
#include "qzZibLibHeap.h"
#include "qzZibLibLog.h"
#include "qzZibLibMain.h"

static constexpr const char* kSourceName = "src\\qzZibUmbirical";

uint32_t qzZibGetBE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void qzZibPutBE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

int32_t qzZibUmbiricalKindCode(const qzZibChannel* ch) {
  switch (ch->kind) {
    case QZ_ZIB_KIND_STATUS: return QZ_ZIB_FRAME_STATUS;
    case QZ_ZIB_KIND_COMMAND: return QZ_ZIB_FRAME_COMMAND;
    default: return -1;
  }
}

uint32_t qzZibUmbiricalSend(qzZibChannel* ch, const void* message, uint32_t length, int* socket_error) {
  const uint32_t total = length + sizeof(qzZibFrameHeader);
  auto* frame = total < length ? nullptr : static_cast<uint8_t*>(qzZibHeapAlloc(total));
  if (frame == nullptr) {
    qzZibLogPrint("Memory Allocation failed.%s:%u\n", kSourceName, 54u);
    return 0;
  }
  auto* head = reinterpret_cast<qzZibFrameHeader*>(frame);
  head->kind = static_cast<uint8_t>(qzZibUmbiricalKindCode(ch));
  head->type = QZ_ZIB_BLOCK_PAYLOAD;
  head->version = QZ_ZIB_FRAME_VERSION;
  qzZibPutBE32(head->length, length);
  if (length) memcpy(frame + sizeof(qzZibFrameHeader), message, length);
  const uint32_t sent = qzZibTransportSend(ch, frame, total, socket_error);
  // Back from a trace callback in a forked child: nothing is freed.
  if (qzZibThreadEndsInChild()) return 0;
  qzZibHeapFree(frame);
  return sent;
}

void qzZibInPlaceFree(qzZibInPlace* in) {
  if (in->body) qzZibHeapFree(in->body);
  *in = qzZibInPlace{};
}

namespace {

// A payload copied into message memory, or NULL after the log line.
void* payload_message(const qzZibInPlace* in, unsigned line) {
  void* out = qzZibMsgAlloc(in->length);
  if (out == nullptr) {
    qzZibLogPrint("Memory Allocation failed.%s:%u\n", kSourceName, line);
    return nullptr;
  }
  if (in->length) memcpy(out, in->payload, in->length);
  return out;
}

}  // namespace

int32_t qzZibUmbiricalRecvReplyInPlace(qzZibChannel* ch, qzZibInPlace* reply, int* socket_error) {
  *reply = qzZibInPlace{};
  void* body = nullptr;
  const int32_t got = qzZibTransportRecv(ch, &body, socket_error);
  const auto* bytes = static_cast<const uint8_t*>(body);
  // A body too short for its header or for the payload its length word
  // announces is no reply: nothing of it is handed out.
  const uint32_t size = got > 0 ? static_cast<uint32_t>(got) : 0;
  const uint32_t announced = size >= sizeof(qzZibFrameHeader) ? qzZibGetBE32(bytes + 4) : 0;
  reply->body = body;
  if (body == nullptr || size < sizeof(qzZibFrameHeader) || announced > size - sizeof(qzZibFrameHeader)) {
    qzZibInPlaceFree(reply);
    return -1;
  }
  reply->payload = bytes + sizeof(qzZibFrameHeader);
  reply->length = announced;
  return static_cast<int32_t>(announced);
}

void* qzZibUmbiricalReplyMessage(const qzZibInPlace* reply) { return payload_message(reply, 84u); }

int32_t qzZibUmbiricalRecvReply(qzZibChannel* ch, void** payload, uint32_t* length, int* socket_error) {
  if (payload == nullptr) return -1;
  qzZibInPlace reply;
  const int32_t got = qzZibUmbiricalRecvReplyInPlace(ch, &reply, socket_error);
  *payload = got < 0 ? nullptr : qzZibUmbiricalReplyMessage(&reply);
  if (length) *length = reply.length;
  qzZibInPlaceFree(&reply);
  return got;
}

int32_t qzZibUmbiricalRecvStatusInPlace(qzZibChannel* ch, qzZibInPlace* status, int* socket_error,
                                        uint32_t* sequence) {
  *status = qzZibInPlace{};
  void* body = nullptr;
  const int32_t got = qzZibTransportRecv(ch, &body, socket_error);
  status->body = body;
  if (got == 0 || got == -1 || body == nullptr) {
    qzZibInPlaceFree(status);
    return 0;
  }
  const auto* bytes = static_cast<const uint8_t*>(body);
  const uint32_t size = static_cast<uint32_t>(got);
  if (size < sizeof(qzZibFrameHeader)) return 1;
  uint8_t type = bytes[2];
  uint32_t pos = sizeof(qzZibFrameHeader);
  // Every block is checked against what remains before it is read.
  while (pos < size) {
    const uint32_t remaining = size - pos;
    if (type == QZ_ZIB_BLOCK_PAYLOAD || type == QZ_ZIB_BLOCK_PAYLOAD_OLD) {
      status->payload = bytes + pos;
      status->length = remaining;
      break;
    }
    if ((type != QZ_ZIB_BLOCK_SKIPPED && type != QZ_ZIB_BLOCK_SEQUENCE) || remaining < 8) break;
    const uint32_t word0 = qzZibGetBE32(bytes + pos);
    uint32_t block = 8;
    if (type == QZ_ZIB_BLOCK_SKIPPED) {
      block += 4 * ((word0 >> 8) & 0xFF);
      if (block > remaining) break;
    } else if (sequence) {
      *sequence = qzZibGetBE32(bytes + pos + 4);
    }
    type = static_cast<uint8_t>(word0 & 0xFF);
    pos += block;
  }
  return 1;
}

void* qzZibUmbiricalStatusMessage(const qzZibInPlace* status) { return payload_message(status, 145u); }

int32_t qzZibUmbiricalRecvStatus(qzZibChannel* ch, void** payload, uint32_t* length, int* socket_error,
                                 uint32_t* sequence) {
  if (payload == nullptr) return 0;
  *payload = nullptr;
  qzZibInPlace status;
  const int32_t got = qzZibUmbiricalRecvStatusInPlace(ch, &status, socket_error, sequence);
  if (status.payload) {
    *payload = qzZibUmbiricalStatusMessage(&status);
    if (*payload && length) *length = status.length;
  }
  qzZibInPlaceFree(&status);
  return got;
}
