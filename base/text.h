// Fixed-width text fields of the records.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

// Copies at most N-1 bytes of src (up to its first NUL) into dst and zeroes
// the rest of the field, so no byte of a record carries stale memory.
template <size_t N>
void copy_text_field(char (&dst)[N], std::string_view src)
{
	static_assert(N >= 1);
	size_t n = src.size() < N - 1 ? src.size() : N - 1;
	const void *nul = std::memchr(src.data(), '\0', n);
	if (nul)
		n = static_cast<size_t>(static_cast<const char *>(nul) - src.data());
	std::memcpy(dst, src.data(), n);
	std::memset(dst + n, 0, N - n);
}

// The text of a field up to its NUL (or its whole width).
template <size_t N>
std::string_view text_field(const char (&src)[N])
{
	const void *nul = std::memchr(src, '\0', N);
	return std::string_view(src, nul ? static_cast<size_t>(static_cast<const char *>(nul) - src) : N);
}
