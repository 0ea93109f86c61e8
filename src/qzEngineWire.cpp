#include "qzEngineWire.h"

namespace {

void put_be16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

void put_be32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

uint16_t get_be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

uint32_t get_be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

void qzEngineHeaderPack(const qzEngineQueryHeader* h, uint8_t (&w)[QZ_ENGINE_HEADER_WIRE_SIZE]) {
  put_be32(w + 0, h->model_id);
  put_be32(w + 4, h->command_id);
  w[8] = h->flag1;
  w[9] = h->flag2;
  put_be16(w + 10, h->flag_word);
  put_be32(w + 12, h->data_size);
  put_be32(w + 16, h->param_cnt);
  put_be32(w + 20, h->reserved);
}

void qzEngineHeaderUnpack(const uint8_t (&w)[QZ_ENGINE_HEADER_WIRE_SIZE], qzEngineQueryHeader* h) {
  h->model_id = get_be32(w + 0);
  h->command_id = get_be32(w + 4);
  h->flag1 = w[8];
  h->flag2 = w[9];
  h->flag_word = get_be16(w + 10);
  h->data_size = get_be32(w + 12);
  h->param_cnt = get_be32(w + 16);
  h->reserved = get_be32(w + 20);
}

void qzEngineParamPack(const qzEngineQueryParam* p, uint8_t (&w)[QZ_ENGINE_PARAM_WIRE_SIZE]) {
  w[0] = p->tag;
  put_be32(w + 1, p->size);
  put_be32(w + 5, p->value);
}

void qzEngineParamUnpack(const uint8_t (&w)[QZ_ENGINE_PARAM_WIRE_SIZE], qzEngineQueryParam* p) {
  p->tag = w[0];
  p->size = get_be32(w + 1);
  p->value = get_be32(w + 5);
}
