// Helpers of the data-file tests: a chosen selection with filled buffers,
// the places of the head's blocks, and a forked child whose exit status and
// standard error are collected.  Fields are read and written by name
// through tests/support/fields.h.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "datafile/datafile.h"
#include "driver/options.h"
#include "registry/activity.h"
#include "registry/buffers.h"
#include "tests/support/datafile_calls.h"
#include "tests/support/fields.h"
#include "tests/support/fixture.h"

namespace dft {

// Where the blocks of a head lie.
constexpr size_t HEADER_AT = sizeof(file_preamble);
constexpr size_t ENTRIES_AT = sizeof(file_preamble) + sizeof(data_file_header);
constexpr size_t head_size(size_t activities)
{
	return ENTRIES_AT + activities * sizeof(activity_entry);
}

// One activity of a chosen selection: id and item count (items_initial,
// items and the buffer's capacity).
struct pick {
	uint32_t id;
	int32_t items = 1;
};

// Selects exactly these activities (in this id_sequence order), with
// malloc'ed buffers whose bytes are a pattern of the activity and item.
inline void select_only(std::span<const pick> picks)
{
	for (activity_desc &a : activity_table)
		a.options &= ~ACT_SELECTED;
	for (int32_t &id : id_sequence)
		id = 0;
	activity(A_CPU).items_initial = 3;
	int slot = 0;
	for (const pick &p : picks) {
		activity_desc &a = activity(p.id);
		a.options |= ACT_SELECTED;
		a.items_initial = p.items < 1 ? 1 : p.items;
		a.items = p.items;
		a.items_allocated = a.items_initial;
		size_t bytes = static_cast<size_t>(a.item_mem_size) * a.items2 * a.items_allocated;
		std::free(a.buffer);
		a.buffer = std::malloc(bytes);
		auto *b = static_cast<unsigned char *>(a.buffer);
		for (size_t i = 0; i < bytes; ++i)
			b[i] = static_cast<unsigned char>(a.id * 7 + i);
		id_sequence[slot++] = static_cast<int32_t>(p.id);
	}
}

inline void select_only(std::initializer_list<pick> picks)
{
	select_only(std::span<const pick>(picks.begin(), picks.size()));
}

// Puts the table and the run options back at the end of a test.
struct state_guard {
	state_guard() { reset(); }
	~state_guard() { reset(); }
	static void reset()
	{
		reset_activity_table();
		reset_run_options();
		std::memset(&current_sample_header, 0, sizeof current_sample_header);
	}
};

inline void fill_sample_header(uint8_t type = REC_SAMPLE, uint64_t uptime_cs = 12345)
{
	std::memset(&current_sample_header, 0, sizeof current_sample_header);
	current_sample_header.uptime_cs = uptime_cs;
	current_sample_header.timestamp = 1700000000;
	current_sample_header.record_type = type;
	current_sample_header.hour = 1;
	current_sample_header.minute = 2;
	current_sample_header.second = 3;
}

// Bytes of one sample record of the current selection.
inline size_t sample_size()
{
	size_t n = sizeof(sample_header);
	for (int32_t id : id_sequence) {
		if (!id)
			continue;
		const activity_desc &a = activity(static_cast<uint32_t>(id));
		if (!(a.options & ACT_SELECTED))
			continue;
		if ((a.options & ACT_COUNTED) && a.count_index >= 0)
			n += 4;
		n += static_cast<size_t>(a.item_size) * a.items * a.items2;
	}
	return n;
}

struct child_result {
	int status = -1; // exit status, 128 + signal when killed
	std::string err;
};

// Runs fn in a forked child (which exits 0 when fn returns) and collects
// its exit status and standard error.
inline child_result run_child(const std::function<void()> &fn)
{
	int p[2];
	if (pipe(p) < 0)
		return {};
	std::fflush(stdout);
	std::fflush(stderr);
	pid_t pid = fork();
	if (pid == 0) {
		close(p[0]);
		dup2(p[1], STDERR_FILENO);
		close(p[1]);
		fn();
		std::fflush(stderr);
		_exit(0);
	}
	close(p[1]);
	child_result r;
	char buf[4096];
	ssize_t n;
	while ((n = read(p[0], buf, sizeof buf)) > 0)
		r.err.append(buf, static_cast<size_t>(n));
	close(p[0]);
	int st = 0;
	waitpid(pid, &st, 0);
	r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
	return r;
}

inline void spit(const std::string &path, std::string_view bytes)
{
	int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	ASSERT_GE(fd, 0);
	ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
	close(fd);
}

} // namespace dft
