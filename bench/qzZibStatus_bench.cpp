// Status delivery on one status channel in callback mode with ZIB_STSWAIT=0:
// messages per second from the first stream byte the peer writes to the last
// callback, beside a plain reader of the same chunked stream from the same
// peer (large receives, chunks parsed in place). Prints both rates and the
// library's share of the plain reader's.
//
// Usage: qzZibStatus_bench [messages (default 100000)] [library|plain|per-message]
// The second argument runs one side only, for bench/count_syscalls.sh.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "bench_peer.h"
#include "qzZibClientApi.h"

namespace {

using namespace bench;
using clock_type = std::chrono::steady_clock;

constexpr uint32_t kPayload = 64;

std::string be32(uint32_t v) {
  const uint32_t n = htonl(v);
  return std::string(reinterpret_cast<const char*>(&n), 4);
}

// messages chunks, each a status frame with a sequence block (numbers from
// 1) and a payload of kPayload bytes.
std::string status_stream(uint32_t messages) {
  std::string stream;
  for (uint32_t i = 1; i <= messages; ++i) {
    const std::string body = frame(8, 0x3D, kPayload, be32(0xFE) + be32(i) + std::string(kPayload, '\x42'));
    char size[16];
    snprintf(size, sizeof size, "%zx\r\n", body.size());
    stream += size + body + "\r\n";
  }
  return stream;
}

struct Peer {
  int listener;
  const std::string* stream;
  clock_type::time_point started;  // the first stream byte is written
};

// Answers the negotiations; the next request (the registration) gets the
// head of the long-lived reply and the whole stream behind it. The
// connection stays open until the client closes it.
void serve(Peer* p) {
  announce_peer_thread();
  int fd = accept(p->listener, nullptr, nullptr);
  RequestReader reader{fd, {}};
  std::string body;
  while (reader.next(&body)) {
    std::string answer;
    if (negotiation_answer(body, &answer)) {
      if (!write_all(fd, answer.data(), answer.size())) break;
      continue;
    }
    static const char kHead[] = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    if (!write_all(fd, kHead, sizeof kHead - 1)) break;
    p->started = clock_type::now();
    write_all(fd, p->stream->data(), p->stream->size());
  }
  close(fd);
}

std::atomic<uint32_t> g_delivered;
std::atomic<int64_t> g_last_ns;
void* (*g_dealloc)(void*);

void on_status(void* message) {
  if (message) g_dealloc(message);
  g_last_ns = clock_type::now().time_since_epoch().count();
  ++g_delivered;
}

double seconds_since(clock_type::time_point start, int64_t end_ns) {
  return std::chrono::duration<double>(clock_type::time_point(clock_type::duration(end_ns)) - start).count();
}

// Messages per second through the library.
double library_rate(const std::string& stream, uint32_t messages) {
  setenv("ZIB_LOG", "FALSE", 1);
  setenv("ZIB_STSWAIT", "0", 1);
  Library lib(QZ_BENCH_CLIENT_LIB, QZ_BENCH_PLUGIN_LIB);
  auto open = lib.get<void* (*)(qzZibOpenParamEx*)>("qzZIBopenStsChannelEx");
  auto close_channel = lib.get<uint32_t (*)(void*)>("qzZIBcloseChannel");
  g_dealloc = lib.get<void* (*)(void*)>("qzZIBdeallocQelmMsg");

  uint16_t port;
  Peer p{listen_local(&port), &stream, {}};
  std::thread peer(serve, &p);
  qzZibOpenParamEx param{};
  param.size = 44;
  param.host = "127.0.0.1";
  param.port = port;
  param.callback = reinterpret_cast<qzZibCallback>(on_status);
  param.callback_mode = 1;
  param.recv_timeout = 0xFFFFFFFFu;
  void* ch = open(&param);
  if (ch == reinterpret_cast<void*>(-1)) {
    fprintf(stderr, "open failed\n");
    exit(1);
  }
  const auto bound = clock_type::now() + std::chrono::seconds(120);
  while (g_delivered < messages && clock_type::now() < bound) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const uint32_t got = g_delivered;
  const double rate = got / seconds_since(p.started, g_last_ns);
  announce_items("library", got);
  close_channel(ch);
  peer.join();
  close(p.listener);
  if (got < messages) fprintf(stderr, "only %u of %u messages arrived\n", got, messages);
  return rate;
}

// The plain reader's end of the peer: connected, registered, the response
// head skipped (it arrives alone, before the stream).
struct PlainEnd {
  Peer p;
  std::thread peer;
  int fd;
  explicit PlainEnd(const std::string& stream) {
    uint16_t port;
    p = Peer{listen_local(&port), &stream, {}};
    peer = std::thread(serve, &p);
    fd = connect_local(port);
    static const char kRegistration[] = "POST /zib/status HTTP/1.1\r\nContent-Length: 8\r\n\r\n\0\x08\x66\x01\0\0\0\0";
    write_all(fd, kRegistration, sizeof kRegistration - 1);
    static const char kHead[] = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    char head[sizeof kHead - 1];
    read_all(fd, head, sizeof head);
  }
  ~PlainEnd() {
    close(fd);
    peer.join();
    close(p.listener);
  }
  PlainEnd(const PlainEnd&) = delete;
  PlainEnd& operator=(const PlainEnd&) = delete;
  double rate(uint32_t got, int64_t last_ns, const char* side) const {
    announce_items(side, got);
    return got / seconds_since(p.started, last_ns);
  }
};

// Messages per second through a plain reader that takes the stream in
// receives of 64 KiB and finds chunk-size lines and chunks in its buffer.
double plain_rate(const std::string& stream, uint32_t messages) {
  PlainEnd end(stream);
  std::vector<char> buf(1 << 16);
  size_t have = 0;
  uint32_t got = 0;
  int64_t last_ns = 0;
  while (got < messages) {
    ssize_t r = recv(end.fd, buf.data() + have, buf.size() - have, 0);
    if (r <= 0) break;
    have += static_cast<size_t>(r);
    size_t at = 0;
    for (;;) {
      const char* line_end = static_cast<const char*>(memmem(buf.data() + at, have - at, "\r\n", 2));
      if (line_end == nullptr) break;
      const size_t line = static_cast<size_t>(line_end - (buf.data() + at));
      const size_t size = strtoul(buf.data() + at, nullptr, 16);
      if (have - at < line + 2 + size + 2) break;
      at += line + 2 + size + 2;
      ++got;
    }
    last_ns = clock_type::now().time_since_epoch().count();
    memmove(buf.data(), buf.data() + at, have - at);
    have -= at;
  }
  return end.rate(got, last_ns, "plain");
}

// Messages per second through a plain reader that takes each chunk with one
// receive: the chunks of this stream are all of one length.
double plain_per_message_rate(const std::string& stream, uint32_t messages) {
  PlainEnd end(stream);
  const size_t piece = stream.size() / messages;
  std::vector<char> buf(piece);
  uint32_t got = 0;
  while (got < messages && recv(end.fd, buf.data(), piece, MSG_WAITALL) == static_cast<ssize_t>(piece) &&
         strtoul(buf.data(), nullptr, 16) == kFrameHeader + 8 + kPayload)
    ++got;
  return end.rate(got, clock_type::now().time_since_epoch().count(), "per-message");
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t messages = argc > 1 ? static_cast<uint32_t>(atol(argv[1])) : 100000;
  const std::string only = argc > 2 ? argv[2] : "";
  const std::string stream = status_stream(messages);
  printf("%u status messages of %u bytes on one channel, callback mode, ZIB_STSWAIT=0\n", messages, kPayload);
  double lib = 0, plain = 0, per_message = 0;
  if (only.empty() || only == "library") printf("library callbacks                   %12.0f messages/s\n", lib = library_rate(stream, messages));
  if (only.empty() || only == "plain")
    printf("plain reader, 64 KiB receives       %12.0f messages/s\n", plain = plain_rate(stream, messages));
  if (only.empty() || only == "per-message")
    printf("plain reader, a receive per message %12.0f messages/s\n",
           per_message = plain_per_message_rate(stream, messages));
  if (only.empty()) printf("library / plain: 1/%.1f and 1/%.1f\n", plain / lib, per_message / lib);
  return 0;
}
