// The decoding of the octal escapes of /etc/mtab fields ("\040" for a
// blank) on arbitrary text: the result never grows and stays inside the
// buffer (which holds exactly the text and its NUL, so that the sanitizer
// sees any read past it).
#include <cstdlib>
#include <cstring>

#include "collectors/storage_power/fs.h"
#include "tests/fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	size_t len = strnlen(reinterpret_cast<const char *>(data), size);
	char *text = static_cast<char *>(std::malloc(len + 1));
	std::memcpy(text, data, len);
	text[len] = '\0';
	decode_octal_escapes(text);
	FUZZ_CHECK(std::strlen(text) <= len);
	std::free(text);
	return 0;
}
