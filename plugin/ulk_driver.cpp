#include "ulk_driver.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ulk_bounds.h"
#include "ulk_log.h"
#include "ulk_swap.h"

namespace {

// Offsets in a setting command: body length, data length, item data of the
// old layout (the new one has it 4 bytes further on).
constexpr uint32_t OFF_LENGTH = 12;
constexpr uint32_t OFF_DATA_LENGTH = 34;
constexpr uint32_t OFF_OLD_DATA = 36;
constexpr uint32_t OLD_LAYOUT_EXTRA = 20;  // body length = data length + 20

uint32_t address_word(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

void report_convert_error(qz_catalogue catalogue, const char* direction, uint32_t funcID, uint32_t cmdID,
                          uint32_t code, const void* address) {
  const qz_func_desc* group = find_func_desc_in(catalogue, funcID);
  const qz_cmd_desc* command = find_command_desc_in(catalogue, funcID, cmdID);
  if (group && command) {
    log_printf(":%s msg convert error at %s/%s(0x%08" PRIX32 ")\n", direction, group->name, command->name,
               address_word(address));
  } else {
    log_printf(":%s msg convert error at 0x%04" PRIx32 "/0x%04" PRIx32 "(0x%08" PRIX32 ")\n", direction, funcID,
               cmdID, address_word(address));
  }
  log_printf("exception code : 0x%08" PRIx32 "\n", code);
}

// The old layout of a setting command: body length = data length + 20. The
// item data move up by 4 bytes behind a zero word, as in the new layout.
// A command too short to hold the data head is left alone.
bool widen_old_setting(uint8_t* msg, uint32_t size, uint16_t cmdID) {
  if (cmdID != QZ_TXCORE_SERVSET_ID && cmdID != QZ_TXCORE_USERSET_ID) return false;
  if (size < OFF_OLD_DATA) return false;
  uint32_t length = read_host_u32(msg + OFF_LENGTH);
  uint16_t data_length = read_host_u16(msg + OFF_DATA_LENGTH);
  if (length != data_length + OLD_LAYOUT_EXTRA) return false;
  log_printf("It seems Old SET command was arrived\n");
  log_printf("[USERSET/SERVSET] len = %d total = %" PRIx32 " data len = %x\n", static_cast<int>(OFF_OLD_DATA),
             length, static_cast<unsigned>(data_length));
  ulk_bounds_set_message_size(size + ULK_WIDEN_SIZE);
  memmove(msg + OFF_OLD_DATA + ULK_WIDEN_SIZE, msg + OFF_OLD_DATA, size - OFF_OLD_DATA);
  memset(msg + OFF_OLD_DATA, 0, ULK_WIDEN_SIZE);
  uint32_t widened = length + ULK_WIDEN_SIZE;
  memcpy(msg + OFF_LENGTH, &widened, sizeof widened);
  return true;
}

}  // namespace

const qz_func_desc* find_func_desc(uint32_t funcID) { return find_func_desc_in(g_func_table, funcID); }

const qz_cmd_desc* find_command_desc(uint32_t funcID, uint32_t cmdID) {
  return find_command_desc_in(g_func_table, funcID, cmdID);
}

const qz_func_desc* find_func_desc_in(qz_catalogue catalogue, uint32_t funcID) {
  for (qz_catalogue g = catalogue; *g; ++g) {
    if ((*g)->funcID == funcID) return *g;
  }
  return nullptr;
}

const qz_cmd_desc* find_command_desc_in(qz_catalogue catalogue, uint32_t funcID, uint32_t cmdID) {
  const qz_func_desc* group = find_func_desc_in(catalogue, funcID);
  if (!group) return nullptr;
  for (const qz_cmd_desc* c = group->commands; c->cmdID != QZ_CMD_END_ID; ++c) {
    if (c->cmdID == cmdID) return c;
  }
  return nullptr;
}

bool msg_passes_gate(const uint8_t* msg) {
  uint16_t cmdID = read_host_u16(msg + 2);
  if (cmdID != QZ_TXCORE_SERVINQ_ID && cmdID != QZ_TXCORE_SERVSET_ID) return false;
  return read_host_u16(msg + 20) == QZ_GATE_ITEM_CLASS;
}

int32_t send_msg_convert(uint8_t* msg, uint32_t size, uint32_t* size_after) {
  return send_msg_convert_in(g_func_table, msg, size, size_after);
}

int32_t recv_msg_convert(uint8_t* reply, const uint8_t* request, uint32_t size) {
  return recv_msg_convert_in(g_func_table, reply, request, size);
}

int32_t send_msg_convert_in(qz_catalogue catalogue, uint8_t* msg, uint32_t size, uint32_t* size_after) {
  uint32_t current = size;
  uint16_t funcID = 0;
  uint16_t cmdID = 0;
  int32_t result = 0;
  ulk_bounds_scope scope(msg, size);
  try {
    funcID = read_host_u16(msg);
    cmdID = read_host_u16(msg + 2);
    // Widening comes first, so that a service setting of the old layout is
    // converted with its item data where the converter expects them.
    if (widen_old_setting(msg, size, cmdID)) {
      current = size + ULK_WIDEN_SIZE;
      result = 1;
    }
    const qz_cmd_desc* row = find_command_desc_in(catalogue, funcID, cmdID);
    bool admitted = msg_passes_gate(msg);
    if (row && row->send_conv && admitted) row->send_conv(msg, current);
  } catch (const ulk_fault& fault) {
    report_send_convert_error(funcID, cmdID, fault.code, fault.address, catalogue);
    log_printf("send message : \n");
    hex_dump(msg, current);
    result = -1;
  }
  if (size_after) *size_after = current;
  return result;
}

int32_t recv_msg_convert_in(qz_catalogue catalogue, uint8_t* reply, const uint8_t* request, uint32_t size) {
  uint32_t request_size = ulk_request_extent(request);
  uint16_t funcID = 0;
  uint16_t cmdID = 0;
  int32_t result = 0;
  // The reply as it arrived, for the report; taken only when a converter is
  // about to change it (until then the reply itself is that copy).
  uint8_t* arrived = nullptr;
  ulk_bounds_scope scope(reply, size, request, request_size);
  try {
    funcID = read_host_u16(request);
    cmdID = read_host_u16(request + 2);
    const qz_cmd_desc* row = find_command_desc_in(catalogue, funcID, cmdID);
    bool admitted = msg_passes_gate(request);
    if (row && row->recv_conv && admitted) {
      arrived = static_cast<uint8_t*>(malloc(size ? size : 1));
      if (arrived) memcpy(arrived, reply, size);
      result = row->recv_conv(request, reply, size);
    }
  } catch (const ulk_fault& fault) {
    report_recv_convert_error(funcID, cmdID, fault.code, fault.address, catalogue);
    log_printf("send message : \n");
    hex_dump(request, request_size);
    log_printf("recv message : \n");
    hex_dump(arrived ? arrived : reply, size);
    result = -1;
  }
  free(arrived);
  return result;
}

void report_send_convert_error(uint32_t funcID, uint32_t cmdID, uint32_t code, const void* address,
                               qz_catalogue catalogue) {
  report_convert_error(catalogue, "send", funcID, cmdID, code, address);
}

void report_recv_convert_error(uint32_t funcID, uint32_t cmdID, uint32_t code, const void* address,
                               qz_catalogue catalogue) {
  report_convert_error(catalogue, "recv", funcID, cmdID, code, address);
}

void hex_dump(const void* p, uint32_t n) {
  const uint8_t* at = static_cast<const uint8_t*>(p);
  char line[ULK_DUMP_LINE_BUFFER];
  while (n > 0) {
    uint32_t chunk = n < ULK_DUMP_LINE_BYTES ? n : ULK_DUMP_LINE_BYTES;
    hex_format_line(line, at, chunk);
    log_printf("0x%08" PRIX32 " : %s\n", address_word(at), line);
    at += chunk;
    n -= chunk;
  }
}

void hex_format_line(char* line, const uint8_t* p, uint32_t n) {
  size_t used = 0;
  line[0] = '\0';
  for (uint32_t i = 0; i < n && used + 4 <= ULK_DUMP_LINE_BUFFER; ++i) {
    snprintf(line + used, ULK_DUMP_LINE_BUFFER - used, "%02x ", p[i]);
    used += 3;
  }
}
