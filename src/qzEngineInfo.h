// The engine-information client: one connection per query to the engine-
// information server, whose reply names the engine by a main id and a sub id.
// One process-wide instance, built on first use and never destroyed; every
// use of it holds its query lock, taken after the API lock (which a caller
// whose wait timed out goes on without).
#pragma once
#include <cstddef>
#include <cstdint>

#include "pl_socket.h"
#include "qzEngineWire.h"

// Where the engine-information server listens (host byte order).
struct qzEngineServerAddress {
  uint32_t ipv4;
  uint16_t port;
};
constexpr qzEngineServerAddress QZ_ENGINE_SERVER = {0x7F000001u /* 127.0.0.1 */, 9915};

constexpr size_t QZ_ENGINE_REQUEST_PARAMS = 4;  // only the first is sent
constexpr size_t QZ_ENGINE_REPLY_PARAMS = 10;   // reply parameters beyond are not read

// The request as every query sends it.
constexpr uint32_t QZ_ENGINE_REQUEST_MODEL_ID = 0x4545;
constexpr uint32_t QZ_ENGINE_REQUEST_COMMAND_ID = 13;
constexpr uint8_t QZ_ENGINE_REQUEST_PARAM_TAG = 2;  // the engine id from the file
constexpr uint32_t QZ_ENGINE_REQUEST_PARAM_SIZE = 4;

// Every receive of a query is bounded, so a server that stops answering
// without closing cannot hold the API lock for ever.
constexpr uint32_t QZ_ENGINE_RECV_TIMEOUT_MS = 5000;

class qzEngineInfo {
 public:
  static qzEngineInfo& instance();

  qzEngineInfo(const qzEngineInfo&) = delete;
  qzEngineInfo& operator=(const qzEngineInfo&) = delete;

  bool connectServer();
  void disconnect();
  void setHeader(uint32_t model_id, uint32_t command_id, uint8_t flag1, uint8_t flag2, uint32_t data_size,
                 uint32_t param_cnt);
  // Request parameter 0 with the engine id that the engine id file holds.
  void setParam(uint8_t tag, uint32_t size);
  bool sendRequest();
  bool sendHeader();
  bool sendParams();
  bool recvReply();
  bool recvHeader();
  void recvParams();

  // Each runs one query first while its own field is still unknown.
  const char* familyName();
  const char* modelName();
  uint32_t speed();

 private:
  qzEngineInfo();
  void query();
  void useParam(int32_t position, const qzEngineQueryParam& param);

  pl_socket_t socket_;
  pl_sockaddr4 server_address_;
  qzEngineQueryHeader request_header_;
  qzEngineQueryHeader reply_header_;
  qzEngineQueryParam request_params_[QZ_ENGINE_REQUEST_PARAMS];
  qzEngineQueryParam reply_params_[QZ_ENGINE_REPLY_PARAMS];
  uint32_t main_id_;
  uint32_t sub_id_;
  const char* family_;  // the tables' constants, or ""
  const char* model_;
  uint32_t speed_;
  uint32_t engine_id_;
};

// Test builds shorten the receive bound; the library itself never changes it.
void qzEngineInfoSetRecvTimeoutForTest(uint32_t ms);
