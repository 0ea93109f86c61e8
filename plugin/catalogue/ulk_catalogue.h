// The message catalogue: the constant list of function groups, each with its
// table of command rows, and for each row the converter of the command and
// the converter of the reply to it. The drivers find a row by the header's
// funcID and cmdID; a null converter converts nothing in that direction.
#pragma once
#include <cstddef>
#include <cstdint>

// Converts a whole command, header included, in place; returns the bytes
// converted. size is the message size the driver was given.
using qz_send_converter = int (*)(uint8_t* msg, uint32_t size);
// Converts a whole reply in place; request is the command it answers, still
// in host order, from which layout keys are read. Returns the bytes converted.
using qz_recv_converter = int (*)(const uint8_t* request, uint8_t* reply, uint32_t size);

struct qz_cmd_desc {
  const char* name;  // the command's macro name
  uint32_t cmdID;    // 16-bit command id; QZ_CMD_END_ID ends a table
  qz_send_converter send_conv;
  qz_recv_converter recv_conv;
};

struct qz_func_desc {
  const char* name;  // the group's macro name
  uint32_t funcID;   // 16-bit function group id
  const qz_cmd_desc* commands;
};

// No 16-bit id from a header can equal it, so only the end row has it.
constexpr uint32_t QZ_CMD_END_ID = 0xFFFFFFFFu;
#define QZ_CMD_END {nullptr, QZ_CMD_END_ID, nullptr, nullptr}

constexpr size_t QZ_FUNC_GROUP_COUNT = 49;

// The groups in lookup order, closed by a null pointer.
extern const qz_func_desc* const g_func_table[QZ_FUNC_GROUP_COUNT + 1];
