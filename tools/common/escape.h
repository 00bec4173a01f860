// Text taken from the recorded host (interface, mount point, chip and
// interrupt names, the host name, comments) as the text, CSV and
// OpenMetrics outputs write it, so that no name can move a terminal's
// cursor, change its colours or end a line or a quoted value:
//   - a control character (0x00-0x1f, 0x7f), a C1 control (U+0080 to
//     U+009F) and a byte that is no part of valid UTF-8 as \xHH, one
//     escape a byte (an escape character is a visible "\x1b");
//   - a backslash as "\\", so that every escape reads one way back;
//   - in a quoted value, a double quote as \".
// Valid UTF-8 otherwise stands as it is.  (JSON and HTML have escapes of
// their own.)
#pragma once

#include <string>
#include <string_view>

// Whether escaping changes s.
bool needs_escape(std::string_view s, bool quoted = false);

void append_escaped(std::string &out, std::string_view s, bool quoted = false);

inline std::string escaped(std::string_view s, bool quoted = false)
{
	std::string out;
	append_escaped(out, s, quoted);
	return out;
}
