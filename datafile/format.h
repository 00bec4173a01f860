// The system activity file.
//
// A file (or the stream on standard output) is, with nothing in between:
//   file_preamble     76 bytes
//   data_file_header  336 bytes
//   activity_entry    36 bytes, activity_count times: the activity list
//   records           sample_header (24 bytes) + payload, until the end
// Every block is the raw memory image of its struct in the writing host's
// byte order.  A record carries no length: it is walked by the activity
// list (a 4-byte item count in front of each counted activity's items).
// These layouts are read by other programs and appended to by later runs:
// offsets never move.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "base/activity.h"
#include "base/layout.h"
#include "registry/descriptions.h"

inline constexpr uint16_t FILE_SIGNATURE = 0xd596;
// The signature as a host of the other byte order wrote it.
inline constexpr uint16_t FILE_SIGNATURE_SWAPPED =
	static_cast<uint16_t>((FILE_SIGNATURE >> 8) | (FILE_SIGNATURE << 8));
inline constexpr uint16_t FORMAT_NUMBER = 0x2175;

// Record types.
inline constexpr uint8_t REC_SAMPLE = 1;
inline constexpr uint8_t REC_RESTART = 2;
inline constexpr uint8_t REC_LAST_SAMPLE = 3;
inline constexpr uint8_t REC_COMMENT = 4;

// Payloads that follow a record header: a restart record carries the
// processor count (cpu_items, 4 bytes), a comment record the comment text,
// NUL-padded; in a sample, every counted activity's items are preceded by
// their 4-byte count.
inline constexpr size_t RESTART_PAYLOAD_LEN = 4;
inline constexpr size_t COMMENT_LEN = 64;
inline constexpr size_t ITEM_COUNT_LEN = 4;

// The largest record a file's activity list may describe, and the largest
// record a reader holds: no host produces more, and a crafted head may not
// make a writer or a reader allocate beyond it.
inline constexpr uint64_t MAX_RECORD_BYTES = uint64_t{64} << 20;

struct file_preamble {
	uint16_t signature;         // FILE_SIGNATURE
	uint16_t format_number;     // FORMAT_NUMBER
	uint8_t version_major;
	uint8_t version_minor;
	uint8_t version_patch;
	uint8_t version_extra;
	uint32_t header_size;       // sizeof(data_file_header)
	uint32_t reserved1;
	uint32_t header_type_counts[3]; // 1 64-bit, 1 long slot, 12 int fields
	uint8_t reserved2[48];
};
static_assert(sizeof(file_preamble) == 76);
static_assert(offsetof(file_preamble, signature) == 0);
static_assert(offsetof(file_preamble, format_number) == 2);
static_assert(offsetof(file_preamble, version_major) == 4);
static_assert(offsetof(file_preamble, version_minor) == 5);
static_assert(offsetof(file_preamble, version_patch) == 6);
static_assert(offsetof(file_preamble, version_extra) == 7);
static_assert(offsetof(file_preamble, header_size) == 8);
static_assert(offsetof(file_preamble, reserved1) == 12);
static_assert(offsetof(file_preamble, header_type_counts) == 16);
static_assert(offsetof(file_preamble, reserved2) == 28);
static_assert(std::has_unique_object_representations_v<file_preamble>);

inline constexpr size_t UTSNAME_FIELD = 65;
inline constexpr size_t TZ_NAME_FIELD = 8;

struct data_file_header {
	int64_t creation_time;
	uint32_t ticks_per_second;    // long slot
	uint32_t ticks_per_second_hi; // always 0
	uint32_t cpu_items;           // processors plus one
	uint32_t activity_count;
	uint32_t creation_year;       // year - 1900
	uint32_t entry_type_counts[3];  // 0, 0, 9
	uint32_t record_type_counts[3]; // 2, 0, 1
	uint32_t entry_size;          // 36
	uint32_t record_header_size;  // 24
	uint32_t reserved;
	uint8_t creation_day;         // 1 to 31
	uint8_t creation_month;       // 0 to 11
	uint8_t constant_4;           // always 4
	char sysname[UTSNAME_FIELD];
	char nodename[UTSNAME_FIELD];
	char release[UTSNAME_FIELD];
	char machine[UTSNAME_FIELD];
	char tz_name[TZ_NAME_FIELD];
	uint8_t padding;
};
static_assert(sizeof(data_file_header) == 336);
static_assert(offsetof(data_file_header, creation_time) == 0);
static_assert(offsetof(data_file_header, ticks_per_second) == 8);
static_assert(offsetof(data_file_header, cpu_items) == 16);
static_assert(offsetof(data_file_header, activity_count) == 20);
static_assert(offsetof(data_file_header, creation_year) == 24);
static_assert(offsetof(data_file_header, entry_type_counts) == 28);
static_assert(offsetof(data_file_header, record_type_counts) == 40);
static_assert(offsetof(data_file_header, entry_size) == 52);
static_assert(offsetof(data_file_header, record_header_size) == 56);
static_assert(offsetof(data_file_header, reserved) == 60);
static_assert(offsetof(data_file_header, creation_day) == 64);
static_assert(offsetof(data_file_header, creation_month) == 65);
static_assert(offsetof(data_file_header, constant_4) == 66);
static_assert(offsetof(data_file_header, sysname) == 67);
static_assert(offsetof(data_file_header, nodename) == 132);
static_assert(offsetof(data_file_header, release) == 197);
static_assert(offsetof(data_file_header, machine) == 262);
static_assert(offsetof(data_file_header, tz_name) == 327);
static_assert(offsetof(data_file_header, padding) == 335);
static_assert(std::has_unique_object_representations_v<data_file_header>);

