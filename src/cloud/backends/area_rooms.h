#pragma once

// The rooms of one number in an area file, read without parsing the others:
// an edit of one room of a large area needs that room as the file holds it,
// not the whole area. Where the file's rooms stand is known once it has
// been read whole or walked (RoomPlaces): the room's bytes are then read
// alone. Otherwise the file is read a piece at a time, never held whole,
// its structure walked, and only the area record and the rooms of that
// number parsed. Blocking.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "base/json/json_reader.h"
#include "cloud/api/cloud_error.h"
#include "cloud/map/area_document.h"

namespace korvel::backends {

// An area file as it stood when read. A file replaced since (as this
// program writes them) has another inode; one written in place another size
// or change time, unless written within one tick of the file clock of the
// last write: what stands at a place is checked as well before it is used.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// Where each room record of one area file stands in it (its bytes from its
// '{' to its '}'), sorted by number then place: 12 bytes a room.
struct RoomPlaces {
  struct Place {
    map::RoomNumber number = 0;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    bool operator==(const Place&) const = default;
  };
  FileStamp file;
  // The rev of the file's own area record.
  std::int64_t rev = 0;
  std::vector<Place> rooms;
};

// The file's stamp as it stands; none when it is not a regular file.
[[nodiscard]] std::optional<FileStamp> stamp_of(const std::filesystem::path& path);

// The places of `area`'s rooms (`spans`, as map::read_placed_area_text
// gives them) in the file at `path`, read whole as `bytes` bytes after its
// stamp was `before`; none unless the file still stands so.
[[nodiscard]] std::shared_ptr<const RoomPlaces> room_places(const std::filesystem::path& path,
                                                            const std::optional<FileStamp>& before,
                                                            std::uint64_t bytes, const map::AreaWithDetails& area,
                                                            const std::vector<json::TextSpan>& spans);

// An area file read whole, with its rooms' places (none when the file
// changed while it was read, or is too large for them).
struct PlacedArea {
  map::AreaWithDetails area;
  std::shared_ptr<const RoomPlaces> places;
};
// A missing file is CloudError::NotFoundOrNoAccess, one that cannot be read
// or is past `max_bytes` another file error, one that does not parse
// CloudError::Serialization (as read_record_file).
[[nodiscard]] cloud::api::CloudResult<PlacedArea> read_placed_area(const std::filesystem::path& path,
                                                                   std::uint64_t max_bytes);

// The file's area record (its own rev, no journal applied) and, in `rooms`,
// every room of `number` in file order (none when it has none); the rest of
// the document stays empty. With `places` of the file as it stands, only
// its head and the room's bytes are read; otherwise (or when what stands
// there is not the room or the head has another rev) the file is walked,
// and `places` become those of the file as walked (none when the file
// changed meanwhile).
[[nodiscard]] cloud::api::CloudResult<map::AreaWithDetails> read_file_rooms(
    const std::filesystem::path& path, map::RoomNumber number, std::shared_ptr<const RoomPlaces>* places = nullptr);

}  // namespace korvel::backends
