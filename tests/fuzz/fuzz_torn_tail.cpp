// The walk that finds the end of the last whole record of a file.
//
// Input: a byte n (1 to 8 entries), n entries of four bytes (activity of
// the table, counted flag, items_initial, items2), then the records.  The
// walk must stay inside the file, be idempotent (the file cut at its
// answer walks whole), and agree with the decoder on whether the records
// are whole.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "datafile/datafile.h"
#include "registry/activity.h"
#include "tests/fuzz/harness.h"
#include "tools/lorvdump/decode.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	quiet_program_output();
	return 0;
}

namespace {

int64_t walk(const uint8_t *data, size_t size, const activity_entry *list, uint32_t count)
{
	int fd = memfd_create("records", MFD_CLOEXEC);
	if (fd < 0)
		std::abort();
	write_all_or_abort(fd, data, size);
	int64_t end = whole_records_end(fd, list, count, 0);
	close(fd);
	return end;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 1)
		return 0;
	uint32_t count = data[0] % 8 + 1;
	if (size < 1 + 4 * count)
		return 0;
	activity_entry list[8];
	std::memset(list, 0, sizeof list);
	bool used[NR_ACT] = {};
	for (uint32_t i = 0; i < count; ++i) {
		const uint8_t *b = data + 1 + 4 * i;
		int pos = b[0] % NR_ACT;
		if (used[pos])
			return 0;
		used[pos] = true;
		const activity_desc &a = activity_table[pos];
		activity_entry &e = list[i];
		e.id = a.id;
		e.magic = a.magic;
		e.item_size = a.item_size;
		e.counted = b[1] & 1;
		e.items_initial = b[2] % 5 + 1;
		e.items2 = b[3] % 3 + 1;
		for (int k = 0; k < 3; ++k)
			e.type_counts[k] = a.type_counts[k];
	}
	const uint8_t *records = data + 1 + 4 * count;
	size_t records_size = size - 1 - 4 * count;

	int64_t end = walk(records, records_size, list, count);
	FUZZ_CHECK(end == -1 || (end >= 0 && static_cast<size_t>(end) <= records_size));
	if (end < 0)
		return 0;
	FUZZ_CHECK(walk(records, static_cast<size_t>(end), list, count) == end);

	// The same records behind a head that lists these entries: the decoder
	// must find them whole exactly when the walk did.
	file_preamble p;
	std::memset(&p, 0, sizeof p);
	p.signature = FILE_SIGNATURE;
	p.format_number = FORMAT_NUMBER;
	p.header_size = sizeof(data_file_header);
	p.header_type_counts[0] = 1;
	p.header_type_counts[1] = 1;
	p.header_type_counts[2] = 12;
	data_file_header h;
	std::memset(&h, 0, sizeof h);
	h.activity_count = count;
	h.cpu_items = 1;
	h.constant_4 = 4;
	h.entry_type_counts[2] = 9;
	h.record_type_counts[0] = 2;
	h.record_type_counts[2] = 1;
	h.entry_size = sizeof(activity_entry);
	h.record_header_size = sizeof(sample_header);
	std::vector<unsigned char> file(sizeof p + sizeof h + count * sizeof(activity_entry));
	std::memcpy(file.data(), &p, sizeof p);
	std::memcpy(file.data() + sizeof p, &h, sizeof h);
	std::memcpy(file.data() + sizeof p + sizeof h, list, count * sizeof(activity_entry));
	file.insert(file.end(), records, records + records_size);
	decode_result r = decode_activity_file(file.data(), file.size());
	FUZZ_CHECK(r.status == decode_status::ok);
	bool stream_only = false;
	for (const auto &rec : r.json["records"])
		stream_only |= rec["type"] == "last_sample";
	if (!stream_only)
		FUZZ_CHECK(r.json["complete"].get<bool>() == (static_cast<size_t>(end) == records_size));
	return 0;
}
