#pragma once

// Areas that arrive from outside (a script's exported values) made into new
// areas of this map: each gets an id of its own and full rights, loses what
// tied it to its source (revision, owner, lineage, links, tokens), and keeps
// its content with its secret marks. An exit into another area of the same
// list follows that area to its new id; an exit into any other area keeps
// its place in the room without a destination.

#include <vector>

#include "cloud/map/area_document.h"

namespace korvel::mapper {

// In input order; two areas with the same old id still get an id each (an
// exit into that old id then leads to the later one).
std::vector<map::AreaWithDetails> rewrite_for_import(std::vector<map::AreaWithDetails> areas);

}  // namespace korvel::mapper
