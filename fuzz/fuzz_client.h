// Helpers of the client library's fuzz targets: a channel whose socket is
// one end of a socket pair that already holds the peer's bytes, and a check
// that an input leaves no heap block and no message mapping behind.
#pragma once
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "qzZibChannelTable.h"

// Message memory of a payload handed out, with the size it was asked for.
uint32_t fuzz_msg_size(const void* message);

// A channel of kind, its socket connected to a peer that has sent bytes and
// then shut its sending side down; what the channel sends is taken in and
// dropped. recv_timeout as the channel's receive time-out; trace
// gives it a trace callback that reads every byte it is handed.
class fuzz_channel {
 public:
  fuzz_channel(int32_t kind, const uint8_t* bytes, size_t n, uint32_t recv_timeout, bool trace);
  // The reader targets' input: flags (u8: bit 0 a trace callback, bit 1 a
  // receive time-out instead of blocking receives), then the peer's bytes.
  fuzz_channel(int32_t kind, fuzz_input& in);
  ~fuzz_channel();
  fuzz_channel(const fuzz_channel&) = delete;
  fuzz_channel& operator=(const fuzz_channel&) = delete;
  qzZibChannel* get() { return &ch_; }
  // Bytes the peer sent that nothing has read yet.
  size_t unread() const;

 private:
  void open(int32_t kind, const uint8_t* bytes, size_t n, uint32_t recv_timeout, bool trace);

  qzZibChannel ch_;
  int peer_;
};

// Around one input: the heap blocks and message mappings in use must be the
// same at its end as at its start.
class fuzz_leak_check {
 public:
  fuzz_leak_check();
  ~fuzz_leak_check();

 private:
  long heap_blocks_;
  long mappings_;
};

// Once per process: the library's heap, and no log.
void fuzz_client_init();
