// The zstd source of the readers on arbitrary bytes.  Each input is read
// twice through open_input, as a file would be: compressed whole (a good
// frame), whose dump must equal the dump of the plain bytes, status and
// text alike; and as damaged compressed data (the zstd magic number in
// front of the bytes), which must end in a status of a damaged input with
// a message, never a crash or an unbounded read.
#include <sys/mman.h>
#include <unistd.h>

#include <zstd.h>

#include <string>
#include <vector>

#include "tests/fuzz/harness.h"
#include "tools/lorvdump/decode.h"
#include "tools/lorvdump/dump.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	quiet_program_output();
	return 0;
}

namespace {

// The text dump of bytes read by path (an anonymous file holding them).
int dump_as_file(const void *data, size_t size, std::string &out)
{
	int fd = memfd_create("fuzz", MFD_CLOEXEC);
	if (fd < 0)
		return -1;
	size_t done = 0;
	while (done < size) {
		ssize_t w = write(fd, static_cast<const char *>(data) + done, size - done);
		if (w <= 0) {
			close(fd);
			return -1;
		}
		done += static_cast<size_t>(w);
	}
	input_source src;
	int status = -1;
	if (open_input("/proc/self/fd/" + std::to_string(fd), src)) {
		dump d;
		d.render = &text_renderer;
		d.out.capture = &out;
		status = dump_input(d, src);
		close_input(src);
	}
	close(fd);
	return status;
}

int dump_in_memory(const uint8_t *data, size_t size, std::string &out)
{
	input_source src = memory_input(data, size, "fuzz");
	dump d;
	d.render = &text_renderer;
	d.out.capture = &out;
	int status = dump_input(d, src);
	close_input(src);
	return status;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::string plain;
	int plain_status = dump_in_memory(data, size, plain);

	// Compressed whole: read exactly as the plain bytes.  (Bytes that
	// begin with the magic number themselves are read as compressed data
	// when plain, so they are left out of the comparison.)
	std::vector<char> z(ZSTD_compressBound(size));
	size_t zn = ZSTD_compress(z.data(), z.size(), data, size, 1);
	FUZZ_CHECK(!ZSTD_isError(zn));
	std::string unpacked;
	int unpacked_status = dump_as_file(z.data(), zn, unpacked);
	const bool magic_in_front = size >= 4 && data[0] == 0x28 && data[1] == 0xb5 && data[2] == 0x2f && data[3] == 0xfd;
	if (!magic_in_front)
		FUZZ_CHECK(unpacked_status == plain_status && unpacked == plain);

	// Damaged compressed data: the input itself behind the magic number.
	std::string damaged(reinterpret_cast<const char *>("\x28\xb5\x2f\xfd"), 4);
	damaged.append(reinterpret_cast<const char *>(data), size);
	std::string out;
	int status = dump_as_file(damaged.data(), damaged.size(), out);
	FUZZ_CHECK(status == 0 || status == 1);
	return 0;
}
