// The status channel's stream reader and the status block walk on an
// arbitrary byte stream from the controller: status lines, response heads
// with their bodies, chunk-size lines, chunks and their line ends, frame
// blocks and sequence numbers, one network event after another while the
// stream holds bytes.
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
  fuzz_channel ch(QZ_ZIB_KIND_STATUS, in);
  // Each event reads at least one byte while any are left.
  while (ch.unread() > 0) {
    void* payload = reinterpret_cast<void*>(1);
    uint32_t length = 0xA5A5A5A5u;
    uint32_t sequence = 0;
    int err = 0;
    int32_t r = qzZibUmbiricalRecvStatus(ch.get(), &payload, &length, &err, &sequence);
    FUZZ_CHECK(r == 0 || r == 1);
    if (payload == nullptr) {
      FUZZ_CHECK(length == 0xA5A5A5A5u);
      continue;
    }
    FUZZ_CHECK(r == 1 && fuzz_msg_size(payload) == length);
    qzZibMsgFree(payload);
  }
  return 0;
}
