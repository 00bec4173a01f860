// The values of fields, read through their descriptions, in the forms
// the outputs write them.
#pragma once

#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "base/layout.h"

// The value as a JSON value: a number of the field's kind, or a string.
nlohmann::ordered_json field_json(const field_desc &f, const unsigned char *rec);

// The text dump's form: a JSON number, or the text between double quotes,
// escaped (escape.h).
std::string field_dump_text(const field_desc &f, const unsigned char *rec);

// "name=value ..." of every field but padding, in the text dump's form.
void fields_dump_text(std::string &out, const record_layout &l, const unsigned char *rec);

// The tables' form: the number (NaN, +Inf and -Inf for doubles that are
// no number), or the text as it stands.
std::string field_plain(const field_desc &f, const unsigned char *rec);

// Bytes as lower-case hexadecimal.
std::string hex(std::span<const unsigned char> b);
