/*
 * Checks an npm archive's bytes against the hash given for it and unpacks a gzip-compressed tar
 * into a package folder. The two jobs are separate: unpack_npm_tarball computes no hash, so a
 * caller that wants checked bytes runs check_npm_integrity on the same bytes first. Unpacking
 * reads the archive twice from memory, once just to count headers and once to write files into a
 * temporary sibling folder, which a rename turns into the target. A guard object removes the
 * temporary folder when unpacking ends early. The one state kept between calls is an atomic
 * counter for temporary names.
 */
#include "script/modules/npm_tarball.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <memory>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "base/base64.h"
#include "base/fs.h"
#include "base/sha256.h"

namespace korvel::script::modules {
namespace {

// The result is raw bytes, not text: 64 of them for SHA-512, 20 for SHA-1. Callers encode it
// themselves, as base64 for SRI values and as hex for the old checksum.
std::string digest(const EVP_MD* md, std::string_view bytes) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), out, &length, md, nullptr);
  return std::string(reinterpret_cast<const char*>(out), length);
}

// Of the SRI entries, those of the strongest algorithm given count.
struct Sri {
  // Zero lies below the strength of every known algorithm, so the first known entry replaces this
  // blank state. While md is null, no entry with a known algorithm was found.
  int strength = 0;
  const EVP_MD* md = nullptr;
  std::string name;
  std::vector<std::string> expected;  // base64
};

// "sha1-A sha512-B sha512-C" ends with strength 4 and expected {B, C}: the first sha512 entry
// throws out the sha1 value, and the second joins the list.
Sri read_sri(std::string_view text) {
  Sri sri;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view entry = text.substr(start, end - start);
    start = end + 1;
    const std::size_t dash = entry.find('-');
    if (dash == std::string_view::npos) continue;
    const std::string_view algorithm = entry.substr(0, dash);
    std::string_view value = entry.substr(dash + 1);
    // Options after "?" are not part of the hash: "sha512-AAA?x" is compared as "AAA".
    if (const std::size_t options = value.find('?'); options != std::string_view::npos) value = value.substr(0, options);
    int strength = 0;
    const EVP_MD* md = nullptr;
    if (algorithm == "sha512") strength = 4, md = EVP_sha512();
    else if (algorithm == "sha384") strength = 3, md = EVP_sha384();
    else if (algorithm == "sha256") strength = 2, md = EVP_sha256();
    else if (algorithm == "sha1") strength = 1, md = EVP_sha1();
    // An entry of equal strength gets past this test and the next, so its value is added beside
    // the earlier ones and matching one of them is enough.
    if (md == nullptr || strength < sri.strength) continue;
    if (strength > sri.strength) {
      sri = Sri{strength, md, std::string(algorithm), {}};
    }
    sri.expected.emplace_back(value);
  }
  return sri;
}

std::string hex_of(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // The unsigned type matters: a negative char shifted right would index before the table. Byte
  // 0xAF becomes "af".
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// The entry's path inside the package: its top folder dropped, checked.
Result<std::filesystem::path> inner_path(std::string_view name, std::string_view what) {
  const auto refuse = [&](std::string_view why) {
    return make_error(fmt::format("refused {}: the archive entry {} {}", what, name, why));
  };
  if (name.starts_with('/')) return refuse("is absolute");
  std::filesystem::path out;
  bool top = true;
  // The loop also runs when start equals the size and stops once it is past it. "package/lib/a.js"
  // gives "lib/a.js", "./package/a.js" gives "a.js", and "package/" gives an empty path, which the
  // caller skips.
  for (std::size_t start = 0; start <= name.size();) {
    std::size_t slash = name.find('/', start);
    if (slash == std::string_view::npos) slash = name.size();
    const std::string_view part = name.substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    // This comes before the top folder is dropped, so a leading ".." is refused rather than taken
    // for that folder.
    if (part == ".." || part.find('\\') != std::string_view::npos) return refuse("leaves the package");
    if (top) {
      top = false;
      continue;
    }
    out /= std::string(part);
  }
  return out;
}

using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;

// The reader does not copy the bytes, so they must outlive it. Just gzip and tar are switched on;
// data in another format fails on opening or at a header.
Result<Reader> open_reader(std::string_view bytes, std::string_view what) {
  Reader reader(archive_read_new(), archive_read_free);
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return make_error(fmt::format("failed unpacking {}: {}", what, archive_error_string(reader.get())));
  }
  return reader;
}

// Counts the entries before anything is written, so an archive of too many
// costs no files and little time.
Status check_entry_count(std::string_view bytes, std::string_view what, std::uint64_t max_entries) {
  auto reader = open_reader(bytes, what);
  if (!reader) return std::unexpected(reader.error());
  std::uint64_t count = 0;
  archive_entry* entry = nullptr;
  for (;;) {
    const int rc = archive_read_next_header(reader->get(), &entry);
    if (rc == ARCHIVE_EOF) return {};
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
      return make_error(fmt::format("failed unpacking {}: {}", what, archive_error_string(reader->get())));
    }
    // The top folder and entries the unpacking later skips count too. With a cap of 3, the fourth
    // header is the one that refuses the archive.
    if (++count > max_entries) {
      return make_error(fmt::format("refused {}: it holds more than {} entries", what, max_entries));
    }
  }
}

}  // namespace

