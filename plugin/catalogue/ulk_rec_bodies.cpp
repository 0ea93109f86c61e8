#include "catalogue/ulk_rec_bodies.h"

// Records whose fields run to their declared size.
static_assert(ulk_fields_fill(u32_pair, fdl_password, id_list, inqsts_body, timer_body, vncstart_body, passwd_body,
                              getprevimg_body, multiinfo_reply_body, densset_body, pdl_secured_body, ldap_entry,
                              ldap_search_body, settings_2488, cstset_body, faxscan_settings, settings_3500,
                              settings_4448, settings_11024, settings_11732, settings_11820, settings_14436, msg_24,
                              msg_28, faxprint_command, fax_forward, handprt_start, unvsend_ud_stop, unvsend_adrmodify,
                              faxscan_restart, faxscan_cl_resodens, faxscan_vtmanual, unvsend_command, faxscan_direct,
                              faxscan_vtdirect, faxscan_start, fax_polling, fax_syssend, unvsend_preview, form_command));
// And those with a tail of bytes that no field names.
static_assert(ulk_layout_end(multisize_body) == 16 && ulk_layout_end(extscan_stop_body) == 10 &&
              ulk_layout_end(fdl_file_list) == 38 && ulk_layout_end(msg_20) == 18 && ulk_layout_end(fax_tenkey) == 17 &&
              ulk_layout_end(faxbox_delete) == 24 && ulk_layout_end(form_reply) == 32 &&
              ulk_layout_end(unvsend_start) == 11848);
// The whole-message chains are their header and their body.
static_assert(faxscan_direct.size == QZ_MSG_HEADER_SIZE + settings_11732.size &&
              faxscan_vtdirect.size == QZ_MSG_HEADER_SIZE + settings_11820.size &&
              faxscan_start.size == QZ_MSG_HEADER_SIZE + settings_14436.size &&
              fax_polling.size == QZ_MSG_HEADER_SIZE + settings_11024.size &&
              form_command.size == QZ_MSG_HEADER_SIZE + settings_4448.size &&
              faxscan_vtmanual.size == QZ_MSG_HEADER_SIZE + settings_3500.size &&
              unvsend_start.size == 8348 + settings_3500.size + 4);

int swap_u32_pair(uint8_t* p) { return ulk_walk(u32_pair, p); }
int swap_id_list(uint8_t* body) { return ulk_walk(id_list, body); }
int swap_fdl_file_list(uint8_t* body) { return ulk_walk(fdl_file_list, body); }
int swap_fdl_password(uint8_t* p) { return ulk_walk(fdl_password, p); }
int swap_inqsts_body(uint8_t* p) { return ulk_walk(inqsts_body, p); }
int swap_timer_body(uint8_t* p) { return ulk_walk(timer_body, p); }
int swap_multisize_body(uint8_t* p) { return ulk_walk(multisize_body, p); }
int swap_vncstart_body(uint8_t* p) { return ulk_walk(vncstart_body, p); }
int swap_passwd_body(uint8_t* p) { return ulk_walk(passwd_body, p); }
int swap_getprevimg_body(uint8_t* p) { return ulk_walk(getprevimg_body, p); }
int swap_multiinfo_reply_body(uint8_t* p) { return ulk_walk(multiinfo_reply_body, p); }
int swap_densset_body(uint8_t* p) { return ulk_walk(densset_body, p); }
int swap_pdl_secured_body(uint8_t* p) { return ulk_walk(pdl_secured_body, p); }
int swap_extscan_stop_body(uint8_t* p) { return ulk_walk(extscan_stop_body, p); }
int swap_ldap_entry(uint8_t* p) { return ulk_walk(ldap_entry, p); }
int swap_ldap_search_body(uint8_t* p) { return ulk_walk(ldap_search_body, p); }
int swap_settings_2488(uint8_t* p) { return ulk_walk(settings_2488, p); }
int swap_cstset_body(uint8_t* p) { return ulk_walk(cstset_body, p); }
int swap_faxscan_settings(uint8_t* p) { return ulk_walk(faxscan_settings, p); }
int swap_settings_3500(uint8_t* p) { return ulk_walk(settings_3500, p); }
int swap_settings_4448(uint8_t* p) { return ulk_walk(settings_4448, p); }
int swap_settings_11024(uint8_t* p) { return ulk_walk(settings_11024, p); }
int swap_settings_11732(uint8_t* p) { return ulk_walk(settings_11732, p); }
int swap_settings_11820(uint8_t* p) { return ulk_walk(settings_11820, p); }
int swap_settings_14436(uint8_t* p) { return ulk_walk(settings_14436, p); }
int swap_msg_20(uint8_t* p) { return ulk_walk(msg_20, p); }
int swap_msg_24(uint8_t* p) { return ulk_walk(msg_24, p); }
int swap_msg_28(uint8_t* p) { return ulk_walk(msg_28, p); }
int swap_fax_tenkey(uint8_t* p) { return ulk_walk(fax_tenkey, p); }
int swap_faxbox_delete(uint8_t* p) { return ulk_walk(faxbox_delete, p); }
int swap_faxprint_command(uint8_t* p) { return ulk_walk(faxprint_command, p); }
int swap_fax_forward(uint8_t* p) { return ulk_walk(fax_forward, p); }
int swap_handprt_start(uint8_t* p) { return ulk_walk(handprt_start, p); }
int swap_unvsend_ud_stop(uint8_t* p) { return ulk_walk(unvsend_ud_stop, p); }
int swap_unvsend_adrmodify(uint8_t* p) { return ulk_walk(unvsend_adrmodify, p); }
int swap_form_reply(uint8_t* p) { return ulk_walk(form_reply, p); }
int swap_faxscan_restart(uint8_t* p) { return ulk_walk(faxscan_restart, p); }
int swap_faxscan_cl_resodens(uint8_t* p) { return ulk_walk(faxscan_cl_resodens, p); }
int swap_faxscan_vtmanual(uint8_t* p) { return ulk_walk(faxscan_vtmanual, p); }
int swap_unvsend_command(uint8_t* p) { return ulk_walk(unvsend_command, p); }
int swap_faxscan_direct(uint8_t* p) { return ulk_walk(faxscan_direct, p); }
int swap_faxscan_vtdirect(uint8_t* p) { return ulk_walk(faxscan_vtdirect, p); }
int swap_faxscan_start(uint8_t* p) { return ulk_walk(faxscan_start, p); }
int swap_fax_polling(uint8_t* p) { return ulk_walk(fax_polling, p); }
int swap_fax_syssend(uint8_t* p) { return ulk_walk(fax_syssend, p); }
int swap_unvsend_preview(uint8_t* p) { return ulk_walk(unvsend_preview, p); }
int swap_unvsend_start(uint8_t* p) { return ulk_walk(unvsend_start, p); }
int swap_form_command(uint8_t* p) { return ulk_walk(form_command, p); }
