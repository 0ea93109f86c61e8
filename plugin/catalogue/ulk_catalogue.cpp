// The catalogue's data: the 49 function groups in lookup order and their
// command rows with their converters. A row without a converter in one
// direction passes its messages unchanged in that direction.
#include "catalogue/ulk_catalogue.h"

#include "catalogue/ulk_converters.h"
#include "catalogue/ulk_item_heads.h"
#include "catalogue/ulk_rec_bodies.h"
#include "catalogue/ulk_rec_hdr_body.h"
#include "catalogue/ulk_rec_lists.h"
#include "catalogue/ulk_service_items.h"
#include "catalogue/ulk_status_items.h"
#include "catalogue/ulk_user_items.h"

namespace {

constexpr qz_cmd_desc cmds_core[] = {
    {"QZ_TXCORE_PRTONLINE", 0x0001, QZ_SEND_H, QZ_RECV_RS},
    {"QZ_TXCORE_TXTPRINT", 0x00EF, QZ_SEND_H, QZ_RECV_NOTHING},
    {"QZ_TXCORE_SERVSTART", 0x00F0, qzConvertCommand_TXCORE_SERVSTART, qzConvertReply_TXCORE_SERVSTART},
    {"QZ_TXCORE_USERSTART", 0x00F1, nullptr, nullptr},
    {"QZ_TXCORE_VNCSTART", 0x00F2, qz_send_header_body<swap_vncstart_body>, QZ_RECV_RS},
    {"QZ_TXCORE_STOP", 0x0100, qz_send_header_body<swap_id_list>, QZ_RECV_RS},
    {"QZ_TXCORE_PRTOFFLINE", 0x0101, QZ_SEND_H, QZ_RECV_RS},
    {"QZ_TXCORE_SERVSTOP", 0x01F0, qzConvertCommand_TXCORE_SERVSTOP, qzConvertReply_TXCORE_SERVSTOP},
    {"QZ_TXCORE_USERSTOP", 0x01F1, nullptr, nullptr},
    {"QZ_TXCORE_INQSTS", 0x0200, qz_send_header_body<swap_inqsts_body>, QZ_RECV_NOTHING},
    {"QZ_TXCORE_PASSWD", 0x0201, qz_send_header_body<swap_passwd_body>, qz_recv_header_body<swap_u16_pair>},
    {"QZ_TXCORE_ADM_PASSWD", 0x0202, qz_send_header_body<swap_passwd_body>, qz_recv_header_body<swap_u16_pair>},
    {"QZ_TXCORE_VORNINQ", 0x02E0, nullptr, nullptr},
    {"QZ_TXCORE_USERINQ", 0x02F0, qzConvertCommand_TXCORE_USERINQ, qzConvertReply_TXCORE_USERINQ},
    {"QZ_TXCORE_SERVINQ", 0x02F1, qzConvertCommand_TXCORE_SERVINQ, qzConvertReply_TXCORE_SERVINQ},
    {"QZ_TXCORE_READDATA", 0x02F2, nullptr, nullptr},
    {"QZ_TXCORE_IDINQ", 0x02F3, nullptr, nullptr},
    {"QZ_TXCORE_RANGEINQ", 0x02F4, nullptr, nullptr},
    {"QZ_TXCORE_JOBLISTINQ", 0x02F5, qz_send_whole<swap_joblist_inquiry>, qzConvertReply_TXCORE_JOBLISTINQ},
    {"QZ_TXCORE_LOGINQ", 0x02F6, qz_send_whole<swap_log_inquiry>, qzConvertReply_TXCORE_LOGINQ},
    {"QZ_TXCORE_SW", 0x0300, qz_send_header_body<swap_u16_pair>, QZ_RECV_NOTHING},
    {"QZ_TXCORE_TIMER", 0x0301, qz_send_header_body<swap_timer_body>, QZ_RECV_NOTHING},
    {"QZ_TXCORE_MULTISIZE", 0x0302, qz_send_header_body<swap_multisize_body>, QZ_RECV_NOTHING},
    {"QZ_TXCORE_INSERTSIZE", 0x0303, qz_send_header_body<swap_multisize_body>, QZ_RECV_NOTHING},
    {"QZ_TXCORE_PLATECLEAN", 0x0304, QZ_SEND_H, QZ_RECV_RS},
    {"QZ_TXCORE_PROMOTE", 0x0305, qz_send_header_body<swap_id_list>, QZ_RECV_RS},
    {"QZ_TXCORE_VORNSET", 0x03E0, nullptr, nullptr},
    {"QZ_TXCORE_USERSET", 0x03F0, qzConvertCommand_TXCORE_USERSET, qzConvertReply_TXCORE_USERSET},
    {"QZ_TXCORE_SERVSET", 0x03F1, qzConvertCommand_TXCORE_SERVSET, qzConvertReply_TXCORE_SERVSET},
    {"QZ_TXCORE_WRITEDATA", 0x03F2, nullptr, nullptr},
    {"QZ_TXCORE_IDSET", 0x03F3, nullptr, nullptr},
    {"QZ_TXCORE_USERINIT", 0xC0F0, qz_send_header_body<swap_item_head>, qz_recv_header_body<swap_u16_pair>},
    {"QZ_TXCORE_SERVINIT", 0xC0F1, qzConvertCommand_TXCORE_SERVINIT, qzConvertReply_TXCORE_SERVINIT},
    {"QZ_TXCORE_FACTSCAN", 0xC0F2, QZ_SEND_H, QZ_RECV_NOTHING},
    {"QZ_TXCORE_FACTDFSCAN", 0xC0F4, QZ_SEND_H, QZ_RECV_NOTHING},
    {"QZ_TXCORE_FACTDFSCAN_1PDS", 0xC0FA, QZ_SEND_H, QZ_RECV_NOTHING},
    {"QZ_TXCORE_FACTPG", 0xC0F3, qz_send_header_body<swap_rec_6>, QZ_RECV_NOTHING},
    {"QZ_TXCORE_READSTS", 0x02F7, qzConvertCommand_TXCORE_READSTS, qzConvertReply_TXCORE_READSTS},
    {"QZ_TXCORE_FACTSEQPG", 0xC0F5, qz_send_header_body<swap_u16_pair>, QZ_RECV_NOTHING},
    {"QZ_TXCORE_GETPREVIMG", 0xC001, qz_send_header_body<swap_getprevimg_body>, qzConvertReply_TXCORE_GETPREVIMG},
    {"QZ_TXCORE_MULTIINFO", 0x0203, QZ_SEND_H, qz_recv_header_body<swap_multiinfo_reply_body>},
    {"QZ_RXCORE_STSREP", 0x1000, qzConvertCommand_RXCORE_STSREP, nullptr},
    {"QZ_TXCORE_FACTPRINTERTIMBEL", 0xC0F8, qz_send_header_body<swap_u16_pair>, QZ_RECV_NOTHING},
    {"QZ_TXCORE_MAX", 0xE202, nullptr, nullptr},
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_cs[] = {
    {"QZ_TXCS_START", 0x0000, qz_send_header_body<swap_copy_start_body>, QZ_RECV_RS},
    {"QZ_TXCS_RESTART", 0x0001, qz_send_header_body<swap_copy_restart_body>, QZ_RECV_RS},
    {"QZ_TXCS_STORRESTA", 0x0002, qz_send_header_body<swap_copy_restart_body>, QZ_RECV_RS},
    {"QZ_TXCS_PROOFRESTA", 0x0003, qz_send_header_body<swap_copy_restart_body>, QZ_RECV_RS},
    {"QZ_TXCS_PREVSTART", 0x0007, qz_send_whole<swap_cs_preview>, qz_recv_whole<swap_preview_reply>},
    {"QZ_TXCS_STORESTOP", 0x0101, qz_send_header_body<swap_cstset_body>, QZ_RECV_RS},
    {"QZ_TXCS_APS", 0x0201, qz_send_header_body<swap_copy_start_body>, QZ_RECV_NOTHING},
    {"QZ_TXCS_AMS", 0x0202, qz_send_header_body<swap_copy_start_body>, QZ_RECV_NOTHING},
    {"QZ_TXCS_DENSSET", 0x0301, nullptr, nullptr},
    {"QZ_TXCS_PREVOPEN", 0xC001, qz_send_whole<swap_cs_preview>, qz_recv_whole<swap_preview_reply>},
    {"QZ_TXCS_PREVCLOSE", 0xC002, qz_send_whole<swap_cs_preview>, qz_recv_whole<swap_preview_reply>},
    {"QZ_TXCS_PREVALLCLOSE", 0xC003, qz_send_whole<swap_cs_preview>, qz_recv_whole<swap_preview_reply>},
    {"QZ_TXCS_PREVCANCEL", 0xC004, qz_send_whole<swap_cs_preview>, qz_recv_whole<swap_preview_reply>},
    {"QZ_TXCS_PREVZOOM", 0xC005, qz_send_whole<swap_cs_preview>, qz_recv_whole<swap_preview_reply>},
    {"QZ_TXCS_PREVCHG", 0xC006, qz_send_whole<swap_cs_preview>, qz_recv_whole<swap_preview_reply>},
    {"QZ_TXCS_PLTOPEN_ORGSIZE", 0x0203, qz_send_header_body<swap_copy_start_body>, qz_recv_header_body<swap_pltopen_reply_body>},
    {"QZ_TXCS_MAX", 0xC007, nullptr, nullptr},
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_cp[] = {
    {"QZ_TXCP_RESTART", 0x0001, qz_send_header_body<swap_copy_restart_body>, QZ_RECV_RS},
    {"QZ_TXCP_RESTARTCHK", 0x0002, qz_send_header_body<swap_copy_restart_body>, QZ_RECV_RS},
    {"QZ_TXCP_CHKPRINT", 0x0003, qz_send_header_body<swap_copy_restart_body>, QZ_RECV_RS},
    {"QZ_TXCP_PRTCNT", 0x0004, qz_send_header_body<swap_copy_restart_body>, QZ_RECV_RS},
    {"QZ_TXCP_NOCHKPRINT", 0x0005, qz_send_header_body<swap_copy_restart_body>, QZ_RECV_RS},
    {"QZ_TXCP_RESUME", 0x0006, QZ_SEND_H, QZ_RECV_RS},
    {"QZ_TXCP_STOP", 0x0100, qz_send_header_body<swap_id_list>, QZ_RECV_RS},
    {"QZ_TXCP_PAUSE", 0x0102, QZ_SEND_H, QZ_RECV_RS},
    {"QZ_TXCP_DENSSET", 0x0301, qz_send_header_body<swap_densset_body>, QZ_RECV_NOTHING},
    {"QZ_TXCP_CSTSET", 0x0302, qz_send_header_body<swap_cstset_body>, QZ_RECV_NOTHING},
    {"QZ_TXCP_MAX", 0x0906, nullptr, nullptr},
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_rcp[] = {
    {"QZ_TXRCP_RESTART", 0x0001, qz_send_header_body<swap_id_list>, QZ_RECV_RS},
    {"QZ_TXRCP_STOP", 0x0100, qz_send_header_body<swap_id_list>, QZ_RECV_RS},
    {"QZ_TXRCP_CSTSET", 0x0302, qz_send_header_body<swap_id_list>, QZ_RECV_RS},
    {"QZ_TXRCP_MAX", 0x0902, nullptr, nullptr},
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_lprint[] = {
    {"QZ_TXLP_RESTART", 0x0001, nullptr, nullptr},
    {"QZ_TXLP_STOP", 0x0100, qz_send_header_body<swap_id_list>, QZ_RECV_RS},
    {"QZ_TXLP_PAUSE", 0x0102, nullptr, nullptr},
    {"QZ_TXLP_CSTSET", 0x0302, qz_send_header_body<swap_id_list>, QZ_RECV_RS},
    {"QZ_TXLP_MAX", 0x0303, nullptr, nullptr},
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_lprint2[] = {
    {"QZ_TXLP2_RESTART", 0x0001, nullptr, nullptr},
    {"QZ_TXLP2_STOP", 0x0100, qz_send_header_body<swap_id_list>, QZ_RECV_RS},
    {"QZ_TXLP2_PAUSE", 0x0102, nullptr, nullptr},
    {"QZ_TXLP2_CSTSET", 0x0302, qz_send_header_body<swap_cstset_body>, QZ_RECV_NOTHING},
    {"QZ_TXLP2_MAX", 0x0303, nullptr, nullptr},
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_pdlprint[] = {
    {"QZ_TXPDL_RESTART", 0x0001, qz_send_header_body<swap_id_list>, QZ_RECV_RS},
    {"QZ_TXPDL_SECURED", 0x0002, qz_send_header_body<swap_pdl_secured_body>, QZ_RECV_RS},
    {"QZ_TXPDL_ERRSKIP", 0x0003, qz_send_header_body<swap_id_list>, QZ_RECV_RS},
    {"QZ_TXPDL_FORMFEED", 0x0004, qz_send_header_body<swap_id_list>, QZ_RECV_RS},
    {"QZ_TXPDL_STOP", 0x0100, qz_send_header_body<swap_id_list>, QZ_RECV_RS},
    {"QZ_TXPDL_PAUSE", 0x0102, qz_send_header_body<swap_id_list>, QZ_RECV_RS},
    {"QZ_TXPDL_CSTSET", 0x0302, qz_send_header_body<swap_cstset_body>, QZ_RECV_NOTHING},
    {"QZ_TXPDL_MAX", 0x0902, nullptr, nullptr},
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_rcvprint[] = {
    {"QZ_TXRP_RESTART", 0x0001, nullptr, nullptr},
    {"QZ_TXRP_STOP", 0x0100, nullptr, nullptr},
    {"QZ_TXRP_PAUSE", 0x0102, nullptr, nullptr},
    {"QZ_TXRP_CSTSET", 0x0302, nullptr, nullptr},
    {"QZ_TXRP_MAX", 0x0303, nullptr, nullptr},
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_report[] = {
    {"QZ_TXREP_START", 0x0000, qz_send_whole<swap_report_start>, QZ_RECV_RS},
    {"QZ_TXREP_RESTART", 0x0001, nullptr, nullptr},
    {"QZ_TXREP_STOP", 0x0100, qz_send_whole<swap_status_report_head>, QZ_RECV_RS},
    {"QZ_TXREP_PAUSE", 0x0102, nullptr, nullptr},
    {"QZ_TXREP_CSTSET", 0x0302, qz_send_header_body<swap_cstset_body>, QZ_RECV_NOTHING},
    {"QZ_TXREP_MAX", 0x0502, nullptr, nullptr},
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_repprint[] = {
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_spool[] = {
    {"QZ_TXSPL_STOP", 0x0100, qz_send_header_body<swap_id_list>, QZ_RECV_RS},
    {"QZ_TXSPL_MAX", 0x0101, nullptr, nullptr},
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_remoteprt[] = {
    {"QZ_TXRMTP_RESTART", 0x0001, qz_send_header_body<swap_id_list>, QZ_RECV_RS},
    {"QZ_TXRMTP_STOP", 0x0100, qz_send_header_body<swap_id_list>, QZ_RECV_RS},
    {"QZ_TXRMTP_PAUSE", 0x0102, qz_send_header_body<swap_id_list>, QZ_RECV_RS},
    {"QZ_TXRMTP_CSTSET", 0x0302, qz_send_header_body<swap_cstset_body>, QZ_RECV_NOTHING},
    {"QZ_TXRMTP_MAX", 0x0701, nullptr, nullptr},
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_handprt[] = {
    {"QZ_TXHANDP_FBSTART", 0x0001, qz_send_whole<swap_handprt_start>, QZ_RECV_RS},
    {"QZ_TXHANDP_SBSTART", 0x0002, qz_send_whole<swap_handprt_start>, QZ_RECV_RS},
    {"QZ_TXHANDP_STOP", 0x0100, qz_send_whole<swap_msg_28>, QZ_RECV_RS},
    {"QZ_TXHANDP_MAX", 0x0101, nullptr, nullptr},
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_faxcore[] = {
    {"QZ_TXFAXCORE_HOOK", 0x0001, qz_send_whole<swap_msg_20>, QZ_RECV_RS},
    {"QZ_TXFAXCORE_POLLING", 0x0002, qz_send_whole<swap_fax_polling>, QZ_RECV_RS},
    {"QZ_TXFAXCORE_SYSSEND", 0x0003, qz_send_whole<swap_fax_syssend>, QZ_RECV_RS},
    {"QZ_TXFAXCORE_TENKEY", 0x0301, qz_send_whole<swap_fax_tenkey>, QZ_RECV_RS},
    {"QZ_TXFAXCORE_ONETOUCH", 0x0302, qz_send_whole<swap_msg_20>, QZ_RECV_RS},
    {"QZ_TXFAXCORE_VOLUME", 0x0303, qz_send_whole<swap_msg_20>, QZ_RECV_RS},
    {"QZ_TXFAXCORE_MANUAL", 0x0304, qz_send_whole<swap_msg_16>, QZ_RECV_RS},
    {"QZ_TXFAXCORE_MBOXDEL", 0x0501, qz_send_whole<swap_faxbox_delete>, QZ_RECV_RS},
    {"QZ_TXFAXCORE_FBOXDEL", 0x0502, qz_send_whole<swap_faxbox_delete>, QZ_RECV_RS},
    {"QZ_TXFAXCORE_SBOXDEL", 0x0503, qz_send_whole<swap_faxbox_delete>, QZ_RECV_RS},
    {"QZ_TXFAXCORE_MAX", 0x0504, nullptr, nullptr},
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_faxscan[] = {
    {"QZ_TXFAXSCAN_START", 0x0000, qz_send_whole<swap_faxscan_start>, QZ_RECV_RS},
    {"QZ_TXFAXSCAN_RESTART", 0x0001, qz_send_whole<swap_faxscan_restart>, QZ_RECV_RS},
    {"QZ_TXFAXSCAN_DIRECT", 0x0002, qz_send_whole<swap_faxscan_direct>, QZ_RECV_RS},
    {"QZ_TXFAXSCAN_RESO", 0x0003, qz_send_whole<swap_faxscan_restart>, QZ_RECV_RS},
    {"QZ_TXFAXSCAN_MEMBOX", 0x0004, qzConvertCommand_TXFAXSCAN_MEMBOX, QZ_RECV_RS},
    {"QZ_TXFAXSCAN_TRYPRT", 0x0005, qzConvertCommand_TXFAXSCAN_TRYPRT, QZ_RECV_RS},
    {"QZ_TXFAXSCAN_STOP", 0x0100, qz_send_whole<swap_msg_28>, QZ_RECV_RS},
    {"QZ_TXFAXSCAN_END", 0x0101, qz_send_whole<swap_msg_24>, QZ_RECV_RS},
    {"QZ_TXFAXSCAN_APS", 0x0201, nullptr, nullptr},
    {"QZ_TXFAXSCAN_AMS", 0x0202, nullptr, nullptr},
    {"QZ_TXFAXSCAN_MODESET", 0x0300, nullptr, nullptr},
    {"QZ_TXFAXSCAN_VT_DIRECT", 0x0007, qz_send_whole<swap_faxscan_vtdirect>, QZ_RECV_RS},
    {"QZ_TXFAXSCAN_VT_MANUAL", 0x0008, qz_send_whole<swap_faxscan_vtmanual>, QZ_RECV_RS},
    {"QZ_TXFAXSCAN_CL_RESODENS", 0x0009, qz_send_whole<swap_faxscan_cl_resodens>, QZ_RECV_RS},
    {"QZ_TXFAXSCAN_MAX", 0x0301, nullptr, nullptr},
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_faxfnc1[] = {
    {"QZ_TXFAX1_FORWARD", 0x0000, qz_send_whole<swap_fax_forward>, QZ_RECV_RS},
    {"QZ_TXFAX1_STOP", 0x0100, qz_send_whole<swap_msg_28>, QZ_RECV_RS},
    {"QZ_TXFAX1_CUTOFF", 0x0101, qz_send_whole<swap_msg_16>, QZ_RECV_RS},
    {"QZ_TXFAX1_MAX", 0x0102, nullptr, nullptr},
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_faxfnc2[] = {
    {"QZ_TXFAX2_STOP", 0x0100, qz_send_whole<swap_msg_28>, QZ_RECV_RS},
    {"QZ_TXFAX2_CUTOFF", 0x0101, qz_send_whole<swap_msg_16>, QZ_RECV_RS},
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_faxprint[] = {
    {"QZ_TXFAXPRT_MBOXPRT", 0x0001, qz_send_whole<swap_faxprint_command>, QZ_RECV_RS},
    {"QZ_TXFAXPRT_DOCPRT", 0x0002, qz_send_whole<swap_faxprint_command>, QZ_RECV_RS},
    {"QZ_TXFAXPRT_FBOXPRT", 0x0003, qz_send_whole<swap_faxprint_command>, QZ_RECV_RS},
    {"QZ_TXFAXPRT_SBOXPRT", 0x0004, qz_send_whole<swap_faxprint_command>, QZ_RECV_RS},
    {"QZ_TXFAXPRT_MAX", 0x0701, nullptr, nullptr},
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_unvsend[] = {
    {"QZ_TXUS_START", 0x0000, qz_send_whole<swap_unvsend_start>, qz_recv_whole<swap_preview_reply>},
    {"QZ_TXUS_STORRESTA", 0x0001, qz_send_whole<swap_unvsend_command>, qzConvertReply_TXUS_STORRESTA},
    {"QZ_TXUS_RESTART", 0x0002, qz_send_whole<swap_msg_24>, qz_recv_whole<swap_preview_reply>},
    {"QZ_TXUS_STOP", 0x0100, qz_send_whole<swap_msg_24>, qz_recv_whole<swap_preview_reply>},
    {"QZ_TXUS_END", 0x0101, qz_send_whole<swap_msg_24>, qz_recv_whole<swap_preview_reply>},
    {"QZ_TXUD_STOP", 0x0102, qz_send_whole<swap_unvsend_ud_stop>, qzConvertReply_TXUS_STORRESTA},
    {"QZ_TXUS_CANCEL", 0x0103, qz_send_whole<swap_msg_24>, qz_recv_whole<swap_preview_reply>},
    {"QZ_TXUS_AMS", 0x0202, qz_send_whole<swap_unvsend_command>, qz_recv_whole<swap_preview_reply>},
    {"QZ_TXUD_ADRMODIFY", 0x0300, qz_send_whole<swap_unvsend_adrmodify>, qz_recv_whole<swap_msg_20>},
    {"QZ_TXUS_DENSSET", 0x0301, qz_send_whole<swap_unvsend_command>, qz_recv_whole<swap_preview_reply>},
    {"QZ_TXUS_PREVOPEN", 0xC001, qz_send_whole<swap_unvsend_preview>, qz_recv_whole<swap_preview_reply>},
    {"QZ_TXUS_PREVCLOSE", 0xC002, qz_send_whole<swap_unvsend_preview>, qz_recv_whole<swap_preview_reply>},
    {"QZ_TXUS_PREVALLCLOSE", 0xC003, qz_send_whole<swap_unvsend_preview>, qz_recv_whole<swap_preview_reply>},
    {"QZ_TXUS_PREVCANCEL", 0xC004, qz_send_whole<swap_unvsend_preview>, qz_recv_whole<swap_preview_reply>},
    {"QZ_TXUS_PREVZOOM", 0xC005, qz_send_whole<swap_unvsend_preview>, qz_recv_whole<swap_preview_reply>},
    {"QZ_TXUS_PREVCHG", 0xC006, qz_send_whole<swap_unvsend_preview>, qz_recv_whole<swap_preview_reply>},
    {"QZ_TXUS_PAGEDEL", 0x0500, qz_send_whole<swap_unvsend_preview>, qz_recv_whole<swap_preview_reply>},
    {"QZ_TXUS_MAX", 0xC007, nullptr, nullptr},
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_dcsend[] = {
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_emailsend[] = {
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_fileshare[] = {
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_ftp[] = {
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_ifaxsend[] = {
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_jetsend[] = {
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_ldap[] = {
    {"QZ_TXLDAP_SERCH", 0x0001, qz_send_header_body<swap_ldap_search_body>, qzConvertReply_TXLDAP_SERCH},
    {"QZ_TXLDAP_STOP", 0x0101, qz_send_header_body<swap_id_list>, qzConvertReply_TXLDAP_SERCH},
    {"QZ_TXLDAP_END", 0x0102, QZ_SEND_H, qzConvertReply_TXLDAP_SERCH},
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_poprcv[] = {
    {"QZ_TXPOP_MANUALRCV", 0x0001, QZ_SEND_H, QZ_RECV_RS},
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_smtprcv[] = {
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_bscan[] = {
    {"QZ_TXBSCAN_START", 0x0000, qz_send_whole<swap_bscan_start>, qz_recv_whole<swap_box_reply>},
    {"QZ_TXBSCAN_RESTART", 0x0001, qz_send_whole<swap_bscan_command>, qz_recv_whole<swap_box_reply>},
    {"QZ_TXBSCAN_STORRESTA", 0x0002, qz_send_whole<swap_bscan_command>, qz_recv_whole<swap_box_reply>},
    {"QZ_TXBSCAN_STORECNT", 0x0004, nullptr, nullptr},
    {"QZ_TXBSCAN_STOP", 0x0100, qz_send_whole<swap_bscan_command>, qz_recv_whole<swap_box_reply>},
    {"QZ_TXBSCAN_STORESTOP", 0x0101, qz_send_whole<swap_bscan_command>, qz_recv_whole<swap_box_reply>},
    {"QZ_TXBSCAN_AMS", 0x0202, qz_send_whole<swap_bscan_start>, qz_recv_whole<swap_box_reply>},
    {"QZ_TXBSCAN_DENSSET", 0x0301, qz_send_whole<swap_bscan_start>, qz_recv_whole<swap_box_reply>},
    {"QZ_TXBSCAN_PREVSTART", 0x0007, qz_send_whole<swap_bscan_preview>, qz_recv_whole<swap_box_reply>},
    {"QZ_TXBSCAN_PREVOPEN", 0xC001, qz_send_whole<swap_bscan_preview>, qz_recv_whole<swap_box_reply>},
    {"QZ_TXBSCAN_PREVCLOSE", 0xC002, qz_send_whole<swap_bscan_preview>, qz_recv_whole<swap_box_reply>},
    {"QZ_TXBSCAN_PREVALLCLOSE", 0xC003, qz_send_whole<swap_bscan_preview>, qz_recv_whole<swap_box_reply>},
    {"QZ_TXBSCAN_PREVCANCEL", 0xC004, qz_send_whole<swap_bscan_preview>, qz_recv_whole<swap_box_reply>},
    {"QZ_TXBSCAN_PREVZOOM", 0xC005, qz_send_whole<swap_bscan_preview>, qz_recv_whole<swap_box_reply>},
    {"QZ_TXBSCAN_PREVCHG", 0xC006, qz_send_whole<swap_bscan_preview>, qz_recv_whole<swap_box_reply>},
    {"QZ_TXBSCAN_MAX", 0xC007, nullptr, nullptr},
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_boxs[] = {
    {"QZ_TXBOX_SEND", 0x0003, qz_send_whole<swap_box_send>, qz_recv_whole<swap_box_reply>},
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_boxp[] = {
    {"QZ_TXBP_START", 0x0000, qz_send_whole<swap_boxp_start>, qz_recv_whole<swap_box_reply>},
    {"QZ_TXBP_RESTART", 0x0001, qz_send_whole<swap_boxp_command>, qz_recv_whole<swap_box_reply>},
    {"QZ_TXBP_RESTARTCHK", 0x0002, qz_send_whole<swap_boxp_command>, qz_recv_whole<swap_box_reply>},
    {"QZ_TXBP_CHKPRINT", 0x0003, qz_send_whole<swap_boxp_command>, qz_recv_whole<swap_box_reply>},
    {"QZ_TXBP_PRTCNT", 0x0004, qz_send_whole<swap_boxp_command>, qz_recv_whole<swap_box_reply>},
    {"QZ_TXBP_STOP", 0x0100, qz_send_whole<swap_boxp_command>, qz_recv_whole<swap_box_reply>},
    {"QZ_TXBP_PAUSE", 0x0102, nullptr, nullptr},
    {"QZ_TXBP_APS", 0x0201, qz_send_whole<swap_boxp_start>, qz_recv_whole<swap_box_reply>},
    {"QZ_TXBP_DENSSET", 0x0301, qz_send_whole<swap_boxp_command>, qz_recv_whole<swap_box_reply>},
    {"QZ_TXBP_CSTSET", 0x0302, qz_send_whole<swap_boxp_command>, qz_recv_whole<swap_box_reply>},
    {"QZ_TXBP_MAX", 0x0902, nullptr, nullptr},
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_box[] = {
    {"QZ_TXBOX_SESSIONOPEN", 0x0000, qz_send_whole<swap_box_command>, qz_recv_whole<swap_box_reply>},
    {"QZ_TXBOX_COPY", 0x0001, qz_send_whole<swap_box_command>, qz_recv_whole<swap_box_reply>},
    {"QZ_TXBOX_MOVE", 0x0002, qz_send_whole<swap_box_command>, qz_recv_whole<swap_box_reply>},
    {"QZ_TXBOX_SEND", 0x0003, qz_send_whole<swap_box_send>, qz_recv_whole<swap_box_reply>},
    {"QZ_TXBOX_DOCMWEFW", 0x0004, qz_send_whole<swap_box_command>, qz_recv_whole<swap_box_reply>},
    {"QZ_TXBOX_FILEINS", 0x0005, qz_send_whole<swap_box_command>, qz_recv_whole<swap_box_reply>},
    {"QZ_TXBOX_DOCEDIT", 0x0006, qz_send_whole<swap_box_command>, qz_recv_whole<swap_box_reply>},
    {"QZ_TXBOX_SESSIONCLOSE", 0x0100, qz_send_whole<swap_box_command>, qz_recv_whole<swap_box_reply>},
    {"QZ_TXBOX_DEL", 0x0500, qz_send_whole<swap_box_command>, qz_recv_whole<swap_box_reply>},
    {"QZ_TXBOX_CLR", 0x0501, qz_send_whole<swap_box_command>, qz_recv_whole<swap_box_reply>},
    {"QZ_TXBOX_PAGEDEL", 0x0502, qz_send_whole<swap_box_command>, qz_recv_whole<swap_box_reply>},
    {"QZ_TXBOX_PREVOPEN", 0xC001, qz_send_whole<swap_box_command>, qz_recv_whole<swap_box_reply>},
    {"QZ_TXBOX_PREVCLOSE", 0xC002, qz_send_whole<swap_box_command>, qz_recv_whole<swap_box_reply>},
    {"QZ_TXBOX_PREVALLCLOSE", 0xC003, qz_send_whole<swap_box_command>, qz_recv_whole<swap_box_reply>},
    {"QZ_TXBOX_PREVCANCEL", 0xC004, qz_send_whole<swap_box_command>, qz_recv_whole<swap_box_reply>},
    {"QZ_TXBOX_PREVZOOM", 0xC005, qz_send_whole<swap_box_command>, qz_recv_whole<swap_box_reply>},
    {"QZ_TXBOX_PREVCHG", 0xC006, qz_send_whole<swap_box_command>, qz_recv_whole<swap_box_reply>},
    {"QZ_TXBOX_MAX", 0xC00C, nullptr, nullptr},
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_trans[] = {
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_datain[] = {
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_fdload[] = {
    {"QZ_TXFDL_START", 0x0000, qz_send_header_body<swap_fdl_file_list>, qzConvertReply_TXFDL_START},
    {"QZ_TXFDL_STOP", 0x0100, QZ_SEND_H, qzConvertReply_TXFDL_START},
    {"QZ_TXFDL_PASSWD", 0x0201, qz_send_header_body<swap_fdl_password>, qzConvertReply_TXFDL_START},
    {"QZ_TXFDL_DELETE", 0x0500, qz_send_header_body<swap_fdl_file_list>, qzConvertReply_TXFDL_START},
    {"QZ_TXFDL_MAX", 0x0501, nullptr, nullptr},
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_scsiscan[] = {
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_nwscan[] = {
    {"QZ_TXNWS_ONLINE", 0x0301, QZ_SEND_H, QZ_RECV_RS},
    {"QZ_TXNWS_OFFLINE", 0x0302, QZ_SEND_H, QZ_RECV_RS},
    {"QZ_TXNWS_MAX", 0x0303, nullptr, nullptr},
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_morravine[] = {
    {"QZ_TXMORAV_MAX", 0x0000, qz_send_header_body<swap_morravine_body>, nullptr},
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_user[] = {
    {"QZ_TXUSER_FEEDCLEAN", 0x0001, QZ_SEND_H, QZ_RECV_RS},
    {"QZ_TXUSER_WIRECLEAN", 0x0002, QZ_SEND_H, QZ_RECV_RS},
    {"QZ_TXUSER_ROLSTART", 0x0003, QZ_SEND_H, QZ_RECV_RS},
    {"QZ_TXUSER_STITCH", 0x0004, QZ_SEND_H, QZ_RECV_RS},
    {"QZ_TXUSER_ZOOM", 0x0005, QZ_SEND_H, QZ_RECV_RS},
    {"QZ_TXUSER_DENS", 0x0006, nullptr, nullptr},
    {"QZ_TXUSER_TMBL1PRINT", 0x0007, qz_send_header_body<swap_u16_pair>, QZ_RECV_RS},
    {"QZ_TXUSER_TMBL2PRINT", 0x0008, qz_send_header_body<swap_u16_pair>, QZ_RECV_RS},
    {"QZ_TXUSER_TMBL3PRINT", 0x0009, qz_send_header_body<swap_u16_pair>, QZ_RECV_RS},
    {"QZ_TXUSER_TMBL4PRINT", 0x000A, nullptr, nullptr},
    {"QZ_TXUSER_TMBL1SCAN", 0x000B, qz_send_header_body<swap_u16_pair>, QZ_RECV_RS},
    {"QZ_TXUSER_TMBL2SCAN", 0x000C, qz_send_header_body<swap_u16_pair>, QZ_RECV_RS},
    {"QZ_TXUSER_TMBL3SCAN", 0x000D, qz_send_header_body<swap_u16_pair>, QZ_RECV_RS},
    {"QZ_TXUSER_TMBL4SCAN", 0x000E, nullptr, nullptr},
    {"QZ_TXUSER_HS1P", 0x000F, nullptr, nullptr},
    {"QZ_TXUSER_HS2P", 0x0010, nullptr, nullptr},
    {"QZ_TXUSER_HS1R", 0x0011, nullptr, nullptr},
    {"QZ_TXUSER_HS2R", 0x0012, nullptr, nullptr},
    {"QZ_TXUSER_START", 0x0013, nullptr, nullptr},
    {"QZ_TXUSER_CLEANPAP1", 0x0014, nullptr, nullptr},
    {"QZ_TXUSER_CLEANPAP2", 0x0015, nullptr, nullptr},
    {"QZ_TXUSER_PRESSROLCLN", 0x0016, nullptr, nullptr},
    {"QZ_TXUSER_CALIBRATION", 0x0017, qz_send_header_body<swap_u16_pair>, QZ_RECV_RS},
    {"QZ_TXUSER_STOP", 0x0100, QZ_SEND_H, QZ_RECV_RS},
    {"QZ_TXUSER_END", 0x0101, nullptr, nullptr},
    {"QZ_TXUSER_MAX", 0xF06C, nullptr, nullptr},
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_form[] = {
    {"QZ_TXFORM_SESSIONOPEN", 0x0000, qz_send_whole<swap_form_command>, qzConvertReply_TXFORM_SESSIONOPEN},
    {"QZ_TXFORM_SESSIONCLOSE", 0x0100, qz_send_whole<swap_form_command>, qzConvertReply_TXFORM_SESSIONOPEN},
    {"QZ_TXFORM_DEL", 0x0500, qz_send_whole<swap_form_command>, qzConvertReply_TXFORM_SESSIONOPEN},
    {"QZ_TXFORM_MAX", 0xC007, nullptr, nullptr},
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_formscan[] = {
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_formcp[] = {
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_formbp[] = {
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_formump[] = {
    {"QZ_TXFORMUMP_START", 0x0000, nullptr, nullptr},
    {"QZ_TXFORMUMP_STOP", 0x0100, nullptr, nullptr},
    {"QZ_TXFORMUMP_CSTSET", 0x0302, nullptr, nullptr},
    {"QZ_TXFORMUMP_MAX", 0x0303, nullptr, nullptr},
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_extscan[] = {
    {"QZ_TXEXTSCAN_STOP", 0x0100, qz_send_header_body<swap_extscan_stop_body>, QZ_RECV_RS},
    {"QZ_TXEXTSCAN_MAX", 0x0101, nullptr, nullptr},
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_except[] = {
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_special[] = {
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_ui[] = {
    QZ_CMD_END,
};

constexpr qz_cmd_desc cmds_id_max[] = {
    QZ_CMD_END,
};

constexpr qz_func_desc func_core = {"QZ_FUNC_CORE", 0x0100, cmds_core};
constexpr qz_func_desc func_cs = {"QZ_FUNC_CS", 0x0110, cmds_cs};
constexpr qz_func_desc func_cp = {"QZ_FUNC_CP", 0x0111, cmds_cp};
constexpr qz_func_desc func_rcp = {"QZ_FUNC_RCP", 0x0112, cmds_rcp};
constexpr qz_func_desc func_lprint = {"QZ_FUNC_LPRINT", 0x0120, cmds_lprint};
constexpr qz_func_desc func_lprint2 = {"QZ_FUNC_LPRINT2", 0x0121, cmds_lprint2};
constexpr qz_func_desc func_pdlprint = {"QZ_FUNC_PDLPRINT", 0x0122, cmds_pdlprint};
constexpr qz_func_desc func_rcvprint = {"QZ_FUNC_RCVPRINT", 0x0123, cmds_rcvprint};
constexpr qz_func_desc func_report = {"QZ_FUNC_REPORT", 0x0124, cmds_report};
constexpr qz_func_desc func_repprint = {"QZ_FUNC_REPPRINT", 0x0125, cmds_repprint};
constexpr qz_func_desc func_spool = {"QZ_FUNC_SPOOL", 0x0126, cmds_spool};
constexpr qz_func_desc func_remoteprt = {"QZ_FUNC_REMOTEPRT", 0x0127, cmds_remoteprt};
constexpr qz_func_desc func_handprt = {"QZ_FUNC_HANDPRT", 0x0128, cmds_handprt};
constexpr qz_func_desc func_faxcore = {"QZ_FUNC_FAXCORE", 0x0130, cmds_faxcore};
constexpr qz_func_desc func_faxscan = {"QZ_FUNC_FAXSCAN", 0x0131, cmds_faxscan};
constexpr qz_func_desc func_faxfnc1 = {"QZ_FUNC_FAXFNC1", 0x0132, cmds_faxfnc1};
constexpr qz_func_desc func_faxfnc2 = {"QZ_FUNC_FAXFNC2", 0x0133, cmds_faxfnc2};
constexpr qz_func_desc func_faxprint = {"QZ_FUNC_FAXPRINT", 0x0134, cmds_faxprint};
constexpr qz_func_desc func_unvsend = {"QZ_FUNC_UNVSEND", 0x0140, cmds_unvsend};
constexpr qz_func_desc func_dcsend = {"QZ_FUNC_DCSEND", 0x0141, cmds_dcsend};
constexpr qz_func_desc func_emailsend = {"QZ_FUNC_EMAILSEND", 0x0142, cmds_emailsend};
constexpr qz_func_desc func_fileshare = {"QZ_FUNC_FILESHARE", 0x0143, cmds_fileshare};
constexpr qz_func_desc func_ftp = {"QZ_FUNC_FTP", 0x0144, cmds_ftp};
constexpr qz_func_desc func_ifaxsend = {"QZ_FUNC_IFAXSEND", 0x0145, cmds_ifaxsend};
constexpr qz_func_desc func_jetsend = {"QZ_FUNC_JETSEND", 0x0146, cmds_jetsend};
constexpr qz_func_desc func_ldap = {"QZ_FUNC_LDAP", 0x0147, cmds_ldap};
constexpr qz_func_desc func_poprcv = {"QZ_FUNC_POPRCV", 0x0150, cmds_poprcv};
constexpr qz_func_desc func_smtprcv = {"QZ_FUNC_SMTPRCV", 0x0151, cmds_smtprcv};
constexpr qz_func_desc func_bscan = {"QZ_FUNC_BSCAN", 0x0160, cmds_bscan};
constexpr qz_func_desc func_boxs = {"QZ_FUNC_BOXS", 0x0161, cmds_boxs};
constexpr qz_func_desc func_boxp = {"QZ_FUNC_BOXP", 0x0162, cmds_boxp};
constexpr qz_func_desc func_box = {"QZ_FUNC_BOX", 0x0163, cmds_box};
constexpr qz_func_desc func_trans = {"QZ_FUNC_TRANS", 0x0170, cmds_trans};
constexpr qz_func_desc func_datain = {"QZ_FUNC_DATAIN", 0x0180, cmds_datain};
constexpr qz_func_desc func_fdload = {"QZ_FUNC_FDLOAD", 0x0181, cmds_fdload};
constexpr qz_func_desc func_scsiscan = {"QZ_FUNC_SCSISCAN", 0x0190, cmds_scsiscan};
constexpr qz_func_desc func_nwscan = {"QZ_FUNC_NWSCAN", 0x0191, cmds_nwscan};
constexpr qz_func_desc func_morravine = {"QZ_FUNC_MORRAVINE", 0x01A0, cmds_morravine};
constexpr qz_func_desc func_user = {"QZ_FUNC_USER", 0x01B0, cmds_user};
constexpr qz_func_desc func_form = {"QZ_FUNC_FORM", 0x0200, cmds_form};
constexpr qz_func_desc func_formscan = {"QZ_FUNC_FORMSCAN", 0x0210, cmds_formscan};
constexpr qz_func_desc func_formcp = {"QZ_FUNC_FORMCP", 0x0220, cmds_formcp};
constexpr qz_func_desc func_formbp = {"QZ_FUNC_FORMBP", 0x0230, cmds_formbp};
constexpr qz_func_desc func_formump = {"QZ_FUNC_FORMUMP", 0x0240, cmds_formump};
constexpr qz_func_desc func_extscan = {"QZ_FUNC_EXTSCAN", 0x0250, cmds_extscan};
constexpr qz_func_desc func_except = {"QZ_FUNC_EXCEPT", 0x0F00, cmds_except};
constexpr qz_func_desc func_special = {"QZ_FUNC_SPECIAL", 0xD000, cmds_special};
constexpr qz_func_desc func_ui = {"QZ_FUNC_UI", 0xF000, cmds_ui};
constexpr qz_func_desc func_id_max = {"QZ_FUNC_ID_MAX", 0xF001, cmds_id_max};


constexpr size_t count_rows(const qz_cmd_desc* t) {
  size_t n = 0;
  while (t[n].cmdID != QZ_CMD_END_ID) ++n;
  return n;
}

}  // namespace

constexpr const qz_func_desc* g_func_table[QZ_FUNC_GROUP_COUNT + 1] = {
    &func_core,
    &func_cs,
    &func_cp,
    &func_rcp,
    &func_lprint,
    &func_lprint2,
    &func_pdlprint,
    &func_rcvprint,
    &func_report,
    &func_repprint,
    &func_spool,
    &func_remoteprt,
    &func_handprt,
    &func_faxcore,
    &func_faxscan,
    &func_faxfnc1,
    &func_faxfnc2,
    &func_faxprint,
    &func_unvsend,
    &func_dcsend,
    &func_emailsend,
    &func_fileshare,
    &func_ftp,
    &func_ifaxsend,
    &func_jetsend,
    &func_ldap,
    &func_poprcv,
    &func_smtprcv,
    &func_bscan,
    &func_boxs,
    &func_boxp,
    &func_box,
    &func_trans,
    &func_datain,
    &func_fdload,
    &func_scsiscan,
    &func_nwscan,
    &func_morravine,
    &func_user,
    &func_form,
    &func_formscan,
    &func_formcp,
    &func_formbp,
    &func_formump,
    &func_extscan,
    &func_except,
    &func_special,
    &func_ui,
    &func_id_max,
    nullptr,
};

namespace {

constexpr size_t count_all_rows() {
  size_t n = 0;
  for (size_t g = 0; g_func_table[g]; ++g) n += count_rows(g_func_table[g]->commands);
  return n;
}

constexpr size_t count_empty_groups() {
  size_t n = 0;
  for (size_t g = 0; g_func_table[g]; ++g) n += count_rows(g_func_table[g]->commands) == 0;
  return n;
}

static_assert(g_func_table[QZ_FUNC_GROUP_COUNT] == nullptr);
static_assert(count_all_rows() == 266);
static_assert(count_empty_groups() == 18);

}  // namespace
