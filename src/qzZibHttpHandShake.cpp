#include "qzZibHttpHandShake.h"

#include <cstring>
#include <new>

#include "qzZibChannelTable.h"
#include "qzZibDriverMsgMem.h"
#include "qzZibHttp.h"
#include "qzZibLibHeap.h"
#include "qzZibLibLog.h"
#include "qzZibLibPlugin.h"
#include "qzZibUmbirical.h"

namespace {

constexpr uint32_t FRAME_HEADER_SIZE = sizeof(qzZibFrameHeader);
constexpr uint32_t ENCODE_TEXT_SIZE = QZ_ZIB_ENCODE_REQUEST_SIZE - FRAME_HEADER_SIZE;
static_assert(ENCODE_TEXT_SIZE == 20, "the encode-type text field is 20 bytes");

// A zero-filled frame of a negotiation kind with a text field of text_size
// bytes, its header filled in.
uint8_t* nego_frame(uint8_t kind, uint32_t text_size, uint32_t* length) {
  auto* frame = static_cast<uint8_t*>(qzZibHeapAlloc(FRAME_HEADER_SIZE + text_size));
  if (!frame) return nullptr;
  auto* h = reinterpret_cast<qzZibFrameHeader*>(frame);
  h->kind = kind;
  h->type = QZ_ZIB_BLOCK_NEGOTIATION;
  h->version = QZ_ZIB_FRAME_VERSION;
  qzZibPutBE32(h->length, text_size);
  *length = FRAME_HEADER_SIZE + text_size;
  return frame;
}

// Posts a negotiation request and frees it. The POST's result, 0 on failure.
uint32_t post_request(qzZibChannel* ch, uint8_t* request, uint32_t length) {
  if (!request) return 0;
  int err = 0;
  const uint32_t sent = qzZibHttpPostNego(ch, request, length, &err);
  qzZibHeapFree(request);
  return sent;
}

// Reads the answer and takes its text; false when no body came.
bool read_answer(qzZibChannel* ch, std::string* text, int32_t* result, int* err) {
  void* body = nullptr;
  *err = 0;
  *result = qzZibTransportRecv(ch, &body, err);
  if (*result == 0 || *result == -1 || !body) {
    if (body) qzZibHeapFree(body);
    return false;
  }
  *text = qzZibNegoAnswerText(body, static_cast<uint32_t>(*result));
  qzZibHeapFree(body);
  return true;
}

// Runs the handshake and files its candidates; the handshake's result.
int32_t handshake_and_file(qzZibChannel* ch) {
  void* encoder = nullptr;
  void** candidates = nullptr;
  int32_t count = 0;
  int32_t r;
  // The opens that run this are exports: no exception may leave it.
  try {
    r = qzZIBhandShake(ch, &encoder, &candidates, &count);
  } catch (const std::bad_alloc&) {
    qzZibLogPrint("Memory Allocation failed.%s:%u\n", "src\\qzZibHttpHandShake", __LINE__);
    r = -1;
  }
  if (r <= 0) {
    if (candidates) qzZibHeapFree(candidates);
    return r;
  }
  for (int32_t i = 0; i < count; ++i) {
    uint32_t slot = 0;
    if (qzZibPluginGetSlot(candidates[i], &slot) != UIU_OK || slot >= QZ_ZIB_PLUGIN_SLOTS || ch->plugin[slot])
      qzZibPluginRelease(candidates[i]);
    else
      ch->plugin[slot] = candidates[i];
  }
  qzZibHeapFree(candidates);
  return r;
}

}  // namespace

uint8_t* qzZibNegoEncodeTypeRequest(uint32_t* length) {
  uint8_t* frame = nego_frame(QZ_ZIB_FRAME_ENCODE_NEGO, ENCODE_TEXT_SIZE, length);
  if (frame) memcpy(frame + FRAME_HEADER_SIZE, QZ_ZIB_DEFAULT_CONTENT_TYPE, strlen(QZ_ZIB_DEFAULT_CONTENT_TYPE));
  return frame;
}

uint8_t* qzZibNegoVersionRequest(const char* versions, uint32_t* length) {
  const size_t text_len = strlen(versions);
  if (text_len > QZ_ZIB_HTTP_BODY_MAX) return nullptr;
  // The smallest multiple of 4 above the text length: 1 to 4 zero bytes follow.
  const uint32_t text_size = (static_cast<uint32_t>(text_len) + 4) & ~3u;
  uint8_t* frame = nego_frame(QZ_ZIB_FRAME_VERSION_NEGO, text_size, length);
  if (frame) memcpy(frame + FRAME_HEADER_SIZE, versions, text_len);
  return frame;
}

