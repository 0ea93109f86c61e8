// Service item conversion: the item tables, the service item tree and the
// factory table, and the routines that convert service messages by them.
#pragma once
#include <cstdint>

// A node of an item tree. A table is a run of nodes ended by id 0xFFFF; a
// leaf has no child table and describes count elements of size bytes (only
// the low 16 bits of count are used).
struct item_tree_node {
  uint16_t id;
  uint16_t size;
  uint32_t count;
  const item_tree_node* children;
};

// A row of the factory table: keys compared with the second, third and
// fourth ids of the item path, then two runs of elements. key0 0xFFFF ends
// the table.
struct factory_item_row {
  uint16_t key0, key1, key2;
  uint16_t size0, count0;
  uint16_t size1, count1;
};

extern const item_tree_node service_item_tree[];
extern const factory_item_row factory_item_table[];
