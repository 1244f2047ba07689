#include "cloud/backends/map_files.h"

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
  if (!text) return CloudError::from_file(text.error());
  if (!*text) return CloudError::NotFoundOrNoAccess{};
  auto record = map::read_json_text<R>(**text);
  if (!record) return CloudError::from_json(record.error());
  return std::move(*record);
}

template <class R>
CloudStatus write_record_file(const std::filesystem::path& path, const R& record, map::JsonLayout layout) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return CloudError::Internal{ec.message()};
  auto bytes = map::write_json(record, layout);
  if (!bytes) return CloudError::from_json(bytes.error());
  if (bytes->size() > kMaxMapFileSize) {
    return CloudError::InvalidInput{fmt::format("the map file would be larger than the limit of {} MiB",
                                                kMaxMapFileSize >> 20)};
  }
  if (auto written = write_file_atomic(path, *bytes); !written) return CloudError::from_file(written.error());
  return {};
}

CloudStatus remove_map_file(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return CloudError::Internal{ec.message()};
  return {};
}

template CloudResult<map::AreaWithDetails> read_record_file<map::AreaWithDetails>(const std::filesystem::path&);
template CloudResult<map::Atlas> read_record_file<map::Atlas>(const std::filesystem::path&);
template CloudStatus write_record_file<map::AreaWithDetails>(const std::filesystem::path&, const map::AreaWithDetails&,
                                                             map::JsonLayout);
template CloudStatus write_record_file<map::Atlas>(const std::filesystem::path&, const map::Atlas&, map::JsonLayout);

}  // namespace korvel::backends
