// The frame envelope: the 8-byte header in front of every HTTP body
// exchanged with the controller, the data frame of a command, and the
// unwrapping of replies and status bodies. The message inside travels as
// the plug-ins left it; the envelope never examines it.
#pragma once
#include <cstdint>

struct qzZibChannel;

// Wire format; the length word is big-endian.
struct qzZibFrameHeader {
  uint8_t reserved;  // 0
  uint8_t kind;      // qzZibFrameKind
  uint8_t type;      // qzZibBlockType of the first block
  uint8_t version;   // 1
  uint8_t length[4];
};
static_assert(sizeof(qzZibFrameHeader) == 8, "qzZibFrameHeader is 8 bytes");

enum qzZibFrameKind : uint8_t {
  QZ_ZIB_FRAME_VERSION_NEGO = 2,
  QZ_ZIB_FRAME_ENCODE_NEGO = 4,
  QZ_ZIB_FRAME_COMMAND = 6,
  QZ_ZIB_FRAME_STATUS = 8,  // status data and registration
};

enum qzZibBlockType : uint8_t {
  QZ_ZIB_BLOCK_PAYLOAD_OLD = 0x00,  // read as a payload too
  QZ_ZIB_BLOCK_NEGOTIATION = 0x64,
  QZ_ZIB_BLOCK_REGISTRATION = 0x66,
  QZ_ZIB_BLOCK_SKIPPED = 0x3C,
  QZ_ZIB_BLOCK_SEQUENCE = 0x3D,
  QZ_ZIB_BLOCK_PAYLOAD = 0xFE,
};

constexpr uint8_t QZ_ZIB_FRAME_VERSION = 1;

// Big-endian 32-bit words of frames.
uint32_t qzZibGetBE32(const uint8_t* p);
void qzZibPutBE32(uint8_t* p, uint32_t v);

// 8 for a status channel, 6 for a command channel, -1 for any other kind.
int32_t qzZibUmbiricalKindCode(const qzZibChannel* ch);
// Sends message in a data frame (a block of the private heap): the
// transport's result (bytes sent, HTTP header included, or 0), or 0 when the
// frame cannot be allocated.
uint32_t qzZibUmbiricalSend(qzZibChannel* ch, const void* message, uint32_t length, int* socket_error);

// A received body with its payload left in place: a plug-in reads the
// payload there, and only a payload handed to the application as it came is
// copied into message memory. body is a block of the private heap.
struct qzZibInPlace {
  void* body;
  const uint8_t* payload;  // inside body; NULL: none
  uint32_t length;
};
// Frees the body; the payload goes with it.
void qzZibInPlaceFree(qzZibInPlace* in);

// Receives one reply body: the payload length, or -1 (payload NULL, length
// 0) when no body arrived or the body is shorter than its length word says.
int32_t qzZibUmbiricalRecvReplyInPlace(qzZibChannel* ch, qzZibInPlace* reply, int* socket_error);
// The reply's payload as message memory; NULL (logged) when it cannot be
// allocated.
void* qzZibUmbiricalReplyMessage(const qzZibInPlace* reply);
// Receives one reply body and hands out its payload (message memory; NULL
// when it cannot be allocated): the payload length, or -1 when no body
// arrived, no payload output was given, or the body is shorter than its
// length word says.
int32_t qzZibUmbiricalRecvReply(qzZibChannel* ch, void** payload, uint32_t* length, int* socket_error);

// Receives one status body and walks its blocks: 1 when a body arrived (with
// or without a payload), 0 when none did. The payload is the rest of the
// body from the payload block on (NULL when the walk met none); sequence
// (may be NULL) is written only when a sequence block is met. A block that
// does not fit the rest of the body ends the walk without a payload.
int32_t qzZibUmbiricalRecvStatusInPlace(qzZibChannel* ch, qzZibInPlace* status, int* socket_error,
                                        uint32_t* sequence);
// The status payload as message memory; NULL (logged) when it cannot be
// allocated.
void* qzZibUmbiricalStatusMessage(const qzZibInPlace* status);
// The same walk handing out the payload as message memory: payload is set
// to NULL first and to the payload when one is met (length only then).
int32_t qzZibUmbiricalRecvStatus(qzZibChannel* ch, void** payload, uint32_t* length, int* socket_error,
                                 uint32_t* sequence);
