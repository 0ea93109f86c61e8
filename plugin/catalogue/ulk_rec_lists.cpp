#include "catalogue/ulk_rec_lists.h"

#include <iterator>

#include "ulk_swap.h"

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
int swap_variant_head(uint8_t* p) { return ulk_walk(variant_head, p); }
int swap_variant_tail_06(uint8_t* p) { return ulk_walk(variant_tail_06, p); }
int swap_variant_tail_0b(uint8_t* p) { return ulk_walk(variant_tail_0b, p); }
int swap_variant_tail_09(uint8_t* p) { return ulk_walk(variant_tail_09, p); }
int swap_variant_tail_80(uint8_t* p) { return ulk_walk(variant_tail_80, p); }
int swap_variant_tail_0a(uint8_t* p) { return ulk_walk(variant_tail_0a, p); }
int swap_variant_tail_40(uint8_t* p) { return ulk_walk(variant_tail_40, p); }
int swap_variant_tail_05(uint8_t* p) { return ulk_walk(variant_tail_05, p); }
int swap_variant_tail_04(uint8_t* p) { return ulk_walk(variant_tail_04, p); }
int swap_variant_tail_07(uint8_t* p) { return ulk_walk(variant_tail_07, p); }
int swap_rec_112(uint8_t* p) { return ulk_walk(rec_112, p); }
int swap_rec_280(uint8_t* p) { return ulk_walk(rec_280, p); }
int swap_rec_276(uint8_t* p) { return ulk_walk(rec_276, p); }
int swap_rec_524(uint8_t* p) { return ulk_walk(rec_524, p); }
int swap_rec_656(uint8_t* p) { return ulk_walk(rec_656, p); }
int swap_rec_352(uint8_t* p) { return ulk_walk(rec_352, p); }
int swap_rec_132(uint8_t* p) { return ulk_walk(rec_132, p); }
int swap_rec_340(uint8_t* p) { return ulk_walk(rec_340, p); }
int swap_rec_252(uint8_t* p) { return ulk_walk(rec_252, p); }
int swap_rec_672(uint8_t* p) { return ulk_walk(rec_672, p); }
int swap_rec_172708(uint8_t* p) { return ulk_walk(rec_172708, p); }
int swap_sub_head_36(uint8_t* p) { return ulk_walk(sub_head_36, p); }
int swap_sub_entry_172(uint8_t* p) { return ulk_walk(sub_entry_172, p); }
int swap_rec_11056(uint8_t* p) { return ulk_walk(rec_11056, p); }
int swap_rec_1424(uint8_t* p) { return ulk_walk(rec_1424, p); }
int swap_rec_548(uint8_t* p) { return ulk_walk(rec_548, p); }
int swap_rec_3088(uint8_t* p) { return ulk_walk(rec_3088, p); }
int swap_rec_1180(uint8_t* p) { return ulk_walk(rec_1180, p); }
int swap_rec_904(uint8_t* p) { return ulk_walk(rec_904, p); }
int swap_joblist_inquiry(uint8_t* p) { return ulk_walk(joblist_inquiry, p); }
int swap_job_entry_1(uint8_t* p) { return ulk_walk(job_entry_1, p); }
int swap_job_entry_2(uint8_t* p) { return ulk_walk(job_entry_2, p); }
int swap_job_entry_4(uint8_t* p) { return ulk_walk(job_entry_4, p); }
int swap_job_entry_5(uint8_t* p) { return ulk_walk(job_entry_5, p); }
int swap_job_subentry_7(uint8_t* p) { return ulk_walk(job_subentry_7, p); }
int swap_job_entry_7(uint8_t* p) { return ulk_walk(job_entry_7, p); }
int swap_job_entry_9(uint8_t* p) { return ulk_walk(job_entry_9, p); }
int swap_job_entry_10(uint8_t* p) { return ulk_walk(job_entry_10, p); }
int swap_job_subentry_11(uint8_t* p) { return ulk_walk(job_subentry_11, p); }
int swap_job_entry_11(uint8_t* p) { return ulk_walk(job_entry_11, p); }
int swap_joblist_reply_1(uint8_t* p) { return ulk_walk(joblist_reply_1, p); }
int swap_joblist_reply_2(uint8_t* p) { return ulk_walk(joblist_reply_2, p); }
int swap_joblist_reply_4(uint8_t* p) { return ulk_walk(joblist_reply_4, p); }
int swap_joblist_reply_5(uint8_t* p) { return ulk_walk(joblist_reply_5, p); }
int swap_joblist_reply_7(uint8_t* p) { return ulk_walk(joblist_reply_7, p); }
int swap_joblist_reply_9(uint8_t* p) { return ulk_walk(joblist_reply_9, p); }
int swap_joblist_reply_10(uint8_t* p) { return ulk_walk(joblist_reply_10, p); }
int swap_joblist_reply_11(uint8_t* p) { return ulk_walk(joblist_reply_11, p); }
int swap_log_inquiry(uint8_t* p) { return ulk_walk(log_inquiry, p); }
int swap_log_reply_head(uint8_t* p) { return ulk_walk(log_reply_head, p); }
int swap_log_entry_0(uint8_t* p) { return ulk_walk(log_entry_0, p); }
int swap_log_entry_2(uint8_t* p) { return ulk_walk(log_entry_2, p); }
int swap_log_entry_3(uint8_t* p) { return ulk_walk(log_entry_3, p); }
int swap_log_entry_4(uint8_t* p) { return ulk_walk(log_entry_4, p); }
int swap_log_entry_9(uint8_t* p) { return ulk_walk(log_entry_9, p); }
int swap_log_entry_11(uint8_t* p) { return ulk_walk(log_entry_11, p); }

