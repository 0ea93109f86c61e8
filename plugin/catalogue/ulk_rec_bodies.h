// Message body records of the core, fax, print, send, form, scan-extension
// and file-download commands: small fixed bodies, the two count-driven
// lists, the setting chains of fax, send and form jobs, and their
// whole-message records. Each record is a layout table (named as its routine
// without "swap_") and a routine of the same name that walks it and returns
// the declared size. A body stands at byte 16 of its message; a
// whole-message record begins with the message header.
#pragma once
#include <cstdint>

#include "catalogue/ulk_converters.h"
#include "catalogue/ulk_item_heads.h"
#include "catalogue/ulk_layout.h"
#include "catalogue/ulk_msg_header.h"
#include "catalogue/ulk_rec_job_settings.h"
#include "catalogue/ulk_rec_lists.h"

// The 4-byte head (two u16 words) that stands right in front of a setting
// block at `block`; the enclosing body converts it.
constexpr ulk_field Head(uint32_t block) { return Fn(block - 4, swap_u16_pair, 4); }

// The message header as a field of a whole-message record.
constexpr ulk_field Header() { return Fn(0, swap_msg_header, QZ_MSG_HEADER_SIZE); }

ULK_LAYOUT(u32_pair, 8, U32(0, 2));
ULK_LAYOUT(fdl_password, 34, U16(0), Bytes(2, 32));

// The count-driven lists trust no count: an entry is converted only while it
// lies wholly inside the message, one that reaches past it ends in the
// guard's fault. The count at 0 is reversed first and read back
// network-to-host, which gives its host value in a command on its way out;
// the entries never cover the count, so one reading serves every comparison.
// Declared sizes: the count and one entry (and two spare bytes in the file
// list), whatever the count.
ULK_LAYOUT(id_list, 12, U32(0), List(4, u32_pair, 0, ulk_count::net_s32, 0));
ULK_LAYOUT(fdl_file_list, 40, U32(0), List(4, fdl_password, 0, ulk_count::net_u32, 0, 34));

ULK_LAYOUT(inqsts_body, 8, U32(0), U16(4, 2));
ULK_LAYOUT(timer_body, 8, U16(0), U16(6));
ULK_LAYOUT(multisize_body, 216, U16(0, 5), U16(12, 2));
ULK_LAYOUT(vncstart_body, 392, Bytes(0, 392));
ULK_LAYOUT(passwd_body, 52, Head(4), Rec(4, js_48));
ULK_LAYOUT(getprevimg_body, 56, Head(4), Rec(4, js_52));
ULK_LAYOUT(multiinfo_reply_body, 8, U16(0, 4));
ULK_LAYOUT(densset_body, 16, U32(0, 2), Head(12), Rec(12, js_4b));
ULK_LAYOUT(pdl_secured_body, 16, Bytes(0, 8), Rec(8, u32_pair));
ULK_LAYOUT(extscan_stop_body, 56, U32(0, 2), U16(8));
ULK_LAYOUT(ldap_entry, 140, U16(0, 4), Bytes(8, 132));
ULK_LAYOUT(ldap_search_body, 876, U16(0), U32(4), Rec(8, ldap_entry, 5, 140), Bytes(708, 168));

// Setting chains: each block behind its head.
ULK_LAYOUT(settings_2488, 2488, Head(4), Rec(4, job_settings));
ULK_LAYOUT(cstset_body, 2496, U32(0, 2), Rec(8, settings_2488));
ULK_LAYOUT(faxscan_settings, 3412, Head(4), Rec(4, job_settings), Head(2492), Rec(2492, job_block_68), Head(2564),
           Rec(2564, job_block_792), Head(3360), Rec(3360, job_block_52));
ULK_LAYOUT(settings_3500, 3500, Head(4), Rec(4, job_settings), Head(2492), Rec(2492, job_block_68), Head(2564),
           Rec(2564, job_block_84), Head(2652), Rec(2652, job_block_792), Head(3448), Rec(3448, job_block_52));
// Bytes 2488 to 2495 are not converted: the second head stands at 2496.
ULK_LAYOUT(settings_4448, 4448, Head(4), Rec(4, job_settings), Head(2500), Rec(2500, job_block_792), Head(3296),
           Rec(3296, job_block_1152));
ULK_LAYOUT(settings_11024, 11024, Head(4), Rec(4, job_block_11008), Head(11016), Rec(11016, job_block_8));
ULK_LAYOUT(settings_11732, 11732, Rec(0, faxscan_settings), Head(3416), Rec(3416, job_block_8316));
ULK_LAYOUT(settings_11820, 11820, Rec(0, settings_3500), Head(3504), Rec(3504, job_block_8316));
ULK_LAYOUT(settings_14436, 14436, Rec(0, faxscan_settings), Head(3416), Rec(3416, job_block_11008), Head(14428),
           Rec(14428, job_block_8));

// Whole-message records.
ULK_LAYOUT(msg_20, 20, Header(), U16(16));
ULK_LAYOUT(msg_24, 24, Header(), U32(16, 2));
ULK_LAYOUT(msg_28, 28, Header(), U32(16, 2), U16(24, 2));
ULK_LAYOUT(fax_tenkey, 20, Header(), Bytes(16, 1));
ULK_LAYOUT(faxbox_delete, 28, Header(), Rec(16, js_8g));
ULK_LAYOUT(faxprint_command, 32, Header(), Rec(16, js_8g), Rec(24, u32_pair));
ULK_LAYOUT(fax_forward, 180, Header(), Bytes(16, 122), U16(138), Bytes(140, 21), Rec(164, js_8g), Rec(172, u32_pair));
ULK_LAYOUT(handprt_start, 504, Header(), Rec(16, js_8g), Rec(24, u32_pair), U16(32, 2), Rec(36, js_48),
           Rec(84, js_420));
