#!/usr/bin/env python3
"""Generates the status item list: one row per status item id.

Run by hand from this folder:  python3 gen_status_item_table.py
It rewrites ulk_status_item_table_data.h, a list of
  QZ_STATUS_ITEM(id, hex, layout)
rows in ascending id order, from which ulk_status_items.h declares the item
routines and ulk_status_items.cpp defines them and builds status_item_table.
The output depends on nothing but this script, so running it again gives the
same file. The script checks the figures the list must meet before it writes.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = "ulk_status_item_table_data.h"

# (layout, item count, item ids): A-B is every id from A to B.
LAYOUTS = [
    ("status_rec_4a", 212,
     "0010, 0020-0021, 0200, 0210, 021A, 0220-0230, 023B-0242, 0246-0248, 024A-024F, 0270, "
     "0281-028B, 02A0-02A3, 02CA, 02D1-02D3, 02D5-02D7, 02E0-02EB, 02F0, 0350, 0360, 0370, "
     "03F0, 0500-0503, 0520, 0540, 05F0, 0600-0602, 0604, 0607, 0620-0622, 0800-0804, "
     "0900-0904, 0A00, 0A02-0A09, 0A0B-0A11, 0A13-0A14, 0A1C-0A1F, 0A21-0A27, 0A29-0A2B, "
     "0B00, 0B02, 0B0A, 0C00-0C01, 0C03-0C05, 0D00-0D04, 0D20-0D23, 0DE0, 0E00-0E20, "
     "0E31-0E38, 0ED0, 100A, 130A, 160A, 190A, 210A, 2210, 2312, 2412, 3800, 3D0A, 4112, "
     "4132, 4900, 490A, 4930"),
    ("status_rec_4b", 22,
     "023A, 0610, 0A01, 1006, 1106, 1206, 1306, 1406, 1806, 2206, 2706, 2806, 2906, 2C06, "
     "2D06, 3406, 3506, 3606, 3C06, 3E06, 3F06, 4206"),
    ("status_rec_8a", 41,
     "0250, 0700-0702, 0710-0717, 0720-0722, 0730-0732, 0740-0744, 0750-0759, 0760, 0770, "
     "0780, 07D1-07D4, 0A12"),
    ("status_rec_8b", 37,
     "0231-0239, 0243-0245, 0249, 0609, 0B01, 0B03-0B09, 0B0B-0B0E, 0EC3, 4901-4909, 4981"),
    ("status_rec_8c", 31,
     "0260, 0550, 0560, 0E21-0E30, 0ED1-0EDC"),
    ("status_rec_8d", 9,
     "07A0-07A8"),
    ("status_rec_8e", 1,
     "0A19"),
    ("status_rec_12a", 119,
     "0630-0634, 07B0-07D0, 07D5-07D9, 1001-1002, 1005, 1007-1008, 1010, 1020, 1105, 110B, "
     "1110, 11E0-11E1, 11F0, 1205, 120B, 12F0, 130B, 1313, 13E0-13E1, 13F0, 140B, 14E1, "
     "1601-1602, 1605, 1607-1608, 1701, 1801, 1805, 180B, 1810, 18F0, 1901, 1905, "
     "1907-1908, 1910, 2105, 2205, 220B, 280B, 2905, 2C01, 2C05, 2C0B, 2C10, 2CF0, 2D01, "
     "2D05, 2D0B, 2D10, 2DF0, 3001, 3101, 310B, 3201, 320B, 3301, 330B, 340B, 350B, 3605, "
     "360B, 3C0B, 3D01-3D02, 3D08, 3E01, 3E05, 3E0B, 3F0B, 420B, 4301, 430B"),
    ("status_rec_12b", 5,
     "07AF, 0A16, 0A18, 0A20, 0A28"),
    ("status_rec_12c", 3,
     "100D, 160D, 190D"),
    ("status_rec_12d", 1,
     "0A15"),
    ("status_rec_16a", 53,
     "1000, 1100, 1102, 1200, 1202, 1302, 1400, 1600, 1615, 1700, 1702, 1800, 1802, 180C, "
     "1900, 2100, 2200, 2300, 2302, 2400, 2402, 2702, 2802, 2C00, 2C02, 2C0C, 2D00, 2D02, "
     "2D0C, 3000, 3100, 3102, 3200, 3202, 3300, 3302, 3402, 3502, 3600, 3602, 3C02, 3D00, "
     "3E00, 3E02, 3E0C, 3F02, 4100, 4102, 4120, 4122, 4202, 4300, 4302"),
    ("status_rec_16b", 4,
     "1004, 1604, 1904, 3D04"),
    ("status_rec_16c", 3,
     "02D0, 02D4, 0C02"),
    ("status_rec_16d", 1,
     "4982"),
    ("status_rec_20a", 106,
     "0110-0116, 011E-0127, 0130-0136, 0140-014B, 0150-0154, 0160-0167, 0170, 0180-0181, "
     "0191-0192, 01A0-01A3, 01B0-01B2, 01C0-01CA, 01D0, 01E0-01EC, 01F0-01F1, 01F8-01FC, "
     "4000-400C"),
    ("status_rec_20b", 21,
     "110E, 120E, 130E, 140E, 180E, 220E, 270E, 280E, 2C0E, 2D0E, 310E, 320E, 330E, 340E, "
     "350E, 360E, 3C0E, 3E0E, 3F0E, 420E, 430E"),
    ("status_rec_20c", 7,
     "1003, 1103, 1203, 1803, 2C03, 2D03, 3E03"),
    ("status_rec_20d", 1,
     "0300"),
    ("status_rec_20e", 1,
     "07E0"),
    ("status_rec_24a", 9,
     "0211-0219"),
    ("status_rec_24b", 1,
     "0603"),
    ("status_rec_24c", 1,
     "0606"),
    ("status_rec_28a", 22,
     "110F, 120F, 130F, 140F, 180F, 220F, 270F, 280F, 290F, 2C0F, 2D0F, 310F, 320F, 330F, "
     "340F, 350F, 360F, 3C0F, 3E0F, 3F0F, 420F, 430F"),
    ("status_rec_28b", 1,
     "0000"),
    ("status_rec_32a", 13,
     "0510-0517, 0E90-0E94"),
    ("status_rec_32b", 6,
     "0530-0532, 0EC0-0EC2"),
    ("status_rec_36a", 26,
     "0201-020B, 02B0-02B4, 02C0-02C9"),
    ("status_rec_36b", 2,
     "0A1A-0A1B"),
    ("status_rec_40", 9,
     "0521-0529"),
    ("status_rec_56", 1,
     "0011"),
    ("status_rec_72", 4,
     "0D10-0D13"),
    ("status_rec_80", 3,
     "0A0A, 1312, 3B11"),
    ("status_rec_168", 1,
     "4980"),
    ("status_rec_180", 1,
     "0605"),
    ("status_rec_208", 4,
     "2311, 2411, 4111, 4131"),
    ("status_rec_256", 1,
     "0A17"),
    ("status_rec_424", 24,
     "1211, 1611, 1811, 1A11, 1B11, 1C11, 1D11, 1E11, 1F11, 2011, 2511, 2611, 2A11, 2B11, "
     "2C11, 2D11, 3111, 3211, 3311, 3711, 3911, 3A11, 3E11, 4311"),
    ("status_rec_680", 1,
     "0608"),
    ("status_rec_1012", 1,
     "2014"),
]

FIRST_ID = 0x0000
LAST_ID = 0x4982
ITEM_COUNT = 809


def expand(ids):
    out = []
    for part in ids.split(","):
        part = part.strip()
        if "-" in part:
            a, b = (int(x, 16) for x in part.split("-"))
            if b < a:
                sys.exit("range runs backwards: " + part)
            out.extend(range(a, b + 1))
        else:
            out.append(int(part, 16))
    return out


def main():
    rows = {}
    for layout, count, ids in LAYOUTS:
        got = expand(ids)
        if len(got) != count:
            sys.exit("%s: %d ids, %d expected" % (layout, len(got), count))
        for i in got:
            if i in rows:
                sys.exit("id %04X twice (%s, %s)" % (i, rows[i], layout))
            rows[i] = layout
    ids = sorted(rows)
    if len(ids) != ITEM_COUNT or ids[0] != FIRST_ID or ids[-1] != LAST_ID:
        sys.exit("%d ids from %04X to %04X" % (len(ids), ids[0], ids[-1]))
    lines = [
        "// Generated by gen_status_item_table.py; do not edit.",
        "// Status item ids in ascending order, each with its data layout:",
        "//   QZ_STATUS_ITEM(id, id in lower-case hex, layout)",
        "// No include guard: the includer defines QZ_STATUS_ITEM for each use.",
    ]
    for i in ids:
        lines.append("QZ_STATUS_ITEM(0x%04X, %04x, %s)" % (i, i, rows[i]))
    with open(os.path.join(HERE, OUT), "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
