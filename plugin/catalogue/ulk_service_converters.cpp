// The catalogue's service converters: a converter made for the item when the
// row's item table has one, else the generic fallback.
#include "ulk_service_items.h"

namespace {

constexpr int NO_ITEM_CONVERTER = -1;

int send_or(int by_item, int (*fallback)(uint8_t*, uint32_t), uint8_t* msg, uint32_t size) {
  return by_item != NO_ITEM_CONVERTER ? by_item : fallback(msg, size);
}

int reply_or(int by_item, int (*fallback)(const uint8_t*, uint8_t*, uint32_t), const uint8_t* req, uint8_t* reply,
             uint32_t size) {
  return by_item != NO_ITEM_CONVERTER ? by_item : fallback(req, reply, size);
}

}  // namespace

int qzConvertCommand_TXCORE_SERVSTART(uint8_t* msg, uint32_t size) {
  return send_or(qzExtConvertServStartCommandByItem(msg, size), qzExtServiceCommandSize, msg, size);
}
int qzConvertReply_TXCORE_SERVSTART(const uint8_t* req, uint8_t* reply, uint32_t size) {
  return reply_or(qzExtConvertServStartReplyByItem(req, reply, size), qzExtConvertServiceReply, req, reply, size);
}

int qzConvertCommand_TXCORE_SERVSTOP(uint8_t* msg, uint32_t size) {
  return send_or(qzExtConvertServStopCommandByItem(msg, size), qzExtServiceCommandSize, msg, size);
}
int qzConvertReply_TXCORE_SERVSTOP(const uint8_t* req, uint8_t* reply, uint32_t size) {
  return reply_or(qzExtConvertServStopReplyByItem(req, reply, size), qzExtConvertServiceReply, req, reply, size);
}

int qzConvertCommand_TXCORE_SERVINQ(uint8_t* msg, uint32_t size) {
  return send_or(qzExtConvertServInqCommandByItem(msg, size), qzExtServiceCommandSize, msg, size);
}
int qzConvertReply_TXCORE_SERVINQ(const uint8_t* req, uint8_t* reply, uint32_t size) {
  return reply_or(qzExtConvertServInqReplyByItem(req, reply, size), qzExtConvertServiceReply, req, reply, size);
}

int qzConvertCommand_TXCORE_SERVSET(uint8_t* msg, uint32_t size) {
  return send_or(qzExtConvertServSetCommandByItem(msg, size), qzExtConvertServiceCommand, msg, size);
}
int qzConvertReply_TXCORE_SERVSET(const uint8_t* req, uint8_t* reply, uint32_t size) {
  return reply_or(qzExtConvertServSetReplyByItem(req, reply, size), qzExtConvertServiceReply, req, reply, size);
}

int qzConvertCommand_TXCORE_SERVINIT(uint8_t* msg, uint32_t size) {
  return send_or(qzExtConvertServInitCommandByItem(msg, size), qzExtServiceCommandSize, msg, size);
}
int qzConvertReply_TXCORE_SERVINIT(const uint8_t* req, uint8_t* reply, uint32_t size) {
  return reply_or(qzExtConvertServInitReplyByItem(req, reply, size), qzExtConvertServiceInitReply, req, reply, size);
}
