// Union selectors. A union routine asks its selector once, before it
// converts any byte of the union, and converts the variant whose number the
// selector returns; a number that names no variant leaves the union as it is.
// A selector only reads its kind word (checked against the conversion
// bounds) and changes nothing.
//
// Where the kind word lies fixes its reading: a word inside the union is not
// converted yet and is read directly; a word in front of the union was
// converted by the enclosing record and is read network-to-host. Both give
// the host value in a command on its way out, the only direction in which
// these unions stand.
#pragma once
#include <cstdint>

// The variant id at u + 8 of a variant array slot, read directly:
// 11 -> 0, 10 -> 1, 9 -> 2, 7 -> 3, 6 -> 4; any other -> -1 (none).
// 0 is a variant like any other.
int select_list_kind(uint8_t* slot);

// k = the u16 at u - 6 (the address-modify kind, converted before), read
// network-to-host; returns k + 1 in 32 bits, 1 to 65536.
int select_kind_m6_plus1(uint8_t* u);

// The function group id at u + 0 of a MORRAVINE body, read directly:
// 2 to 16, or 0 (none).
int select_morav_group(uint8_t* body);

// k = the u16 at u - 4, read network-to-host: 1 to 13, or 0 (none). For
// k = 1 the u16 at u + 2, read directly, picks 3 (when 1) or 2.
int select_morav_kind(uint8_t* u);

// k = the u16 at u - 4, read network-to-host: 1 to 7, or 0 (none).
int select_morav_kind2(uint8_t* u);
