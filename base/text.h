// Fixed-width text fields of the records.
#pragma once

#include <array>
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

// A text as a template argument, so that texts can be joined when
// compiling (joined_text).
template <size_t N>
struct fixed_text {
	char s[N] = {};
	constexpr fixed_text(const char (&t)[N])
	{
		for (size_t i = 0; i < N; ++i)
			s[i] = t[i];
	}
	static constexpr size_t length = N - 1;
};

// The parts joined into one NUL-terminated text of static storage, as a
// string literal is: joined_text<"lorv_pressure_", Family, "_stalled_seconds">.
template <fixed_text... Parts>
inline constexpr auto joined_text_storage = [] {
	std::array<char, (Parts.length + ... + 0) + 1> out{};
	size_t at = 0;
	auto append = [&](const auto &part) {
		for (size_t i = 0; i < part.length; ++i)
			out[at++] = part.s[i];
	};
	(append(Parts), ...);
	return out;
}();
template <fixed_text... Parts>
inline constexpr const char *joined_text = joined_text_storage<Parts...>.data();
