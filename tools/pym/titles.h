// The title of each section in words, for readers that show sections to
// people (the HTML report): "Context switches and forks" for pcsw.
#pragma once

#include <cstdint>

namespace pym {

// The title of an activity's section; nullptr for an id that has none.
const char *section_title(uint32_t activity_id);

} // namespace pym
