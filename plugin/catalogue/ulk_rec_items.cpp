#include "catalogue/ulk_rec_items.h"

int swap_setting_rec_8(uint8_t* p) { return ulk_walk(setting_rec_8, p); }
int swap_setting_rec_32(uint8_t* p) { return ulk_walk(setting_rec_32, p); }
int swap_setting_rec_64(uint8_t* p) { return ulk_walk(setting_rec_64, p); }
int swap_setting_rec_272(uint8_t* p) { return ulk_walk(setting_rec_272, p); }
int swap_setting_rec_1680(uint8_t* p) { return ulk_walk(setting_rec_1680, p); }
int swap_setting_rec_2328(uint8_t* p) { return ulk_walk(setting_rec_2328, p); }

int swap_item_60(uint8_t* p) { return ulk_walk(item_60, p); }
int swap_item_64(uint8_t* p) { return ulk_walk(item_64, p); }
int swap_item_64_2(uint8_t* p) { return ulk_walk(item_64, p); }
int swap_item_64_3(uint8_t* p) { return ulk_walk(item_64, p); }
int swap_item_68(uint8_t* p) { return ulk_walk(item_68, p); }
int swap_item_68_2(uint8_t* p) { return ulk_walk(item_68_2, p); }
int swap_item_92(uint8_t* p) { return ulk_walk(item_92, p); }
int swap_item_92_2(uint8_t* p) { return ulk_walk(item_92, p); }
int swap_item_100(uint8_t* p) { return ulk_walk(item_100, p); }
int swap_item_104(uint8_t* p) { return ulk_walk(item_104, p); }
int swap_item_116(uint8_t* p) { return ulk_walk(item_116, p); }

int swap_item_140(uint8_t* p) { return ulk_walk(item_140, p); }
int swap_item_352(uint8_t* p) { return ulk_walk(item_352, p); }
int swap_item_1756(uint8_t* p) { return ulk_walk(item_1756, p); }

int swap_item_20(uint8_t* p) { return ulk_walk(item_reply_head, p); }
int swap_item_20_2(uint8_t* p) { return ulk_walk(item_reply_head, p); }
int swap_item_20_3(uint8_t* p) { return ulk_walk(item_reply_head, p); }
int swap_item_24_2(uint8_t* p) { return ulk_walk(item_24, p); }
int swap_item_24_3(uint8_t* p) { return ulk_walk(item_24, p); }
int swap_item_72(uint8_t* p) { return ulk_walk(item_72, p); }
int swap_item_84(uint8_t* p) { return ulk_walk(item_84, p); }
int swap_item_280(uint8_t* p) { return ulk_walk(item_280, p); }
int swap_item_424(uint8_t* p) { return ulk_walk(item_424, p); }
int swap_item_428(uint8_t* p) { return ulk_walk(item_428, p); }
int swap_item_536(uint8_t* p) { return ulk_walk(item_536, p); }
int swap_item_1700(uint8_t* p) { return ulk_walk(item_1700, p); }
int swap_item_2200(uint8_t* p) { return ulk_walk(item_2200, p); }
int swap_item_2352(uint8_t* p) { return ulk_walk(item_2352, p); }

int swap_item_76(uint8_t* p) { return ulk_walk(item_76, p); }
int swap_item_396(uint8_t* p) { return ulk_walk(item_396, p); }
int swap_item_64_4(uint8_t* p) { return ulk_walk(item_64_4, p); }