ULK_LAYOUT(unvsend_ud_stop, 28, Header(), U16(16), U32(20, 2));
ULK_LAYOUT(unvsend_adrmodify, 1380, Header(), U32(16, 2), Rec(816, address_modify));
ULK_LAYOUT(form_reply, 36, Header(), Fn(16, swap_reply_status, 12), U32(28));
ULK_LAYOUT(faxscan_restart, 3436, Header(), Rec(16, faxscan_settings), U32(3428, 2));
ULK_LAYOUT(faxscan_cl_resodens, 3524, Header(), Rec(16, settings_3500), U32(3516, 2));
ULK_LAYOUT(faxscan_vtmanual, 3516, Header(), Rec(16, settings_3500));
ULK_LAYOUT(unvsend_command, 3524, Header(), U32(16, 2), Rec(24, settings_3500));
ULK_LAYOUT(faxscan_direct, 11748, Header(), Rec(16, settings_11732));
ULK_LAYOUT(faxscan_vtdirect, 11836, Header(), Rec(16, settings_11820));
ULK_LAYOUT(faxscan_start, 14452, Header(), Rec(16, settings_14436));
ULK_LAYOUT(fax_polling, 11040, Header(), Rec(16, settings_11024));
ULK_LAYOUT(fax_syssend, 12788, Header(), Head(20), Rec(20, job_settings), Head(2508), Rec(2508, job_block_792),
           Head(3304), Rec(3304, job_block_1152), Head(4460), Rec(4460, job_block_8316), Head(12780),
           Rec(12780, job_block_8));
ULK_LAYOUT(unvsend_preview, 4456, Header(), Head(20), Rec(20, job_settings), Head(2508), Rec(2508, job_block_792),
           Head(3304), Rec(3304, job_block_1152));
// The one chain that carries its 8316- and 8-byte blocks in front of the
// main settings; bytes 11848 to 11851 are not converted.
ULK_LAYOUT(unvsend_start, 11852, Header(), Head(20), Rec(20, job_block_8316), Head(8340), Rec(8340, job_block_8),
           Rec(8348, settings_3500));
ULK_LAYOUT(form_command, 4464, Header(), Rec(16, settings_4448));

int swap_u32_pair(uint8_t* p);
int swap_id_list(uint8_t* body);
int swap_fdl_file_list(uint8_t* body);
int swap_fdl_password(uint8_t* p);
int swap_inqsts_body(uint8_t* p);
int swap_timer_body(uint8_t* p);
int swap_multisize_body(uint8_t* p);
int swap_vncstart_body(uint8_t* p);
int swap_passwd_body(uint8_t* p);
int swap_getprevimg_body(uint8_t* p);
int swap_multiinfo_reply_body(uint8_t* p);
int swap_densset_body(uint8_t* p);
int swap_pdl_secured_body(uint8_t* p);
int swap_extscan_stop_body(uint8_t* p);
int swap_ldap_entry(uint8_t* p);
int swap_ldap_search_body(uint8_t* p);
int swap_settings_2488(uint8_t* p);
int swap_cstset_body(uint8_t* p);
int swap_faxscan_settings(uint8_t* p);
int swap_settings_3500(uint8_t* p);
int swap_settings_4448(uint8_t* p);
int swap_settings_11024(uint8_t* p);
int swap_settings_11732(uint8_t* p);
int swap_settings_11820(uint8_t* p);
int swap_settings_14436(uint8_t* p);
int swap_msg_20(uint8_t* p);
int swap_msg_24(uint8_t* p);
int swap_msg_28(uint8_t* p);
int swap_fax_tenkey(uint8_t* p);
int swap_faxbox_delete(uint8_t* p);
int swap_faxprint_command(uint8_t* p);
int swap_fax_forward(uint8_t* p);
int swap_handprt_start(uint8_t* p);
int swap_unvsend_ud_stop(uint8_t* p);
int swap_unvsend_adrmodify(uint8_t* p);
int swap_form_reply(uint8_t* p);
int swap_faxscan_restart(uint8_t* p);
int swap_faxscan_cl_resodens(uint8_t* p);
int swap_faxscan_vtmanual(uint8_t* p);
int swap_unvsend_command(uint8_t* p);
int swap_faxscan_direct(uint8_t* p);
int swap_faxscan_vtdirect(uint8_t* p);
int swap_faxscan_start(uint8_t* p);
int swap_fax_polling(uint8_t* p);
int swap_fax_syssend(uint8_t* p);
int swap_unvsend_preview(uint8_t* p);
int swap_unvsend_start(uint8_t* p);
int swap_form_command(uint8_t* p);

// The whole-message record of the header-only commands (manual fax, cut-off):
// the message header alone, 16 bytes; the header's own routine serves.
inline constexpr qz_record_fn swap_msg_16 = swap_msg_header;

// Catalogue converters with a name of their own. The memory-box and
// try-print fax scans: the header, then the 3412-byte settings body that the
// fax scan restart carries behind its header: 3428.
inline constexpr qz_send_converter qzConvertCommand_TXFAXSCAN_MEMBOX = qz_send_header_body<swap_faxscan_settings>;
inline constexpr qz_send_converter qzConvertCommand_TXFAXSCAN_TRYPRT = qz_send_header_body<swap_faxscan_settings>;
// The replies of the three form rows: the whole-message form reply, 36.
inline constexpr qz_recv_converter qzConvertReply_TXFORM_SESSIONOPEN = qz_recv_whole<swap_form_reply>;
