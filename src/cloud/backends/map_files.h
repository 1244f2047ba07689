#pragma once

// One map record a file, as the local map store and the area cache keep
// them. Blocking: only for jobs on the blocking pool.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "cloud/api/cloud_error.h"
#include "cloud/map/area_document.h"
#include "cloud/map/map_json.h"

namespace korvel::backends {

// The most a map file may hold. Areas grow far past the configuration files'
// read limit (a room takes about 2 KB indented), and a file this program
// wrote must read back; a write past it is refused instead.
inline constexpr std::uint64_t kMaxMapFileSize = 1ull << 30;

// "json" after the name's last dot, in any letter case; a name whose only
// dot leads it has no extension, so ".json" is not one.
bool has_json_extension(const std::filesystem::path& name);

// A missing file is CloudError::NotFoundOrNoAccess, one that cannot be read
// CloudError::Internal, one that does not parse CloudError::Serialization.
template <class R>
cloud::api::CloudResult<R> read_record_file(const std::filesystem::path& path);

// Creates the file's folder when missing (0700, as are the folders above it
// that it creates; the file's own folder is made so if it was looser), then
// replaces the file at once and durably (base's write_file_atomic), 0600: a
// reader or a crash sees the old file or the new one, never part of either.
// The bytes written. A record whose text would pass kMaxMapFileSize is
// CloudError::InvalidInput and leaves the file as it was.
template <class R>
cloud::api::CloudResult<std::uint64_t> write_record_file(const std::filesystem::path& path, const R& record,
                                                         map::JsonLayout layout);
// The same of an area, giving where each of its rooms stands in the file.
cloud::api::CloudResult<std::uint64_t> write_placed_area_file(const std::filesystem::path& path,
                                                              const map::AreaWithDetails& area,
                                                              map::JsonLayout layout,
                                                              std::vector<json::TextSpan>& room_spans);

// A file that is already gone counts as removed.
cloud::api::CloudStatus remove_map_file(const std::filesystem::path& path);

}  // namespace korvel::backends
