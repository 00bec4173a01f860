// Reading and writing record fields by name, through the layout tables.
//
// Tests never copy an offset: they name the field, and the record's field
// list says where it lies, how wide it is and of what kind.  A name the
// layout does not have fails the test, naming the layout and the field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/layout.h"
#include "registry/activity.h"

// The field of l called name; a test failure and nullptr when l has none.
const field_desc *find_field(const record_layout &l, std::string_view name);

// The value of an integer field, read by its kind: u64, i64 and long_slot
// whole (8 bytes), u32 from 4 bytes, i32 sign-extended, u8 from its byte.
// Any other kind fails the test and reads as 0, as does a missing field.
uint64_t field_int(const record_layout &l, const void *rec, const field_desc &f);
uint64_t field_int(const record_layout &l, const void *rec, std::string_view name);

// A double (f64) field; 0 and a failure for a missing or other field.
double field_f64(const record_layout &l, const void *rec, std::string_view name);

// What field_text checks beyond the text itself.
enum class text_tail {
	any,        // nothing
	zero,       // every byte after the text is zero
	terminated, // at least one NUL within the width, and zero after it
};

// A text field up to its first NUL within the width.
std::string field_text(const record_layout &l, const void *rec, std::string_view name,
		       text_tail tail = text_tail::any);

// The raw bytes of a field.
std::string field_bytes(const record_layout &l, const void *rec, std::string_view name);

// Stores v into an integer field (a long slot: all 8 bytes; a 4-byte
// field: the low 32 bits).
void set_field_int(const record_layout &l, void *rec, std::string_view name, uint64_t v);
void set_field_f64(const record_layout &l, void *rec, std::string_view name, double v);

// Record i of an activity's buffer, and sub-item sub of its item i (rows
// of items2 sub-items).
const unsigned char *item_at(const activity_desc &a, int i);
const unsigned char *item_at(const activity_desc &a, int item, int sub);

// Gives the activity a zeroed buffer of capacity items, as the counting
// pass would (of items2 records each when items2 > 0 is given, else of the
// table's items2; at least one record of room), freeing the one it had.
activity_desc &give_buffer(activity_desc &a, int capacity, int items2 = 0);

// Zeroes the used part of the buffer, as the sampling loop does before
// every sample.
void clear_buffer(activity_desc &a);

// Bytes in lower-case hex, in memory order.
std::string hex_bytes(const void *p, size_t n);

// Whether all n bytes at p are zero.
bool all_zero(const void *p, size_t n);

// The bytes that hand-written lower-case hex ("96 d5 75 21 ...") stands
// for; blanks and other non-hex characters between the digits are ignored.
std::string from_hex(std::string_view h);
