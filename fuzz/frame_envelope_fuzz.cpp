// The frame envelope on arbitrary bodies that arrive in well-formed HTTP:
// the reply unwrapping of a command channel (its length word) and the block
// walk of a status body (payload, skipped and sequence blocks).
//
// Input: flags (u8: bit 0 a status body instead of a reply), then the body.
#include <cstdio>
#include <string>

#include "fuzz_client.h"
#include "fuzz_support.h"
#include "qzZibDriverMsgMem.h"
#include "qzZibHttp.h"
#include "qzZibUmbirical.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_client_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input in(data, size);
  bool status = in.u8() & 1;
  const uint8_t* body;
  size_t n = in.rest(&body);
  if (n == 0) return -1;  // no body is the transport's case, not the envelope's
  char head[64];
  int h = status ? snprintf(head, sizeof head, "%zx\r\n", n)
                 : snprintf(head, sizeof head, "HTTP/1.1 200 OK\r\nContent-Length: %zu\r\n\r\n", n);
  std::string stream(head, static_cast<size_t>(h));
  stream.append(reinterpret_cast<const char*>(body), n);
  stream += "\r\n";
  const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());

  fuzz_leak_check leaks;
  fuzz_channel ch(status ? QZ_ZIB_KIND_STATUS : QZ_ZIB_KIND_COMMAND, bytes, stream.size(), QZ_ZIB_NO_TIMEOUT,
                  false);
  void* payload = nullptr;
  uint32_t length = 0;
  int err = 0;
  if (status) {
    uint32_t sequence = 0;
    FUZZ_CHECK(qzZibUmbiricalRecvStatus(ch.get(), &payload, &length, &err, &sequence) == 1);
    // A payload is always the rest of the body.
    if (payload) FUZZ_CHECK(length <= n - 8 && memcmp(payload, body + n - length, length) == 0);
  } else {
    int32_t r = qzZibUmbiricalRecvReply(ch.get(), &payload, &length, &err);
    uint32_t announced = n >= 8 ? (uint32_t(body[4]) << 24 | uint32_t(body[5]) << 16 | uint32_t(body[6]) << 8 | body[7]) : 0;
    if (n < 8 || announced > n - 8) {
      FUZZ_CHECK(r == -1 && payload == nullptr);
    } else {
      FUZZ_CHECK(r == static_cast<int32_t>(announced) && length == announced);
      FUZZ_CHECK(payload && memcmp(payload, body + 8, length) == 0);
    }
  }
  if (!status) {
    // Behind a reply the reader leaves at most the line ends it has not
    // looked at; the look before the next request takes them and then meets
    // the end of the stream, since the peer sends no more.
    FUZZ_CHECK(ch.unread() <= 2);
    FUZZ_CHECK(qzZibHttpLookBeforeRequest(ch.get(), &err) == QZ_ZIB_IDLE_OUT_OF_STEP);
  }
  FUZZ_CHECK(ch.unread() == 0);
  if (payload) FUZZ_CHECK(fuzz_msg_size(payload) == length);
  qzZibMsgFree(payload);
  return 0;
}