struct activity_entry {
	uint32_t id;
	uint32_t magic;
	uint32_t items_initial;
	uint32_t items2;
	uint32_t counted;
	uint32_t item_size;
	uint32_t type_counts[3];
};
static_assert(sizeof(activity_entry) == 36);
static_assert(offsetof(activity_entry, id) == 0);
static_assert(offsetof(activity_entry, magic) == 4);
static_assert(offsetof(activity_entry, items_initial) == 8);
static_assert(offsetof(activity_entry, items2) == 12);
static_assert(offsetof(activity_entry, counted) == 16);
static_assert(offsetof(activity_entry, item_size) == 20);
static_assert(offsetof(activity_entry, type_counts) == 24);
static_assert(std::has_unique_object_representations_v<activity_entry>);

struct sample_header {
	uint64_t uptime_cs;   // uptime in hundredths of a second
	int64_t timestamp;    // seconds since the Epoch
	uint32_t reserved;
	uint8_t record_type;
	uint8_t hour;
	uint8_t minute;
	uint8_t second;
};
static_assert(sizeof(sample_header) == 24);
static_assert(offsetof(sample_header, uptime_cs) == 0);
static_assert(offsetof(sample_header, timestamp) == 8);
static_assert(offsetof(sample_header, reserved) == 16);
static_assert(offsetof(sample_header, record_type) == 20);
static_assert(offsetof(sample_header, hour) == 21);
static_assert(offsetof(sample_header, minute) == 22);
static_assert(offsetof(sample_header, second) == 23);
static_assert(std::has_unique_object_representations_v<sample_header>);

// Field lists of the four blocks, read by the decoder and the tests.  The
// type-count arrays are listed element by element.  The two 16-bit words
// that open the preamble (signature, format_number) are checked through the
// struct itself and have no entry.
inline constexpr field_desc file_preamble_fields[] = {
	LORV_FIELD(file_preamble, version_major, u8, key, ""),
	LORV_FIELD(file_preamble, version_minor, u8, key, ""),
	LORV_FIELD(file_preamble, version_patch, u8, key, ""),
	LORV_FIELD(file_preamble, version_extra, u8, key, ""),
	LORV_FIELD(file_preamble, header_size, u32, key, "bytes"),
	LORV_FIELD(file_preamble, reserved1, pad, key, ""),
	field_desc{"header_type_counts_64", offsetof(file_preamble, header_type_counts), 4, field_kind::u32, field_role::key, ""},
	field_desc{"header_type_counts_long", offsetof(file_preamble, header_type_counts) + 4, 4, field_kind::u32, field_role::key, ""},
	field_desc{"header_type_counts_int", offsetof(file_preamble, header_type_counts) + 8, 4, field_kind::u32, field_role::key, ""},
	LORV_FIELD(file_preamble, reserved2, pad, key, ""),
};
inline constexpr record_layout file_preamble_layout{"file_preamble", sizeof(file_preamble), file_preamble_fields};
static_assert(layout_is_consistent(file_preamble_layout));

