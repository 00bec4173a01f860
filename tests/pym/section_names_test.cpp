// The names of the section table are proved against the record layouts
// when compiling (sections.cpp asserts names_are_fields of its table):
// each kind of misspelling is caught, and correct names pass.  The
// proofs are made when this file compiles.
#include "registry/activity.h"
#include "tools/pym/sections.h"

namespace {

double any_formula(const double *, const double *, double)
{
	return 0;
}

constexpr pym::formula F = pym::formula_of<any_formula>();

constexpr pym::value_def good_values[] = {
	{"tps", {"total_ios"}, {}, F, pym::combine::sums},
	{"used", {}, {"mem_total", "mem_available"}, F, pym::combine::mean},
};
constexpr pym::value_def misspelled_delta[] = {{"tps", {"total_io"}, {}, F, pym::combine::sums}};
constexpr pym::value_def misspelled_gauge[] = {{"x", {"total_ios"}, {"speeed"}, F, pym::combine::sums}};
// A text field is no input.
constexpr pym::value_def text_input[] = {{"x", {}, {"interface"}, F, pym::combine::mean}};

constexpr pym::section_def good[] = {
	{.id = A_IO, .values = std::span(good_values).first(1)},
	{.id = A_MEMORY, .values = std::span(good_values).last(1)},
	{.id = A_NET_DEV, .key_fields = {"interface"}},
	{.id = A_CPU, .offline_when_zero = {"user", "idle"}},
};
static_assert(pym::names_are_fields(good, activity_descriptions));

constexpr pym::section_def bad_delta[] = {{.id = A_IO, .values = misspelled_delta}};
constexpr pym::section_def bad_gauge[] = {{.id = A_IO, .values = misspelled_gauge}};
constexpr pym::section_def bad_text[] = {{.id = A_NET_DEV, .values = text_input}};
constexpr pym::section_def bad_key[] = {{.id = A_NET_DEV, .key_fields = {"iface"}}};
constexpr pym::section_def bad_offline[] = {{.id = A_CPU, .offline_when_zero = {"user", "idel"}}};
// A name of another activity's layout.
constexpr pym::section_def other_layout[] = {{.id = A_MEMORY, .values = misspelled_delta}};
constexpr pym::section_def unknown_activity[] = {{.id = 999}};
static_assert(!pym::names_are_fields(bad_delta, activity_descriptions));
static_assert(!pym::names_are_fields(bad_gauge, activity_descriptions));
static_assert(!pym::names_are_fields(bad_text, activity_descriptions));
static_assert(!pym::names_are_fields(bad_key, activity_descriptions));
static_assert(!pym::names_are_fields(bad_offline, activity_descriptions));
static_assert(!pym::names_are_fields(other_layout, activity_descriptions));
static_assert(!pym::names_are_fields(unknown_activity, activity_descriptions));

} // namespace
