// Text from the host as the text outputs write it: each case by hand from
// the rules (a control character, a C1 control or a byte outside valid
// UTF-8 as \xHH, a backslash doubled, a quote escaped where quoted).
#include <gtest/gtest.h>

#include <string>

#include "tools/common/escape.h"

namespace {

TEST(Escape, BytesAHostNameCanHold)
{
	struct ecase {
		std::string in;
		bool quoted;
		std::string want;
	};
	const ecase cases[] = {
		{"eth0", false, "eth0"},
		{"", true, ""},
		{"a\x1b[31mb", false, "a\\x1b[31mb"},
		{"tab\there", false, "tab\\x09here"},
		{std::string("nul\0x", 5), false, "nul\\x00x"},
		{"del\x7f", false, "del\\x7f"},
		{"say \"hi\"", false, "say \"hi\""},
		{"say \"hi\"", true, "say \\\"hi\\\""},
		{"back\\slash", false, "back\\\\slash"},
		{"caf\xc3\xa9", false, "caf\xc3\xa9"},   // U+00E9 stays
		{"\xc2\xa0nbsp", false, "\xc2\xa0nbsp"}, // U+00A0 is no control
		{"csi\xc2\x9b"
		 "2J",
		 false, "csi\\xc2\\x9b2J"},                          // U+009B, a C1 control
		{"\xe2\x82\xac", false, "\xe2\x82\xac"},             // the euro sign
		{"\xf0\x9f\x98\x80", false, "\xf0\x9f\x98\x80"},     // U+1F600
		{"\xff", false, "\\xff"},                            // never UTF-8
		{"\xc0\xaf", false, "\\xc0\\xaf"},                   // overlong '/'
		{"\xed\xa0\x80", false, "\\xed\\xa0\\x80"},          // a surrogate
		{"\xf4\x90\x80\x80", false, "\\xf4\\x90\\x80\\x80"}, // above U+10FFFF
		{"cut\xe2\x82", false, "cut\\xe2\\x82"},             // cut short
	};
	for (const ecase &c : cases) {
		SCOPED_TRACE(c.want);
		EXPECT_EQ(escaped(c.in, c.quoted), c.want);
		EXPECT_EQ(needs_escape(c.in, c.quoted), c.want != c.in);
	}
}

} // namespace
