#include "catalogue/ulk_status_items.h"

#include <algorithm>
#include <functional>
#include <iterator>

#include "ulk_swap.h"

namespace {

// The notation of the item layouts has no gaps: every field starts where
// the one before it ends and the last ends at the declared size.
constexpr bool packed(const ulk_layout& l) {
  uint32_t end = 0;
  for (uint32_t i = 0; i < l.count; ++i) {
    if (l.fields[i].off != end) return false;
    end += ulk_extent(l.fields[i]);
  }
  return end == l.size;
}

constexpr const ulk_layout* item_layouts[] = {
    &status_subrec_16, &status_subrec_20, &status_subrec_164, &status_rec_4a,   &status_rec_4b,   &status_rec_8a,
    &status_rec_8b,    &status_rec_8c,    &status_rec_8d,     &status_rec_8e,   &status_rec_12a,  &status_rec_12b,
    &status_rec_12c,   &status_rec_12d,   &status_rec_16a,    &status_rec_16b,  &status_rec_16c,  &status_rec_16d,
    &status_rec_20a,   &status_rec_20b,   &status_rec_20c,    &status_rec_20d,  &status_rec_20e,  &status_rec_24a,
    &status_rec_24b,   &status_rec_24c,   &status_rec_28a,    &status_rec_28b,  &status_rec_32a,  &status_rec_32b,
    &status_rec_36a,   &status_rec_36b,   &status_rec_40,     &status_rec_56,   &status_rec_72,   &status_rec_80,
    &status_rec_168,   &status_rec_180,   &status_rec_208,    &status_rec_256,  &status_rec_424,  &status_rec_680,
    &status_rec_1012,  &status_report_head, &status_item_head,
};
static_assert(std::size(item_layouts) == 3 + 40 + 2);
static_assert(std::all_of(std::begin(item_layouts), std::end(item_layouts), [](const ulk_layout* l) { return packed(*l); }),
              "a status layout has a gap or ends short of its declared size");

}  // namespace

int swap_status_report_head(uint8_t* message) { return ulk_walk(status_report_head, message); }
int swap_status_item_head(uint8_t* item) { return ulk_walk(status_item_head, item); }
int swap_status_subrec_16(uint8_t* p) { return ulk_walk(status_subrec_16, p); }
int swap_status_subrec_20(uint8_t* p) { return ulk_walk(status_subrec_20, p); }
int swap_status_subrec_164(uint8_t* p) { return ulk_walk(status_subrec_164, p); }

#define QZ_STATUS_ITEM(id, hex, layout) \
  int swap_status_item_##hex(uint8_t* data) { return ulk_walk(layout, data); }
#include "catalogue/ulk_status_item_table_data.h"
#undef QZ_STATUS_ITEM

constinit const status_item_row status_item_table[QZ_STATUS_ITEM_COUNT + 1] = {
#define QZ_STATUS_ITEM(id, hex, layout) {id, swap_status_item_##hex, layout.size},
#include "catalogue/ulk_status_item_table_data.h"
#undef QZ_STATUS_ITEM
    {QZ_STATUS_ITEM_END_ID, nullptr, 0},
};

namespace {

// The ids the list holds, in its order, for the checks below.
constexpr uint16_t listed_ids[] = {
#define QZ_STATUS_ITEM(id, hex, layout) id,
#include "catalogue/ulk_status_item_table_data.h"
#undef QZ_STATUS_ITEM
};
static_assert(std::size(listed_ids) == QZ_STATUS_ITEM_COUNT, "809 status item ids");
static_assert(listed_ids[0] == 0x0000 && listed_ids[QZ_STATUS_ITEM_COUNT - 1] == 0x4982);
// Strictly ascending: the lookup's binary search needs it, and no id twice.
static_assert(std::adjacent_find(std::begin(listed_ids), std::end(listed_ids), std::greater_equal<>()) ==
              std::end(listed_ids));

}  // namespace

const status_item_row* find_status_item(uint16_t id) {
  // The rows ascend, so a binary search over them (the end row left out)
  // finds the one row the linear scan would; 0xFFFF is never found.
  const status_item_row* first = status_item_table;
  const status_item_row* last = status_item_table + QZ_STATUS_ITEM_COUNT;
  const status_item_row* r =
      std::lower_bound(first, last, id, [](const status_item_row& row, uint16_t v) { return row.id < v; });
  return r != last && r->id == id ? r : nullptr;
}

// The report arrives in wire order: the header's length, each item id and
// each item length are read after their reversal. The walk is bounded by the
// body the header announces (16 + length), cut at the message size the
// driver was given, so nothing outside either is read or written:
// - length below 4: the head alone (20);
// - fewer than 4 bytes left for an item head: the walk ends;
// - an item whose data run past the end: its head is converted and counted,
//   its data are left, and the walk ends;
// - an item whose layout is larger than its item length: its head is
//   converted and counted and its data are left, as for an id without a
//   row, since converting the layout would reach into the next item's head;
//   the walk goes on by the item length.
// The item length, never the routine's result, moves the walk on.
int qzConvertCommand_RXCORE_STSREP(uint8_t* message, uint32_t size) {
  int total = swap_status_report_head(message);
  uint32_t length = read_host_u32(message + 12);
  if (length < QZ_STATUS_REPORT_HEAD_SIZE - QZ_MSG_HEADER_SIZE) return total;
  uint32_t end = length > size - std::min(size, QZ_MSG_HEADER_SIZE) ? size : QZ_MSG_HEADER_SIZE + length;
  uint32_t at = QZ_STATUS_REPORT_HEAD_SIZE;
  while (at <= end && end - at >= QZ_STATUS_ITEM_HEAD_SIZE) {
    uint8_t* item = message + at;
    total += swap_status_item_head(item);
    uint16_t id = read_host_u16(item);
    uint16_t item_length = read_host_u16(item + 2);
    uint32_t data = at + QZ_STATUS_ITEM_HEAD_SIZE;
    if (item_length > end - data) break;
    const status_item_row* row = find_status_item(id);
    if (row && row->size <= item_length) total += row->routine(item + QZ_STATUS_ITEM_HEAD_SIZE);
    at = data + item_length;
  }
  return total;
}

int qzConvertReply_TXCORE_READSTS(const uint8_t*, uint8_t* reply, uint32_t size) {
  return qzConvertCommand_RXCORE_STSREP(reply, size);
}
