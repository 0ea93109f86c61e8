#include "qzEngineInfo.h"

#include <cstdio>
#include <cstring>

#include "qzEngineIdFile.h"
#include "qzEngineTables.h"
#include "qzZibLibLog.h"

namespace {

uint32_t g_recv_timeout_ms = QZ_ENGINE_RECV_TIMEOUT_MS;

// Stores the host-order value v in network byte order at p.
void store_be(void* p, uint32_t v, size_t n) {
  uint8_t b[4];
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
  memcpy(p, b, n);
}

bool send_all(pl_socket_t s, const uint8_t* p, size_t n) {
  while (n > 0) {
    int sent = pl_socket_send(s, p, static_cast<uint32_t>(n));
    if (sent < 1) return false;
    p += sent;
    n -= static_cast<size_t>(sent);
  }
  return true;
}

// One send per field, in wire order.
bool send_fields(pl_socket_t s, const uint8_t* wire, const size_t* sizes, size_t fields) {
  for (size_t i = 0; i < fields; wire += sizes[i++])
    if (!send_all(s, wire, sizes[i])) return false;
  return true;
}

// One receive per field into a zeroed image: a receive that yields less than
// its field asks for leaves the rest of the field zero, and the next field
// goes on with the following bytes. A receive that yields nothing (closed,
// failed or timed out) means the connection delivers nothing more.
bool recv_fields(pl_socket_t s, uint8_t* wire, const size_t* sizes, size_t fields) {
  for (size_t i = 0; i < fields; wire += sizes[i++])
    if (pl_socket_recv(s, wire, static_cast<uint32_t>(sizes[i])) < 1) return false;
  return true;
}

}  // namespace

void qzEngineInfoSetRecvTimeoutForTest(uint32_t ms) { g_recv_timeout_ms = ms; }

qzEngineInfo& qzEngineInfo::instance() {
  // Lives to the end of the process: the texts handed out point into the
  // tables, and nothing at exit needs the object.
  static qzEngineInfo* const info = new qzEngineInfo();
  return *info;
}

qzEngineInfo::qzEngineInfo()
    : socket_(PL_INVALID_SOCKET),
      server_address_{},
      request_header_{},
      reply_header_{},
      request_params_{},
      reply_params_{},
      main_id_(0),
      sub_id_(0),
      family_(""),
      model_(""),
      speed_(0),
      engine_id_(0) {
  setHeader(QZ_ENGINE_REQUEST_MODEL_ID, QZ_ENGINE_REQUEST_COMMAND_ID, 1, 0, QZ_ENGINE_PARAM_WIRE_SIZE, 1);
  setParam(QZ_ENGINE_REQUEST_PARAM_TAG, QZ_ENGINE_REQUEST_PARAM_SIZE);
}

bool qzEngineInfo::connectServer() {
  if (socket_ != PL_INVALID_SOCKET) return true;
  pl_socket_t s = pl_socket_tcp4();
  if (s == PL_INVALID_SOCKET) {
    perror("oops: socket error");
    return false;
  }
  server_address_ = pl_sockaddr4{};
  server_address_.family = PL_AF_INET;
  store_be(&server_address_.port, QZ_ENGINE_SERVER.port, sizeof server_address_.port);
  store_be(&server_address_.addr, QZ_ENGINE_SERVER.ipv4, sizeof server_address_.addr);
  if (pl_socket_connect(s, &server_address_) != 0) {
    perror("oops: connect error");
    pl_socket_close(s);
    return false;
  }
  // A receive that could wait for ever would hold the API lock for ever.
  if (pl_socket_set_recv_timeout(s, g_recv_timeout_ms) != 0) {
    pl_socket_close(s);
    return false;
  }
  socket_ = s;
  return true;
}

void qzEngineInfo::disconnect() {
  if (socket_ != PL_INVALID_SOCKET) pl_socket_close(socket_);
  socket_ = PL_INVALID_SOCKET;
}

void qzEngineInfo::setHeader(uint32_t model_id, uint32_t command_id, uint8_t flag1, uint8_t flag2,
                             uint32_t data_size, uint32_t param_cnt) {
  request_header_ = {model_id, command_id, flag1, flag2, 0, data_size, param_cnt, 0};
}

void qzEngineInfo::setParam(uint8_t tag, uint32_t size) {
  request_params_[0] = {tag, size, qzLoadEngineId()};
}

bool qzEngineInfo::sendRequest() { return sendHeader() && sendParams(); }

