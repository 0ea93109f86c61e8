// The conversion drivers: look a message up in the catalogue, let its
// converter run only when the gate admits it, widen setting commands that
// still have the old 4-byte data head, and guard every conversion with the
// conversion bounds so that a field outside the message ends it in a logged
// report instead of an access outside the buffer.
#pragma once
#include <cstdint>

#include "catalogue/ulk_catalogue.h"

constexpr uint16_t QZ_TXCORE_SERVINQ_ID = 0x02F1;
constexpr uint16_t QZ_TXCORE_USERSET_ID = 0x03F0;
constexpr uint16_t QZ_TXCORE_SERVSET_ID = 0x03F1;
constexpr uint16_t QZ_GATE_ITEM_CLASS = 0x1000;
constexpr uint32_t ULK_WIDEN_SIZE = 4;  // bytes a widened command grows by

// A catalogue: function groups in lookup order, closed by a null pointer.
using qz_catalogue = const qz_func_desc* const*;

const qz_func_desc* find_func_desc(uint32_t funcID);
const qz_cmd_desc* find_command_desc(uint32_t funcID, uint32_t cmdID);

// A service inquiry or setting command whose item class (u16 at 20) is
// 0x1000; reads are bounds-checked.
bool msg_passes_gate(const uint8_t* msg);

// Converts a command in place; the buffer has ULK_WIDEN_SIZE spare bytes
// behind it. Returns 1 when the command was widened, -1 when a fault was
// caught, else 0. size_after, when given, receives the command's size after
// the call (size, or size + 4 once widened, also when a fault came later).
int32_t send_msg_convert(uint8_t* msg, uint32_t size, uint32_t* size_after = nullptr);
// Converts a reply in place by the row of its request (the command it
// answers, unconverted; it reaches 16 + its header's length). Returns the
// converter's byte count, 0 when none ran, -1 when a fault was caught.
int32_t recv_msg_convert(uint8_t* reply, const uint8_t* request, uint32_t size);

// The report of a fault caught in a conversion; the names of the group and
// command come from the catalogue that the driver looked them up in.
void report_send_convert_error(uint32_t funcID, uint32_t cmdID, uint32_t code, const void* address,
                               qz_catalogue catalogue = g_func_table);
void report_recv_convert_error(uint32_t funcID, uint32_t cmdID, uint32_t code, const void* address,
                               qz_catalogue catalogue = g_func_table);

// The same over another catalogue than g_func_table (the plain forms pass
// g_func_table), so that the drivers can be tried with converters of one's own.
const qz_func_desc* find_func_desc_in(qz_catalogue catalogue, uint32_t funcID);
const qz_cmd_desc* find_command_desc_in(qz_catalogue catalogue, uint32_t funcID, uint32_t cmdID);
int32_t send_msg_convert_in(qz_catalogue catalogue, uint8_t* msg, uint32_t size, uint32_t* size_after);
int32_t recv_msg_convert_in(qz_catalogue catalogue, uint8_t* reply, const uint8_t* request, uint32_t size);

constexpr uint32_t ULK_DUMP_LINE_BYTES = 16;
constexpr size_t ULK_DUMP_LINE_BUFFER = 260;
// Logs n bytes at p in lines of 16: "0xADDRESS : xx xx ... ".
void hex_dump(const void* p, uint32_t n);
// Formats n bytes (at most 16) as "%02x " each into line (260 bytes).
void hex_format_line(char* line, const uint8_t* p, uint32_t n);
