#include "tools/common/escape.h"

namespace {

// The length of the valid UTF-8 sequence at s[i] that is no control
// character, 0 when there is none (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF).
size_t printable_length(std::string_view s, size_t i)
{
	auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
	const unsigned char c = b(i);
	if (c < 0x80)
		return c >= 0x20 && c != 0x7f ? 1 : 0;
	const size_t n = c >= 0xc2 && c <= 0xdf   ? 2
			 : c >= 0xe0 && c <= 0xef ? 3
			 : c >= 0xf0 && c <= 0xf4 ? 4
						  : 0;
	if (n == 0 || i + n > s.size())
		return 0;
	for (size_t k = 1; k < n; ++k)
		if ((b(i + k) & 0xc0) != 0x80)
			return 0;
	const unsigned char c1 = b(i + 1);
	if ((c == 0xe0 && c1 < 0xa0) || (c == 0xed && c1 >= 0xa0) || (c == 0xf0 && c1 < 0x90) ||
	    (c == 0xf4 && c1 >= 0x90))
		return 0;
	if (c == 0xc2 && c1 < 0xa0)
		return 0; // U+0080 to U+009F: the C1 controls
	return n;
}

bool special(char c, bool quoted)
{
	return c == '\\' || (quoted && c == '"');
}

} // namespace

bool needs_escape(std::string_view s, bool quoted)
{
	for (size_t i = 0; i < s.size();) {
		if (special(s[i], quoted))
			return true;
		size_t n = printable_length(s, i);
		if (n == 0)
			return true;
		i += n;
	}
	return false;
}

void append_escaped(std::string &out, std::string_view s, bool quoted)
{
	static constexpr char HEX[] = "0123456789abcdef";
	for (size_t i = 0; i < s.size();) {
		if (special(s[i], quoted)) {
			out += '\\';
			out += s[i++];
			continue;
		}
		size_t n = printable_length(s, i);
		if (n > 0) {
			out.append(s.substr(i, n));
			i += n;
			continue;
		}
		const auto c = static_cast<unsigned char>(s[i++]);
		out += "\\x";
		out += HEX[c >> 4];
		out += HEX[c & 15];
	}
}
