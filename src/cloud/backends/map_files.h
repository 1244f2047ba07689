#pragma once

// One map record a file, as the local map store and the area cache keep
// them. Blocking: only for jobs on the blocking pool.

#include <filesystem>
#include <string_view>

#include "cloud/api/cloud_error.h"
#include "cloud/map/area_document.h"
#include "cloud/map/map_json.h"

namespace korvel::backends {

// "json" after the name's last dot, in any letter case; a name whose only
// dot leads it has no extension, so ".json" is not one.
bool has_json_extension(const std::filesystem::path& name);

// A missing file is CloudError::NotFoundOrNoAccess, one that cannot be read
// CloudError::Internal, one that does not parse CloudError::Serialization.
template <class R>
cloud::api::CloudResult<R> read_record_file(const std::filesystem::path& path);

// Creates the file's folder when missing, then replaces the file at once
// and durably (base's write_file_atomic): a reader or a crash sees the old
// file or the new one, never part of either.
template <class R>
cloud::api::CloudStatus write_record_file(const std::filesystem::path& path, const R& record, map::JsonLayout layout);

// A file that is already gone counts as removed.
cloud::api::CloudStatus remove_map_file(const std::filesystem::path& path);

}  // namespace korvel::backends
