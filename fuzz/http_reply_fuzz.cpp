// The command channel's reply reader and reply unwrapping on an arbitrary
// byte stream from the controller: status line, header block, Content-Length,
// body, line-end drain and the frame header, reply after reply until the
// stream gives no more.
//
// Input: flags (u8: bit 0 a trace callback, bit 1 a receive time-out instead
// of blocking receives), then the bytes the controller sends.
#include "fuzz_client.h"
#include "fuzz_support.h"
#include "qzZibDriverMsgMem.h"
#include "qzZibUmbirical.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_client_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input in(data, size);
  fuzz_leak_check leaks;
  fuzz_channel ch(QZ_ZIB_KIND_COMMAND, in);
  // Every reply read takes at least a status line and an empty line, so the
  // loop ends with the stream.
  for (;;) {
    void* payload = nullptr;
    uint32_t length = 0xA5A5A5A5u;
    int err = 0;
    int32_t r = qzZibUmbiricalRecvReply(ch.get(), &payload, &length, &err);
    if (r < 0) {
      FUZZ_CHECK(payload == nullptr && length == 0);
      break;
    }
    FUZZ_CHECK(static_cast<uint32_t>(r) == length);
    FUZZ_CHECK(payload != nullptr && fuzz_msg_size(payload) == length);
    qzZibMsgFree(payload);
  }
  return 0;
}
