// The message header and the reply status body, and their record routines.
// A record routine converts one record in place and returns its declared
// size; it reads nothing and tests nothing, so one call converts either way
// and a second call restores the record.
#pragma once
#include <cstdint>

#include "uiu_plugin.h"

// The 12-byte body that most replies carry at byte 16.
struct qz_reply_status {
  uint32_t result;    // outcome of the command
  uint32_t detail;    // further outcome information
  uint16_t cmdID;     // the command this reply answers
  uint16_t reserved;
};
static_assert(sizeof(qz_reply_status) == 12, "qz_reply_status is 12 bytes");

constexpr uint32_t QZ_MSG_HEADER_SIZE = 16;

// A record routine: converts the record at p in place, returns its size.
using qz_record_fn = int (*)(uint8_t* p);

// funcID, cmdID, reply_mode, reserved1 (u16), reserved2, length (u32): 16.
int swap_msg_header(uint8_t* message);
// result, detail (u32), cmdID, reserved (u16): 12. Called at reply + 16.
int swap_reply_status(uint8_t* body);
