#pragma once

// The rooms of one number in an area file, read without parsing the others:
// an edit of one room of a large area needs that room as the file holds it,
// not the whole area. The file is read a piece at a time, never held whole,
// its structure walked, and only the area record and the rooms of that
// number parsed. Blocking.

#include <filesystem>

#include "cloud/api/cloud_error.h"
#include "cloud/map/area_document.h"

namespace korvel::backends {

// The file's area record (its own rev, no journal applied) and, in `rooms`,
// every room of `number` in file order (none when it has none); the rest of
// the document stays empty.
[[nodiscard]] cloud::api::CloudResult<map::AreaWithDetails> read_file_rooms(const std::filesystem::path& path,
                                                                            map::RoomNumber number);

}  // namespace korvel::backends
