// The parts of a head as the outputs name them.
#pragma once

#include <nlohmann/json.hpp>

#include "tools/common/decoder.h"

// The note on an entry whose items this build cannot read by fields (an
// activity it knows in another record version); null when there is none.
const char *entry_note(const head_entry &e);

struct selection;

// The head as the document form has it: {"file": {...}, "activities": [...]};
// the list holds the entries of the selected activities.
nlohmann::ordered_json head_json(const head_event &h, const selection &sel);

// The text dump's lines of a head: "file: ..." and one "activity ..." line
// per entry of a selected activity.
void head_dump_text(std::string &out, const head_event &h, const selection &sel);