Status check_npm_integrity(std::string_view bytes, const NpmDist& dist, std::string_view what) {
  if (dist.integrity) {
    const Sri sri = read_sri(*dist.integrity);
    // Once the integrity text names a known algorithm, its result is final: a mismatch does not
    // fall back to the shasum. The shasum decides only when integrity is absent or names no known
    // algorithm.
    if (sri.md != nullptr) {
      const std::string got = base64_encode(digest(sri.md, bytes));
      for (const auto& expected : sri.expected) {
        if (expected == got) return {};
      }
      // The list has at least one value here, because read_sri sets md and appends a value in the
      // same pass.
      return make_error(fmt::format("integrity mismatch for {}: expected {}-{}, got {}-{}", what, sri.name,
                                    sri.expected.front(), sri.name, got));
    }
  }
  if (dist.shasum) {
    const std::string got = hex_of(digest(EVP_sha1(), bytes));
    if (got == *dist.shasum) return {};
    return make_error(fmt::format("integrity mismatch for {}: expected sha1 {}, got sha1 {}", what, *dist.shasum, got));
  }
  return make_error(fmt::format("no integrity to check {} against", what));
}

Status unpack_npm_tarball(std::string_view bytes, const std::filesystem::path& target, std::string_view what,
                          std::uint64_t max_bytes, std::uint64_t max_entries) {
  if (auto st = check_entry_count(bytes, what, max_entries); !st) return st;
  static std::atomic<unsigned> counter{0};
  // A sibling of the target keeps the final rename within one parent folder. For target "1.2.0",
  // process 41 and counter 0 the name is ".1.2.0.unpacking-41-0"; the process id separates
  // runtimes in different processes, the counter those in one.
  const std::filesystem::path temporary =
      target.parent_path() / fmt::format(".{}.unpacking-{}-{}", target.filename().string(), ::getpid(), counter++);
  std::error_code ec;
  std::filesystem::create_directories(temporary, ec);
  if (ec) return make_error(fmt::format("failed unpacking {}: cannot create {}: {}", what, display_path(temporary), ec.message()));
  struct Cleanup {
    const std::filesystem::path& dir;
    bool keep = false;
    ~Cleanup() {
      if (keep) return;
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    }
  } cleanup{temporary};

  auto opened = open_reader(bytes, what);
  if (!opened) return std::unexpected(opened.error());
  Reader reader = std::move(*opened);
  std::uint64_t total = 0;
  archive_entry* entry = nullptr;
  for (;;) {
    const int rc = archive_read_next_header(reader.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
      return make_error(fmt::format("failed unpacking {}: {}", what, archive_error_string(reader.get())));
    }
    const char* raw = archive_entry_pathname(entry);
    const std::string name = raw ? raw : "";
    auto inner = inner_path(name, what);
    if (!inner) return std::unexpected(inner.error());
    const mode_t type = archive_entry_filetype(entry);
    // A hard link is recognised by its link target, since its file type can be that of a plain
    // file; a symbolic link is recognised by its type.
    if (archive_entry_hardlink(entry) != nullptr || type == AE_IFLNK) {
      return make_error(fmt::format("refused {}: the archive entry {} is a link", what, name));
    }
    if (type != AE_IFREG && type != AE_IFDIR) {
      return make_error(fmt::format("refused {}: the archive entry {} is not a plain file or folder", what, name));
    }
    if (inner->empty()) continue;
    const std::filesystem::path out = temporary / *inner;
    if (type == AE_IFDIR) {
      std::filesystem::create_directories(out, ec);
      if (ec) return make_error(fmt::format("failed unpacking {}: {}: {}", what, name, ec.message()));
      continue;
    }
    const std::int64_t declared = archive_entry_size(entry);
    // The size in the header is tested before the file is created: with a cap of 100 and 80 bytes
    // written, an entry declaring 30 is refused here. The bytes are counted again as they are
    // read.
    if (declared < 0 || total + static_cast<std::uint64_t>(declared) > max_bytes) {
      return make_error(fmt::format("refused {}: it unpacks to more than {} bytes", what, max_bytes));
    }
    // An archive need not have entries for its folders, so the parents are made for each file.
    std::filesystem::create_directories(out.parent_path(), ec);
    if (ec) return make_error(fmt::format("failed unpacking {}: {}: {}", what, name, ec.message()));
    // Executable bits are kept; nothing else of the archive's modes is.
    const mode_t mode = (archive_entry_perm(entry) & 0111) != 0 ? 0755 : 0644;
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return make_error(fmt::format("failed unpacking {}: {}", what, name), error_from_errno(errno));
    char buffer[65536];
    for (;;) {
      const la_ssize_t n = archive_read_data(reader.get(), buffer, sizeof buffer);
      if (n == 0) break;
      if (n < 0) {
        ::close(fd);
        return make_error(fmt::format("failed unpacking {}: {}", what, archive_error_string(reader.get())));
      }
      total += static_cast<std::uint64_t>(n);
      if (total > max_bytes) {
        ::close(fd);
        return make_error(fmt::format("refused {}: it unpacks to more than {} bytes", what, max_bytes));
      }
      if (auto st = write_all(fd, std::string_view(buffer, static_cast<std::size_t>(n))); !st) {
        ::close(fd);
        return make_error(fmt::format("failed unpacking {}: {}", what, name), st.error());
      }
    }
    // A write the file system takes back at close (a full disk) is a failure too.
    if (::close(fd) != 0) return make_error(fmt::format("failed unpacking {}: {}", what, name), error_from_errno(errno));
  }
  // Renaming onto a folder that already has content fails, which leads to the branch below. There
  // the guard still removes this call's own copy.
  std::filesystem::rename(temporary, target, ec);
  if (ec) {
    // Another runtime unpacked the same version first: its copy serves.
    if (std::filesystem::is_directory(target)) return {};
    return make_error(fmt::format("failed unpacking {}: cannot move it into {}: {}", what, display_path(target), ec.message()));
  }
  cleanup.keep = true;
  return {};
}

}  // namespace korvel::script::modules
