// The controller's side of a status channel, for the scripted peer: the
// answers to the two negotiations and to the registration on one connection,
// then a chunked stream of framed status messages.
//
//   qztest::PeerScript s;
//   qztest::status_start(s)                          // negotiations, stream head
//     .send(qztest::chunk(qztest::status_body("A", 1)))
//     .send(qztest::kStreamEnd);                     // the zero chunk
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "qz_fake_peer.h"

namespace qztest {

// "HTTP/1.1 200 OK" with a Content-Length body.
std::string http_ok(const std::string& body);
// A negotiation answer body: a frame header and the text with its NUL.
std::string nego_answer(const std::string& text);
// The head of the long-lived status reply that answers the registration.
extern const char kStreamHead[];
// The chunk of size 0 that ends the stream.
extern const char kStreamEnd[];

// A status body: the frame header, then an optional skipped block of
// skipped_words words, an optional sequence block, and the payload block
// when payload is given.
std::string status_body(std::optional<std::string> payload, std::optional<uint32_t> sequence = {},
                        int skipped_words = -1);
// One piece of a chunked stream: the size line, the bytes and CR LF.
std::string chunk(const std::string& bytes);

// Appends to s: the encode-type answer, the version answer (versions, "*"
// for any plug-in) and the stream head, each after its request arrived.
PeerScript& status_start(PeerScript& s, const std::string& versions = "*");

// The body of the index-th HTTP request in bytes (from 0), or "" when there
// is no such request.
std::string request_body(const std::string& bytes, size_t index);

}  // namespace qztest
