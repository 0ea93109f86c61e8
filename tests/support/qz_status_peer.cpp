#include "qz_status_peer.h"

#include <cstdio>
#include <cstdlib>

namespace qztest {

namespace {

std::string be32(uint32_t v) {
  const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                     static_cast<char>(v)};
  return std::string(b, 4);
}

constexpr uint8_t kSkipped = 0x3C;
constexpr uint8_t kSequence = 0x3D;
constexpr uint8_t kPayload = 0xFE;
constexpr uint8_t kNone = 0x64;  // a block type that ends the walk: nothing follows

}  // namespace

const char kStreamHead[] = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
const char kStreamEnd[] = "0\r\n\r\n";

std::string http_ok(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string nego_answer(const std::string& text) {
  std::string s = be32(0x00026401) + be32(static_cast<uint32_t>(text.size() + 1)) + text;
  s.push_back('\0');
  return s;
}

std::string status_body(std::optional<std::string> payload, std::optional<uint32_t> sequence, int skipped_words) {
  const uint8_t after_sequence = payload ? kPayload : kNone;
  const uint8_t after_skipped = sequence ? kSequence : after_sequence;
  const uint8_t first = skipped_words >= 0 ? kSkipped : after_skipped;
  std::string s = be32(0x00080001u | uint32_t(first) << 8) + be32(payload ? uint32_t(payload->size()) : 0);
  if (skipped_words >= 0) {
    s += be32(uint32_t(skipped_words) << 8 | after_skipped) + be32(0xDEADBEEF);
    for (int i = 0; i < skipped_words; ++i) s += be32(0xEEEEEEEE);
  }
  if (sequence) s += be32(after_sequence) + be32(*sequence);
  if (payload) s += *payload;
  return s;
}

std::string chunk(const std::string& bytes) {
  char size[16];
  snprintf(size, sizeof size, "%zx\r\n", bytes.size());
  return size + bytes + "\r\n";
}

PeerScript& status_start(PeerScript& s, const std::string& versions) {
  return s.await_request()
      .send(http_ok(nego_answer("application/binary")))
      .await_request()
      .send(http_ok(nego_answer(versions)))
      .await_request()
      .send(kStreamHead);
}

std::string request_body(const std::string& bytes, size_t index) {
  size_t pos = 0;
  for (size_t i = 0;; ++i) {
    const size_t end = bytes.find("\r\n\r\n", pos);
    if (end == std::string::npos) return "";
    size_t length = 0;
    const size_t cl = bytes.find("Content-Length: ", pos);
    if (cl != std::string::npos && cl < end) length = strtoul(bytes.c_str() + cl + 16, nullptr, 10);
    if (end + 4 + length > bytes.size()) return "";
    if (i == index) return bytes.substr(end + 4, length);
    pos = end + 4 + length;
  }
}

}  // namespace qztest
