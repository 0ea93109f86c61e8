#include "catalogue/ulk_rec_job_settings.h"

// Every variant fits the union it stands in.
static_assert(adrmod_1.size <= 556 && adrmod_2.size <= 556 && adrmod_3.size == 556 && adrmod_4.size <= 556 &&
              adrmod_5.size <= 556 && adrmod_6.size <= 556);
// The main block's last part ends where its unconverted tail begins.
static_assert(2172 + js_24b.size == 2196);

int swap_job_settings(uint8_t* p) { return ulk_walk(job_settings, p); }
int swap_js_28(uint8_t* p) { return ulk_walk(js_28, p); }
int swap_js_8a(uint8_t* p) { return ulk_walk(js_8a, p); }
int swap_js_12a(uint8_t* p) { return ulk_walk(js_12a, p); }
int swap_js_8b(uint8_t* p) { return ulk_walk(js_8b, p); }
int swap_js_20a(uint8_t* p) { return ulk_walk(js_20a, p); }
int swap_js_8c(uint8_t* p) { return ulk_walk(js_8c, p); }
int swap_js_8d(uint8_t* p) { return ulk_walk(js_8d, p); }
int swap_js_4a(uint8_t* p) { return ulk_walk(js_4a, p); }
int swap_js_16a(uint8_t* p) { return ulk_walk(js_16a, p); }
int swap_js_44(uint8_t* p) { return ulk_walk(js_44, p); }
int swap_js_60a(uint8_t* p) { return ulk_walk(js_60a, p); }
int swap_js_12b(uint8_t* p) { return ulk_walk(js_12b, p); }
int swap_js_56a(uint8_t* p) { return ulk_walk(js_56a, p); }
int swap_js_4b(uint8_t* p) { return ulk_walk(js_4b, p); }
int swap_js_48(uint8_t* p) { return ulk_walk(js_48, p); }
int swap_js_24a(uint8_t* p) { return ulk_walk(js_24a, p); }
int swap_js_60b(uint8_t* p) { return ulk_walk(js_60b, p); }
int swap_js_76a(uint8_t* p) { return ulk_walk(js_76a, p); }
int swap_js_20b(uint8_t* p) { return ulk_walk(js_20b, p); }
int swap_js_12c(uint8_t* p) { return ulk_walk(js_12c, p); }
int swap_js_16b(uint8_t* p) { return ulk_walk(js_16b, p); }
int swap_js_1552(uint8_t* p) { return ulk_walk(js_1552, p); }
int swap_js_56b(uint8_t* p) { return ulk_walk(js_56b, p); }
int swap_js_24b(uint8_t* p) { return ulk_walk(js_24b, p); }

int swap_js_print_48(uint8_t* p) { return ulk_walk(js_print_48, p); }
int swap_js_16c(uint8_t* p) { return ulk_walk(js_16c, p); }
int swap_js_12d(uint8_t* p) { return ulk_walk(js_12d, p); }
int swap_js_8e(uint8_t* p) { return ulk_walk(js_8e, p); }
int swap_js_8f(uint8_t* p) { return ulk_walk(js_8f, p); }
int swap_js_420(uint8_t* p) { return ulk_walk(js_420, p); }
int swap_js_56c(uint8_t* p) { return ulk_walk(js_56c, p); }
int swap_js_28b(uint8_t* p) { return ulk_walk(js_28b, p); }
int swap_js_24c(uint8_t* p) { return ulk_walk(js_24c, p); }
int swap_js_52(uint8_t* p) { return ulk_walk(js_52, p); }
int swap_js_4c(uint8_t* p) { return ulk_walk(js_4c, p); }
int swap_js_10924(uint8_t* p) { return ulk_walk(js_10924, p); }
int swap_js_164(uint8_t* p) { return ulk_walk(js_164, p); }
int swap_js_76b(uint8_t* p) { return ulk_walk(js_76b, p); }
int swap_js_8g(uint8_t* p) { return ulk_walk(js_8g, p); }
int swap_js_2032(uint8_t* p) { return ulk_walk(js_2032, p); }
int swap_js_84(uint8_t* p) { return ulk_walk(js_84, p); }
int swap_js_2184(uint8_t* p) { return ulk_walk(js_2184, p); }
int swap_js_2050(uint8_t* p) { return ulk_walk(js_2050, p); }
int swap_js_8h(uint8_t* p) { return ulk_walk(js_8h, p); }

int swap_job_block_68(uint8_t* p) { return ulk_walk(job_block_68, p); }
int swap_job_block_48(uint8_t* p) { return ulk_walk(job_block_48, p); }
int swap_job_block_148(uint8_t* p) { return ulk_walk(job_block_148, p); }
int swap_job_block_84(uint8_t* p) { return ulk_walk(job_block_84, p); }
int swap_job_block_792(uint8_t* p) { return ulk_walk(job_block_792, p); }
int swap_job_block_56(uint8_t* p) { return ulk_walk(job_block_56, p); }
int swap_job_block_1152(uint8_t* p) { return ulk_walk(job_block_1152, p); }
int swap_job_block_52(uint8_t* p) { return ulk_walk(job_block_52, p); }
int swap_job_block_16(uint8_t* p) { return ulk_walk(job_block_16, p); }
int swap_job_block_11008(uint8_t* p) { return ulk_walk(job_block_11008, p); }
int swap_job_block_8316(uint8_t* p) { return ulk_walk(job_block_8316, p); }
int swap_job_block_8(uint8_t* p) { return ulk_walk(job_block_8, p); }

int swap_adrmod_1(uint8_t* p) { return ulk_walk(adrmod_1, p); }
int swap_adrmod_2(uint8_t* p) { return ulk_walk(adrmod_2, p); }
int swap_adrmod_3(uint8_t* p) { return ulk_walk(adrmod_3, p); }
int swap_adrmod_4(uint8_t* p) { return ulk_walk(adrmod_4, p); }
int swap_adrmod_5(uint8_t* p) { return ulk_walk(adrmod_5, p); }
int swap_adrmod_6(uint8_t* p) { return ulk_walk(adrmod_6, p); }
int swap_address_modify(uint8_t* p) { return ulk_walk(address_modify, p); }