inline constexpr field_desc data_file_header_fields[] = {
	LORV_FIELD(data_file_header, creation_time, i64, gauge, "seconds"),
	field_desc{"ticks_per_second", offsetof(data_file_header, ticks_per_second), 8, field_kind::long_slot, field_role::gauge, "hz"},
	LORV_FIELD(data_file_header, cpu_items, u32, gauge, ""),
	LORV_FIELD(data_file_header, activity_count, u32, gauge, ""),
	LORV_FIELD(data_file_header, creation_year, u32, gauge, ""),
	field_desc{"entry_type_counts_64", offsetof(data_file_header, entry_type_counts), 4, field_kind::u32, field_role::key, ""},
	field_desc{"entry_type_counts_long", offsetof(data_file_header, entry_type_counts) + 4, 4, field_kind::u32, field_role::key, ""},
	field_desc{"entry_type_counts_int", offsetof(data_file_header, entry_type_counts) + 8, 4, field_kind::u32, field_role::key, ""},
	field_desc{"record_type_counts_64", offsetof(data_file_header, record_type_counts), 4, field_kind::u32, field_role::key, ""},
	field_desc{"record_type_counts_long", offsetof(data_file_header, record_type_counts) + 4, 4, field_kind::u32, field_role::key, ""},
	field_desc{"record_type_counts_int", offsetof(data_file_header, record_type_counts) + 8, 4, field_kind::u32, field_role::key, ""},
	LORV_FIELD(data_file_header, entry_size, u32, key, "bytes"),
	LORV_FIELD(data_file_header, record_header_size, u32, key, "bytes"),
	LORV_FIELD(data_file_header, reserved, u32, key, ""),
	LORV_FIELD(data_file_header, creation_day, u8, gauge, ""),
	LORV_FIELD(data_file_header, creation_month, u8, gauge, ""),
	LORV_FIELD(data_file_header, constant_4, u8, key, ""),
	LORV_FIELD(data_file_header, sysname, text, key, ""),
	LORV_FIELD(data_file_header, nodename, text, key, ""),
	LORV_FIELD(data_file_header, release, text, key, ""),
	LORV_FIELD(data_file_header, machine, text, key, ""),
	LORV_FIELD(data_file_header, tz_name, text, key, ""),
	LORV_FIELD(data_file_header, padding, pad, key, ""),
};
inline constexpr record_layout data_file_header_layout{"data_file_header", sizeof(data_file_header), data_file_header_fields};
static_assert(layout_is_consistent(data_file_header_layout));
static_assert(layout_count(data_file_header_layout, 0) == 1);
static_assert(layout_count(data_file_header_layout, 1) == 1);
static_assert(layout_count(data_file_header_layout, 2) == 12);

inline constexpr field_desc activity_entry_fields[] = {
	LORV_FIELD(activity_entry, id, u32, key, ""),
	LORV_FIELD(activity_entry, magic, u32, key, ""),
	LORV_FIELD(activity_entry, items_initial, u32, gauge, ""),
	LORV_FIELD(activity_entry, items2, u32, gauge, ""),
	LORV_FIELD(activity_entry, counted, u32, key, ""),
	LORV_FIELD(activity_entry, item_size, u32, key, "bytes"),
	field_desc{"type_counts_64", offsetof(activity_entry, type_counts), 4, field_kind::u32, field_role::key, ""},
	field_desc{"type_counts_long", offsetof(activity_entry, type_counts) + 4, 4, field_kind::u32, field_role::key, ""},
	field_desc{"type_counts_int", offsetof(activity_entry, type_counts) + 8, 4, field_kind::u32, field_role::key, ""},
};
inline constexpr record_layout activity_entry_layout{"activity_entry", sizeof(activity_entry), activity_entry_fields};
static_assert(layout_is_consistent(activity_entry_layout));
static_assert(layout_count(activity_entry_layout, 2) == 9);

inline constexpr field_desc sample_header_fields[] = {
	LORV_FIELD(sample_header, uptime_cs, u64, counter, "cs"),
	LORV_FIELD(sample_header, timestamp, i64, gauge, "seconds"),
	LORV_FIELD(sample_header, reserved, u32, key, ""),
	LORV_FIELD(sample_header, record_type, u8, key, ""),
	LORV_FIELD(sample_header, hour, u8, gauge, ""),
	LORV_FIELD(sample_header, minute, u8, gauge, ""),
	LORV_FIELD(sample_header, second, u8, gauge, ""),
};
inline constexpr record_layout sample_header_layout{"sample_header", sizeof(sample_header), sample_header_fields};
static_assert(layout_is_consistent(sample_header_layout));
static_assert(layout_count(sample_header_layout, 0) == 2);
static_assert(layout_count(sample_header_layout, 2) == 1);

// The structural tests of a head that every reader of a file makes: the
// preamble announces a header of this format, the header entries and
// record headers of this format and a usable activity count.
constexpr bool preamble_describes_header(const file_preamble &p)
{
	return p.header_size == sizeof(data_file_header) && p.header_type_counts[0] == 1 &&
	       p.header_type_counts[1] == 1 && p.header_type_counts[2] == 12;
}

constexpr bool header_describes_entries_and_records(const data_file_header &h)
{
	return h.entry_size == sizeof(activity_entry) && h.entry_type_counts[0] == 0 &&
	       h.entry_type_counts[1] == 0 && h.entry_type_counts[2] == 9 &&
	       h.record_header_size == sizeof(sample_header) && h.record_type_counts[0] == 2 &&
	       h.record_type_counts[1] == 0 && h.record_type_counts[2] == 1;
}

constexpr bool header_activity_count_is_usable(const data_file_header &h)
{
	return h.activity_count >= 1 && h.activity_count <= NR_ACT;
}

// Whether every sample record carries an item count in front of the
// activity's items: what an activity list entry says, and what the writer
// decides for an activity of the table.
constexpr bool entry_carries_count(const activity_entry &e)
{
	return e.counted != 0;
}

constexpr bool activity_carries_count(const activity_desc &a)
{
	return (a.options & ACT_COUNTED) && a.count_index >= 0;
}
