// Layout texts of the setting item records, written out by hand from the
// protocol's record tables, shared by the record tests and the user item
// conversion tests.
#pragma once
#include "record_fixture.h"

inline rec_fixture::layouts item_layout_texts() {
  return {
      {"hdr", "0 u16x4; 8 u32x2"},
      {"ih", "0 u16x2; 4 u16x6"},
      {"pair", "0 u16x2"},
      {"dh", "0 u16x2; size 8"},
      {"inq", "0 hdr; 16 ih; 32 pair; 36 u32; 40 u16x2"},
      {"rep", "0 hdr; 16 pair"},
      {"srec_64", "0 u32; 4 u16x2; 8 u32; 12 u16x2; 16 bytes 4; 20 bytes 28; 48 u16x2; size 64"},
      {"i76", "0 u16; 2 bytes 22; 26 u16; 28 bytes 22; 50 u16; 52 bytes 22; size 76"},
      {"i396", "0 u16; 2 bytes 130; 132 u16; 134 bytes 130; 264 u16; 266 bytes 130"},
      {"i64_4", "0 u32; 4 u16x2; 12 bytes 52"},
  };
}
