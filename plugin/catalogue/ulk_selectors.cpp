#include "catalogue/ulk_selectors.h"

#include <cstddef>

#include "ulk_swap.h"

namespace {

struct kind_map {
  uint16_t kind;
  int variant;
};

template <size_t N>
int lookup(const kind_map (&map)[N], uint16_t kind, int none) {
  for (const kind_map& m : map)
    if (m.kind == kind) return m.variant;
  return none;
}

constexpr int LIST_KIND_NONE = -1;
constexpr int MORAV_NONE = 0;

constexpr kind_map list_kinds[] = {{0x0B, 0}, {0x0A, 1}, {9, 2}, {7, 3}, {6, 4}};

constexpr kind_map morav_groups[] = {
    {0x0100, 2},  {0x0200, 3},  {0x0110, 4},  {0x0120, 5},  {0x0220, 6},
    {0x0130, 7},  {0x01FF, 8},  {0x02FF, 9},  {0x0111, 10}, {0x0240, 11},
    {0x0140, 12}, {0x0150, 13}, {0x0250, 14}, {0x0151, 15}, {0x0251, 16},
};

// Kind 1 stands for two variants; the word inside the union picks one.
constexpr uint16_t MORAV_KIND_SPLIT = 1;
constexpr int MORAV_KIND_SPLIT_ALT = 3;
constexpr kind_map morav_kinds[] = {
    {0, 1}, {1, 2}, {2, 4}, {3, 5}, {4, 6}, {5, 7}, {6, 8}, {7, 9}, {11, 10}, {12, 11}, {13, 12}, {21, 13},
};

constexpr kind_map morav_kinds2[] = {{1, 1}, {4, 2}, {5, 3}, {6, 4}, {7, 5}, {0xFE, 6}, {0x22, 7}};

}  // namespace

int select_list_kind(uint8_t* slot) { return lookup(list_kinds, read_host_u16(slot + 8), LIST_KIND_NONE); }

int select_kind_m6_plus1(uint8_t* u) { return static_cast<int>(uint32_t{read_net_u16(u - 6)} + 1); }

int select_morav_group(uint8_t* body) { return lookup(morav_groups, read_host_u16(body), MORAV_NONE); }

int select_morav_kind(uint8_t* u) {
  uint16_t k = read_net_u16(u - 4);
  if (k == MORAV_KIND_SPLIT && read_host_u16(u + 2) == 1) return MORAV_KIND_SPLIT_ALT;
  return lookup(morav_kinds, k, MORAV_NONE);
}

int select_morav_kind2(uint8_t* u) { return lookup(morav_kinds2, read_net_u16(u - 4), MORAV_NONE); }
