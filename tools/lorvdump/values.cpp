#include "tools/lorvdump/values.h"

#include <fmt/format.h>

#include <cmath>

#include "tools/common/decoder.h"
#include "tools/common/escape.h"

using json = nlohmann::ordered_json;

json field_json(const field_desc &f, const unsigned char *rec)
{
	switch (f.kind) {
	case field_kind::u64:
	case field_kind::long_slot:
	case field_kind::u32:
		return field_u64(f, rec);
	case field_kind::u8:
		return static_cast<uint8_t>(field_u64(f, rec));
	case field_kind::i64:
	case field_kind::i32:
		return field_i64(f, rec);
	case field_kind::f64:
		return field_f64(f, rec);
	case field_kind::text:
		return std::string(field_text(f, rec));
	case field_kind::pad:
		break;
	}
	// Padding carries no value and becomes JSON null.
	return nullptr;
}

std::string field_dump_text(const field_desc &f, const unsigned char *rec)
{
	switch (f.kind) {
	case field_kind::text:
		return "\"" + escaped(field_text(f, rec), true) + "\"";
	case field_kind::f64:
		// The number as the document form writes it.
		return json(field_f64(f, rec)).dump();
	case field_kind::i64:
	case field_kind::i32:
		return fmt::format("{}", field_i64(f, rec));
	case field_kind::pad:
		return "";
	default:
		return fmt::format("{}", field_u64(f, rec));
	}
}

void fields_dump_text(std::string &out, const record_layout &l, const unsigned char *rec)
{
	bool first = true;
	for (const field_desc &f : l.fields) {
		if (f.kind == field_kind::pad)
			continue;
		if (!first)
			out += ' ';
		// Cleared at the first field written, not the first listed, so leading padding leaves no
		// stray space.
		first = false;
		out += f.name;
		out += '=';
		out += field_dump_text(f, rec);
	}
}

std::string field_plain(const field_desc &f, const unsigned char *rec)
{
	if (f.kind == field_kind::text)
		return std::string(field_text(f, rec));
	if (f.kind == field_kind::f64) {
		double d = field_f64(f, rec);
		if (std::isnan(d))
			return "NaN";
		if (std::isinf(d))
			return d > 0 ? "+Inf" : "-Inf";
		return fmt::format("{}", d);
	}
	return field_dump_text(f, rec);
}

std::string hex(std::span<const unsigned char> b)
{
	std::string s;
	s.reserve(2 * b.size());
	// Two digits per byte, zero-padded: 0x0a 0xff gives 0aff.
	for (unsigned char c : b)
		s += fmt::format("{:02x}", c);
	return s;
}
