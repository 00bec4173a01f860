// One field of a CSV line (RFC 4180): as it is, or quoted with its quotes
// doubled when it holds a comma, a quote or a line break.
#pragma once

#include <string>
#include <string_view>

inline std::string csv_field(std::string_view s)
{
	if (s.find_first_of(",\"\r\n") == std::string_view::npos)
		return std::string(s);
	std::string out = "\"";
	for (char c : s) {
		if (c == '"')
			out += '"';
		out += c;
	}
	out += '"';
	return out;
}