namespace {

// The reply's job list by the request's list kind; null: no list.
constexpr const ulk_layout* joblist_by_kind[] = {
    nullptr,          &joblist_reply_1, &joblist_reply_2, nullptr,           &joblist_reply_4,  &joblist_reply_5,
    &joblist_reply_5, &joblist_reply_7, nullptr,          &joblist_reply_9,  &joblist_reply_10, &joblist_reply_11,
};

// The log reply's element by the request's layout byte; the stride is the
// element's declared size.
constexpr const ulk_layout* log_element_by_layout[] = {
    &log_entry_0, &log_entry_0, &log_entry_2, &log_entry_3, &log_entry_4, &log_entry_4,
    &log_entry_4, &log_entry_4, &log_entry_4, &log_entry_9, &log_entry_4, &log_entry_11,
};

constexpr uint32_t JOBLIST_AT = 20;

}  // namespace

int qzConvertReply_TXCORE_JOBLISTINQ(const uint8_t* request, uint8_t* reply, uint32_t) {
  int sum = swap_msg_header(reply);
  sum += swap_u16(reply + 16);
  sum += swap_u16(reply + 18);
  uint16_t kind = read_host_u16(request + JOBLIST_KIND_AT);
  if (kind < std::size(joblist_by_kind) && joblist_by_kind[kind])
    sum += ulk_walk(*joblist_by_kind[kind], reply + JOBLIST_AT);
  return sum;
}

int qzConvertReply_TXCORE_LOGINQ(const uint8_t* request, uint8_t* reply, uint32_t) {
  int sum = swap_log_reply_head(reply);
  int16_t count = static_cast<int16_t>(read_host_u16(request + LOG_COUNT_AT));
  if (count <= 0) return sum;
  uint8_t layout = read_u8(request + LOG_LAYOUT_AT);
  if (layout >= std::size(log_element_by_layout)) return sum;
  const ulk_layout& element = *log_element_by_layout[layout];
  uint8_t* e = reply + log_reply_head.size;
  for (int16_t i = 0; i < count; ++i, e += element.size) {
    // The count comes from the request: an element must lie wholly inside
    // the reply before any of its fields is touched.
    ulk_check_msg(e, element.size);
    sum += ulk_walk(element, e);
  }
  return sum;
}
