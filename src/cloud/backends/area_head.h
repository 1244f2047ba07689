#pragma once

// The area record at the top of an area file, read without the rest: a
// listing of a very large file needs its id, name and revision, not its
// rooms. The file is scanned a piece at a time, never held whole; the
// document's own lists are passed over unread, and the scan ends at the
// rooms once what came before them reads as an area (as this program
// writes its files), else at the file's end. Blocking.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/api/cloud_error.h"
#include "cloud/map/area.h"

namespace korvel::backends {

// The whole-area document's own top-level members (its rooms, labels and
// the like); the others are the area record's.
[[nodiscard]] bool is_area_document_member(std::string_view key);

// Members' texts ("key": value) as one object's.
[[nodiscard]] std::string object_of(const std::vector<std::string>& members);

[[nodiscard]] cloud::api::CloudResult<map::Area> read_area_head(const std::filesystem::path& path);
// The same from an open file, read from where it stands; left open.
[[nodiscard]] cloud::api::CloudResult<map::Area> read_area_head(int fd);

}  // namespace korvel::backends