std::string qzZibNegoAnswerText(const void* body, uint32_t length) {
  if (!body || length <= FRAME_HEADER_SIZE) return std::string();
  const char* text = static_cast<const char*>(body) + FRAME_HEADER_SIZE;
  const size_t room = length - FRAME_HEADER_SIZE;
  const void* zero = memchr(text, '\0', room);
  return std::string(text, zero ? static_cast<const char*>(zero) - text : room);
}

bool qzZibGetServerEncodeType(qzZibChannel* ch, std::string* text) {
  uint32_t length = 0;
  uint8_t* request = qzZibNegoEncodeTypeRequest(&length);
  const uint32_t sent = post_request(ch, request, length);
  if (sent == 0) {
    qzZibLogPrint("ERROR: qzZibGetServerEncodeType failed to send nego message (%u)\n", sent);
    return false;
  }
  int32_t result = 0;
  int err = 0;
  if (!read_answer(ch, text, &result, &err)) {
    qzZibLogPrint("ERROR: qzZibGetServerEncodeType failed to receive answer (%u, %u)\n",
                  static_cast<unsigned>(result), static_cast<unsigned>(err));
    return false;
  }
  return true;
}

bool qzZibGetServerQelmVersion(qzZibChannel* ch, std::string* text) {
  std::string local;
  if (!qzZIBgetAllQelmVersion(&local)) {
    qzZibLogPrint("ERROR: qzZibGetServerQelmVersion failed to get all QELM version\n");
    return false;
  }
  uint32_t length = 0;
  uint8_t* request = qzZibNegoVersionRequest(local.c_str(), &length);
  if (post_request(ch, request, length) == 0) {
    qzZibLogPrint("ERROR: qzZibGetServerQelmVersion failed to send nego message\n");
    return false;
  }
  int32_t result = 0;
  int err = 0;
  if (!read_answer(ch, text, &result, &err)) {
    qzZibLogPrint("ERROR: qzZibGetServerQelmVersion failed to receive answer\n");
    return false;
  }
  return true;
}

int32_t qzZibSelectPlugins(uint32_t flags, const char* versions, void*** candidates) {
  return qzZibSelectPluginsByVersion(flags, QZ_ZIB_ANY_SLOT, versions, candidates);
}

void* qzZibFindEncoder(const char* encode_type, void* const* candidates, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const char* type = nullptr;
    if (qzZibPluginGetContentType(candidates[i], &type) == UIU_OK && type && strcmp(type, encode_type) == 0)
      return candidates[i];
  }
  return nullptr;
}

int32_t qzZIBhandShake(qzZibChannel* ch, void** encoder, void*** candidates, int32_t* count) {
  if (!ch || !encoder || !candidates || !count) {
    qzZibLogPrint("ERROR: qzZIBhandShake called with invalid parameters (%p, %p, %p, %p)\n",
                  static_cast<void*>(ch), static_cast<void*>(encoder), static_cast<void*>(candidates),
                  static_cast<void*>(count));
    return -1;
  }
  std::string encode_type;
  if (!qzZibGetServerEncodeType(ch, &encode_type)) {
    qzZibLogPrint("ERROR: qzZIBhandShake failed to get server encode type\n");
    return -1;
  }
  std::string versions;
  if (!qzZibGetServerQelmVersion(ch, &versions)) {
    qzZibLogPrint("ERROR: qzZIBhandShake failed to get server QELM version\n");
    return -1;
  }
  void** selected = nullptr;
  const int32_t n = qzZibSelectPlugins(ch->flags, versions.c_str(), &selected);
  *count = n;
  *candidates = selected;
  *encoder = qzZibFindEncoder(encode_type.c_str(), selected, n);
  if (n == 0) {
    qzZibLogPrint("ERROR: qzZIBhandShake failed to negotiate encoding\n");
    return 0;
  }
  return n;
}

int32_t qzZibSyncHandShake(qzZibChannel* ch) {
  const int32_t r = handshake_and_file(ch);
  return r > 0 ? 1 : r;
}

int32_t qzZibAsyncHandShake(qzZibChannel* ch) { return handshake_and_file(ch) > 0 ? 1 : 0; }
