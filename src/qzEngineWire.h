// The records of the engine-information query as they travel: a 24-byte
// header and 9-byte parameters, every multi-byte field big-endian. Each field
// is sent and received on its own, so the layouts are given field by field.
#pragma once
#include <cstddef>
#include <cstdint>

struct qzEngineQueryHeader {
  uint32_t model_id;
  uint32_t command_id;
  uint8_t flag1;
  uint8_t flag2;
  uint16_t flag_word;
  uint32_t data_size;   // bytes of parameters that follow
  uint32_t param_cnt;
  uint32_t reserved;
};
static_assert(sizeof(qzEngineQueryHeader) == 24, "qzEngineQueryHeader is 24 bytes");

// In memory a parameter is padded; on the wire it is 9 bytes, and its value
// always takes 4 of them whatever its size field says.
struct qzEngineQueryParam {
  uint8_t tag;
  uint32_t size;
  uint32_t value;
};

constexpr size_t QZ_ENGINE_HEADER_FIELDS = 8;
constexpr size_t QZ_ENGINE_PARAM_FIELDS = 3;
// Field widths in wire order.
inline constexpr size_t qzEngineHeaderFieldSizes[QZ_ENGINE_HEADER_FIELDS] = {4, 4, 1, 1, 2, 4, 4, 4};
inline constexpr size_t qzEngineParamFieldSizes[QZ_ENGINE_PARAM_FIELDS] = {1, 4, 4};

constexpr size_t qz_sum(const size_t* sizes, size_t n) { return n == 0 ? 0 : sizes[0] + qz_sum(sizes + 1, n - 1); }
constexpr size_t QZ_ENGINE_HEADER_WIRE_SIZE = qz_sum(qzEngineHeaderFieldSizes, QZ_ENGINE_HEADER_FIELDS);
constexpr size_t QZ_ENGINE_PARAM_WIRE_SIZE = qz_sum(qzEngineParamFieldSizes, QZ_ENGINE_PARAM_FIELDS);
static_assert(QZ_ENGINE_HEADER_WIRE_SIZE == 24, "the header is 24 bytes on the wire");
static_assert(QZ_ENGINE_PARAM_WIRE_SIZE == 9, "a parameter is 9 bytes on the wire");

void qzEngineHeaderPack(const qzEngineQueryHeader* header, uint8_t (&wire)[QZ_ENGINE_HEADER_WIRE_SIZE]);
void qzEngineHeaderUnpack(const uint8_t (&wire)[QZ_ENGINE_HEADER_WIRE_SIZE], qzEngineQueryHeader* header);
void qzEngineParamPack(const qzEngineQueryParam* param, uint8_t (&wire)[QZ_ENGINE_PARAM_WIRE_SIZE]);
void qzEngineParamUnpack(const uint8_t (&wire)[QZ_ENGINE_PARAM_WIRE_SIZE], qzEngineQueryParam* param);
