#pragma once

// An npm package archive: its bytes checked against the registry's
// integrity (SRI "sha512-<base64>" and kin, or the old hex SHA-1), and
// unpacked into the npm cache. The archive is unpacked into a temporary
// sibling of the target and renamed into place, so a package folder is
// either whole or absent. Entries that are absolute, climb out with "..",
// are links, devices or other special files are refused, and so is an
// archive whose unpacked size or number of entries passes its cap. npm's "package/" top folder
// (whatever its name) is dropped.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/error.h"
#include "script/modules/npm_packument.h"

namespace korvel::script::modules {

inline constexpr std::uint64_t kMaxUnpackedPackageBytes = std::uint64_t{512} << 20;
// Files and folders together; the largest packages of the registry hold a
// few tens of thousands.
inline constexpr std::uint64_t kMaxPackageEntries = 100'000;

// `what` names the package in the errors: "integrity mismatch for {}:
// expected {}, got {}", "no integrity to check {} against".
[[nodiscard]] Status check_npm_integrity(std::string_view bytes, const NpmDist& dist, std::string_view what);

// Errors name the package (`what`) and the entry: "refused {}: the archive
// entry {} {}" ("is absolute", "leaves the package", "is a link", "is not a
// plain file or folder"), "refused {}: it unpacks to more than {} bytes",
// "refused {}: it holds more than {} entries", "failed unpacking {}: {}".
[[nodiscard]] Status unpack_npm_tarball(std::string_view bytes, const std::filesystem::path& target,
                                        std::string_view what, std::uint64_t max_bytes = kMaxUnpackedPackageBytes,
                                        std::uint64_t max_entries = kMaxPackageEntries);

}  // namespace korvel::script::modules