bool qzEngineInfo::sendHeader() {
  uint8_t wire[QZ_ENGINE_HEADER_WIRE_SIZE];
  qzEngineHeaderPack(&request_header_, wire);
  return send_fields(socket_, wire, qzEngineHeaderFieldSizes, QZ_ENGINE_HEADER_FIELDS);
}

bool qzEngineInfo::sendParams() {
  uint8_t wire[QZ_ENGINE_PARAM_WIRE_SIZE];
  qzEngineParamPack(&request_params_[0], wire);
  return send_fields(socket_, wire, qzEngineParamFieldSizes, QZ_ENGINE_PARAM_FIELDS);
}

bool qzEngineInfo::recvReply() {
  if (!recvHeader()) return false;
  recvParams();
  return true;
}

bool qzEngineInfo::recvHeader() {
  uint8_t wire[QZ_ENGINE_HEADER_WIRE_SIZE] = {};
  if (!recv_fields(socket_, wire, qzEngineHeaderFieldSizes, QZ_ENGINE_HEADER_FIELDS)) return false;
  qzEngineHeaderUnpack(wire, &reply_header_);
  reply_header_.flag1 = 0;  // the single flag bytes are dropped
  reply_header_.flag2 = 0;
  qzZibLogPrint("model id = 0x%08x\n", reply_header_.model_id);
  qzZibLogPrint("command id = 0x%08x\n", reply_header_.command_id);
  qzZibLogPrint("data size = %d\n", static_cast<int32_t>(reply_header_.data_size));
  qzZibLogPrint("param cnt = %d\n", static_cast<int32_t>(reply_header_.param_cnt));
  return true;
}

void qzEngineInfo::recvParams() {
  memset(reply_params_, 0, sizeof reply_params_);
  // The count is signed on the wire's terms: a negative one reads nothing.
  const int32_t count = static_cast<int32_t>(reply_header_.param_cnt);
  // Every announced position is used, arrived or not, so a reply cut short
  // leaves nothing of an earlier query behind. Once a receive has yielded
  // nothing, the rest stays zero without waiting out the bound again.
  bool receiving = true;
  for (int32_t i = 0; i < count && i < static_cast<int32_t>(QZ_ENGINE_REPLY_PARAMS); ++i) {
    uint8_t wire[QZ_ENGINE_PARAM_WIRE_SIZE] = {};
    if (receiving) receiving = recv_fields(socket_, wire, qzEngineParamFieldSizes, QZ_ENGINE_PARAM_FIELDS);
    qzEngineParamUnpack(wire, &reply_params_[i]);
    useParam(i, reply_params_[i]);
    qzZibLogPrint("param tag = 0x%02x\n", reply_params_[i].tag);
    qzZibLogPrint("param size = %u\n", reply_params_[i].size);
  }
}

// Parameters are read by position; their tags are not looked at.
void qzEngineInfo::useParam(int32_t position, const qzEngineQueryParam& param) {
  switch (position) {
    case 0:
      qzZibLogPrint("[0] return code = 0x%08x\n", param.value);
      break;
    case 1:
      main_id_ = param.value;
      family_ = qzFamilyByMainId(main_id_);
      qzZibLogPrint("[1] main id = (0x%08x) %s\n", main_id_, family_);
      break;
    case 2:
      sub_id_ = param.value;
      model_ = qzModelBySubId(sub_id_, family_);
      qzZibLogPrint("[2] sub id = (0x%08x) %s\n", sub_id_, model_);
      speed_ = qzSpeedByModel(model_);
      engine_id_ = qzEngineIdByModel(model_);
      break;
    case 3:
      qzZibLogPrint("[3] fake main id = 0x%08x\n", param.value);
      break;
    case 4:
      qzZibLogPrint("[4] fake sub id = 0x%08x\n", param.value);
      break;
    default:
      qzZibLogPrint("parameter[%d] unknown data = 0x%08x\n", position, param.value);
      break;
  }
}

void qzEngineInfo::query() {
  // The connection never outlives the query, whatever happens inside it.
  struct closer {
    qzEngineInfo* info;
    ~closer() { info->disconnect(); }
  } close_after{this};
  if (connectServer() && sendRequest()) recvReply();
}

const char* qzEngineInfo::familyName() {
  if (*family_ == '\0') query();
  return family_;
}

const char* qzEngineInfo::modelName() {
  if (*model_ == '\0') query();
  return model_;
}

uint32_t qzEngineInfo::speed() {
  if (speed_ == 0) query();
  return speed_;
}
