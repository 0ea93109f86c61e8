#include "catalogue/ulk_rec_lists.h"

int swap_rec_6(uint8_t* p) { return ulk_walk(rec_6, p); }
int swap_u16x6(uint8_t* p) { return ulk_walk(u16x6, p); }
int swap_u32x3(uint8_t* p) { return ulk_walk(u32x3, p); }
int swap_u32x6(uint8_t* p) { return ulk_walk(u32x6, p); }
int swap_rec_8_4(uint8_t* p) { return ulk_walk(rec_8_4, p); }
int swap_rec_8_5(uint8_t* p) { return ulk_walk(rec_8_4, p); }
int swap_rec_8_2(uint8_t* p) { return ulk_walk(rec_8_2, p); }
int swap_rec_8_3(uint8_t* p) { return ulk_walk(rec_8_2, p); }
int swap_rec_12(uint8_t* p) { return ulk_walk(rec_12, p); }
int swap_rec_12_2(uint8_t* p) { return ulk_walk(rec_12, p); }
int swap_rec_16_2(uint8_t* p) { return ulk_walk(rec_16_2, p); }
int swap_rec_10(uint8_t* p) { return ulk_walk(rec_10, p); }
int swap_rec_144(uint8_t* p) { return ulk_walk(rec_144, p); }
int swap_text_30(uint8_t* p) { return ulk_walk(text_30, p); }
int swap_variant_part_28(uint8_t* p) { return ulk_walk(variant_part_28, p); }
