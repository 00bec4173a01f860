// Field-list entry for a long slot of the SNMP records.
//
// A long slot is a uint32_t member holding the value, followed by a
// uint32_t member that is always zero; the field list names the pair once,
// by the first member, as one 8-byte field.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/layout.h"

#define LORV_LONG_FIELD(rec, member, role, unit)                               \
	field_desc                                                             \
	{                                                                      \
		#member, static_cast<uint32_t>(offsetof(rec, member)), 8,      \
		    field_kind::long_slot, field_role::role, unit              \
	}
