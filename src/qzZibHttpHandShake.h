// The handshake of a fresh channel: the encode type and the protocol versions
// negotiated with the controller, the plug-ins selected by those versions,
// and their filing into the channel's conversion slots.
#pragma once
#include <cstdint>
#include <string>

struct qzZibChannel;

// Size of the encode-type request, which offers "application/binary".
constexpr uint32_t QZ_ZIB_ENCODE_REQUEST_SIZE = 28;

// The negotiation frames, in zero-filled blocks of the private heap that the
// caller frees; NULL when the block cannot be had. The version request
// carries the list text and 1 to 4 zero bytes, padded to a multiple of 4.
uint8_t* qzZibNegoEncodeTypeRequest(uint32_t* length);
uint8_t* qzZibNegoVersionRequest(const char* versions, uint32_t* length);
// The text of a negotiation answer: from offset 8 up to the first zero byte
// or the end of the body, whichever comes first.
std::string qzZibNegoAnswerText(const void* body, uint32_t length);

// One negotiation each: post the request, read the answer, take its text.
// False (logged) when the POST or the read fails or, for the versions, when
// no local plug-in gives a version.
bool qzZibGetServerEncodeType(qzZibChannel* ch, std::string* text);
bool qzZibGetServerQelmVersion(qzZibChannel* ch, std::string* text);

// The plug-ins of the own folder that fit one of the controller's versions,
// whatever slot they name; the array (private heap) belongs to the caller.
int32_t qzZibSelectPlugins(uint32_t flags, const char* versions, void*** candidates);
// The first candidate whose content type equals the encode type, or NULL.
void* qzZibFindEncoder(const char* encode_type, void* const* candidates, int32_t count);

// -1 when an argument is missing or a negotiation fails (outputs unchanged),
// 0 when no plug-in was selected, else the number of candidates. The
// candidate array is handed out also with 0; the caller frees it.
int32_t qzZIBhandShake(qzZibChannel* ch, void** encoder, void*** candidates, int32_t* count);

// The handshake, then each candidate in order filed into the slot it names
// when that slot (0 to 7) is still empty, and unloaded otherwise. The command
// channel variant returns -1 (handshake failed), 0 (nothing selected) or 1
// (filed); the status channel variant 1 (filed) or 0.
int32_t qzZibSyncHandShake(qzZibChannel* ch);
int32_t qzZibAsyncHandShake(qzZibChannel* ch);
