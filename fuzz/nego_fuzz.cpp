// The handshake on arbitrary negotiation answers: the encode-type answer and
// the version answer, each an HTTP reply (a command channel's) or response
// (a status channel's) whose body text decides which plug-ins are selected
// and filed into the channel's slots. The plug-in folder is this target's
// own, which holds an ulk.so.
//
// Input: flags (u8: bit 0 a status channel), then the bytes the controller
// sends in answer to the two requests.
#include "fuzz_client.h"
#include "fuzz_support.h"
#include "qzZibHttpHandShake.h"
#include "qzZibLibMain.h"
#include "qzZibLibPlugin.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_client_init();
  // The library's own folder is the one of the module that holds this code.
  qzZibSetModuleHandle(reinterpret_cast<void*>(&LLVMFuzzerInitialize));
  // One handshake first: the loader keeps records of its own from the first
  // load and call of a plug-in, which are not the handshake's.
  static const char kWarmUp[] =
      "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n\0\4\x64\1\0\0\0\1x"
      "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n\0\2\x64\1\0\0\0\1*";
  fuzz_channel ch(QZ_ZIB_KIND_COMMAND, reinterpret_cast<const uint8_t*>(kWarmUp), sizeof kWarmUp - 1,
                  QZ_ZIB_NO_TIMEOUT, false);
  if (qzZibSyncHandShake(ch.get()) != 1) abort();
  for (void*& module : ch.get()->plugin) {
    qzZibPluginRelease(module);
    module = nullptr;
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input in(data, size);
  bool status = in.u8() & 1;
  const uint8_t* stream;
  size_t n = in.rest(&stream);
  fuzz_leak_check leaks;
  fuzz_channel ch(status ? QZ_ZIB_KIND_STATUS : QZ_ZIB_KIND_COMMAND, stream, n, QZ_ZIB_NO_TIMEOUT, false);
  qzZibChannel* c = ch.get();
  int32_t r = status ? qzZibAsyncHandShake(c) : qzZibSyncHandShake(c);
  FUZZ_CHECK(status ? (r == 0 || r == 1) : (r >= -1 && r <= 1));
  for (void*& module : c->plugin) {
    if (r <= 0) FUZZ_CHECK(module == nullptr);
    qzZibPluginRelease(module);
    module = nullptr;
  }
  return 0;
}
