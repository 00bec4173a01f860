// Values read from the bytes of a record or a head, wherever they lie:
// records are packed one after the other, so a field need not be aligned
// for its type.
#pragma once

#include <cstring>
#include <type_traits>

template <typename T>
T load_as(const unsigned char *p)
{
	static_assert(std::is_trivially_copyable_v<T>);
	T v;
	std::memcpy(&v, p, sizeof v);
	return v;
}
