#include "catalogue/ulk_rec_hdr_body.h"

// Every variant fits the union it stands in.
static_assert(morav_a0.size <= 4560 && morav_a1x.size <= 4560 && morav_a1.size <= 4560 && morav_a2.size <= 4560 &&
              morav_a3.size <= 4560 && morav_a4.size <= 4560 && morav_a5.size <= 4560 && morav_a6.size <= 4560 &&
              morav_a7.size <= 4560 && morav_a11.size <= 4560 && morav_a12.size <= 4560 && morav_a21.size == 4560);
static_assert(rec_8_4.size <= 532 && morav_b5.size <= 532 && morav_b6.size <= 532 && morav_b7.size == 532);
static_assert(morav_4584.size == 4584 && morav_556.size <= 4584 && morav_144.size <= 4584);
static_assert(morav_4568.size == 6 + morav_union_4560.size + 2 && morav_4584.size == 16 + morav_4568.size &&
              morav_556.size == 20 + morav_union_532.size + 4);

// Records whose fields run to their declared size, and those with a tail.
static_assert(ulk_fields_fill(copy_start_body, copy_restart_body, settings_4688, boxp_start, boxp_command, settings_4440,
                              cs_preview, settings_4808, bscan_start, bscan_command, box_reply, preview_reply, morav_a0,
                              morav_a1x, morav_a1, morav_a2, morav_a3, morav_a4, morav_a5, morav_a6, morav_a7,
                              morav_a11, morav_a12, morav_a21, morav_b5, morav_b6, morav_b7, morav_40, morav_4584,
                              morav_88, morav_16, morav_24, morav_14, morav_20, morav_556, morav_12, morav_144,
                              morav_4568, morav_union_4560, morav_union_532, morravine_body));
static_assert(ulk_layout_end(report_start) == 34 && ulk_layout_end(pltopen_reply_body) == 30);
static_assert(copy_restart_body.size == 8 + copy_start_body.size && boxp_start.size == 16 + settings_4688.size &&
              boxp_command.size == 24 + settings_4688.size && bscan_start.size == 16 + settings_4808.size &&
              bscan_command.size == 24 + settings_4808.size && cs_preview.size == 16 + settings_4440.size);

int swap_copy_start_body(uint8_t* p) { return ulk_walk(copy_start_body, p); }
int swap_copy_restart_body(uint8_t* p) { return ulk_walk(copy_restart_body, p); }
int swap_settings_4688(uint8_t* p) { return ulk_walk(settings_4688, p); }
int swap_boxp_start(uint8_t* p) { return ulk_walk(boxp_start, p); }
int swap_boxp_command(uint8_t* p) { return ulk_walk(boxp_command, p); }
int swap_settings_4440(uint8_t* p) { return ulk_walk(settings_4440, p); }
int swap_cs_preview(uint8_t* p) { return ulk_walk(cs_preview, p); }
int swap_bscan_preview(uint8_t* p) { return ulk_walk(cs_preview, p); }
int swap_box_command(uint8_t* p) { return ulk_walk(cs_preview, p); }
int swap_settings_4808(uint8_t* p) { return ulk_walk(settings_4808, p); }
int swap_bscan_start(uint8_t* p) { return ulk_walk(bscan_start, p); }
int swap_bscan_command(uint8_t* p) { return ulk_walk(bscan_command, p); }
int swap_box_send(uint8_t* p) { return ulk_walk(fax_syssend, p); }
int swap_report_start(uint8_t* p) { return ulk_walk(report_start, p); }
int swap_box_reply(uint8_t* p) { return ulk_walk(box_reply, p); }
int swap_preview_reply(uint8_t* p) { return ulk_walk(preview_reply, p); }
int swap_pltopen_reply_body(uint8_t* p) { return ulk_walk(pltopen_reply_body, p); }
int swap_morav_a0(uint8_t* p) { return ulk_walk(morav_a0, p); }
int swap_morav_a1x(uint8_t* p) { return ulk_walk(morav_a1x, p); }
int swap_morav_a1(uint8_t* p) { return ulk_walk(morav_a1, p); }
int swap_morav_a2(uint8_t* p) { return ulk_walk(morav_a2, p); }
int swap_morav_a3(uint8_t* p) { return ulk_walk(morav_a3, p); }
int swap_morav_a4(uint8_t* p) { return ulk_walk(morav_a4, p); }
int swap_morav_a5(uint8_t* p) { return ulk_walk(morav_a5, p); }
int swap_morav_a6(uint8_t* p) { return ulk_walk(morav_a6, p); }
int swap_morav_a7(uint8_t* p) { return ulk_walk(morav_a7, p); }
int swap_morav_a11(uint8_t* p) { return ulk_walk(morav_a11, p); }
int swap_morav_a12(uint8_t* p) { return ulk_walk(morav_a12, p); }
int swap_morav_a21(uint8_t* p) { return ulk_walk(morav_a21, p); }
int swap_morav_b5(uint8_t* p) { return ulk_walk(morav_b5, p); }
int swap_morav_b6(uint8_t* p) { return ulk_walk(morav_b6, p); }
int swap_morav_b7(uint8_t* p) { return ulk_walk(morav_b7, p); }
int swap_morav_union_4560(uint8_t* u) { return ulk_walk(morav_union_4560, u); }
int swap_morav_union_532(uint8_t* u) { return ulk_walk(morav_union_532, u); }
int swap_morav_4568(uint8_t* p) { return ulk_walk(morav_4568, p); }
int swap_morav_40(uint8_t* p) { return ulk_walk(morav_40, p); }
int swap_morav_4584(uint8_t* p) { return ulk_walk(morav_4584, p); }
int swap_morav_88(uint8_t* p) { return ulk_walk(morav_88, p); }
int swap_morav_16(uint8_t* p) { return ulk_walk(morav_16, p); }
int swap_morav_24(uint8_t* p) { return ulk_walk(morav_24, p); }
int swap_morav_14(uint8_t* p) { return ulk_walk(morav_14, p); }
int swap_morav_20(uint8_t* p) { return ulk_walk(morav_20, p); }
int swap_morav_556(uint8_t* p) { return ulk_walk(morav_556, p); }
int swap_morav_12(uint8_t* p) { return ulk_walk(morav_12, p); }
int swap_morav_144(uint8_t* p) { return ulk_walk(morav_144, p); }
int swap_morravine_body(uint8_t* body) { return ulk_walk(morravine_body, body); }
