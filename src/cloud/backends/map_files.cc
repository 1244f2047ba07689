/*
 * Moves one map record between memory and a JSON file and hands failures back as CloudError
 * values. Both writers take the same path: the parent folder is made private, the record becomes
 * text, and that text is checked against kMaxMapFileSize before it replaces the old file. No state
 * is kept between calls.
 */
#include "cloud/backends/map_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/fs.h"

namespace korvel::backends {

using cloud::api::CloudError;
using cloud::api::CloudResult;
using cloud::api::CloudStatus;

bool has_json_extension(const std::filesystem::path& name) {
  return ascii_iequals(name.filename().extension().string(), ".json");
}

template <class R>
CloudResult<R> read_record_file(const std::filesystem::path& path) {
  auto text = read_file_if_exists(path, kMaxMapFileSize);
  // The outer result holds a read error and the optional inside it a missing file, so the error
  // must be tested first.
  if (!text) return CloudError::from_file(text.error());
  if (!*text) return CloudError::NotFoundOrNoAccess{};
  auto record = map::read_json_text<R>(**text);
  if (!record) return CloudError::from_json(record.error());
  return std::move(*record);
}

namespace {

// Map files are the user's alone, as the rest of the home is.
CloudStatus make_private_folder(const std::filesystem::path& dir) {
  std::filesystem::path at;
  // mkdir makes one level at a time: for /a/b this tries /, /a and /a/b. An empty path, from a
  // bare file name, makes nothing and succeeds.
  for (const auto& part : dir) {
    at /= part;
    if (::mkdir(at.c_str(), 0700) == 0) continue;
    // Saved before is_directory can overwrite errno. EEXIST is accepted for a directory or a link
    // to one; for anything else the message is that of ENOTDIR.
    const int err = errno;
    std::error_code ec;
    if (err != EEXIST || !std::filesystem::is_directory(at, ec)) {
      return CloudError::Internal{std::error_code(err == EEXIST ? ENOTDIR : err, std::generic_category()).message()};
    }
  }
  struct stat st{};
  // Existing folders above keep their modes. A mode of 0755 leaves 055 under the mask 077 and
  // becomes 0700.
  if (::stat(dir.c_str(), &st) == 0 && (st.st_mode & 077) != 0 && ::chmod(dir.c_str(), st.st_mode & 0700) != 0) {
    return CloudError::Internal{std::error_code(errno, std::generic_category()).message()};
  }
  return {};
}

CloudResult<std::uint64_t> write_map_text(const std::filesystem::path& path, const Result<std::string>& bytes) {
  if (!bytes) return CloudError::from_json(bytes.error());
  if (bytes->size() > kMaxMapFileSize) {
    return CloudError::InvalidInput{fmt::format("the map file would be larger than the limit of {} MiB",
                                                kMaxMapFileSize >> 20)};
  }
  if (auto written = write_file_atomic(path, *bytes, 0600, true); !written) {
    return CloudError::from_file(written.error());
  }
  return bytes->size();
}

}  // namespace

template <class R>
CloudResult<std::uint64_t> write_record_file(const std::filesystem::path& path, const R& record,
                                             map::JsonLayout layout) {
  if (auto made = make_private_folder(path.parent_path()); !made) return made.error();
  return write_map_text(path, map::write_json(record, layout));
}

CloudResult<std::uint64_t> write_placed_area_file(const std::filesystem::path& path, const map::AreaWithDetails& area,
                                                  map::JsonLayout layout, std::vector<json::TextSpan>& room_spans) {
  if (auto made = make_private_folder(path.parent_path()); !made) return made.error();
  // The spans are filled before the size check and the write, so they describe the file only when
  // the call succeeds.
  return write_map_text(path, map::write_placed_area_json(area, layout, room_spans));
}

CloudStatus remove_map_file(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return CloudError::Internal{ec.message()};
  return {};
}

// The template bodies live in this source file, so a further record type needs its own
// instantiation here or its callers fail to link.
template CloudResult<map::AreaWithDetails> read_record_file<map::AreaWithDetails>(const std::filesystem::path&);
template CloudResult<map::Atlas> read_record_file<map::Atlas>(const std::filesystem::path&);
template CloudResult<std::uint64_t> write_record_file<map::AreaWithDetails>(const std::filesystem::path&,
                                                                            const map::AreaWithDetails&,
                                                                            map::JsonLayout);
template CloudResult<std::uint64_t> write_record_file<map::Atlas>(const std::filesystem::path&, const map::Atlas&,
                                                                  map::JsonLayout);

}  // namespace korvel::backends
