// npm archives as the registry serves them, and as an attacker might: the
// integrity check, and unpacking that refuses entries outside the package,
// links, devices and archives that grow too large or hold too many entries.

#include "script/modules/npm_tarball.h"

#include <archive.h>
#include <archive_entry.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "base/base64.h"
#include "support/temp_home.h"

namespace korvel::script::modules {
namespace {

struct Entry {
  // The defaults let a regular file be written as just a name and a text; folders, links and other
  // kinds pass their type explicitly.
  Entry(std::string n, std::string t, mode_t ty = AE_IFREG, std::string l = {})
      : name(std::move(n)), text(std::move(t)), type(ty), link(std::move(l)) {}
  std::string name;
  std::string text;
  mode_t type;
  std::string link;  // for AE_IFLNK
};

// Builds a gzipped tar in memory. Names go in exactly as given, so tests can produce paths such as
// package/../../escape.js that ordinary packing tools would normally clean up.
std::string tgz(const std::vector<Entry>& entries) {
  std::string out;
  std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), archive_write_free);
  archive_write_add_filter_gzip(writer.get());
  archive_write_set_format_pax_restricted(writer.get());
  // The write callback appends each block to out and returns the full size, which tells libarchive
  // that nothing is left to write again. The string must stay in place while the writer is open,
  // because its address is the callback's user data.
  archive_write_open(
      writer.get(), &out, nullptr,
      [](archive*, void* user, const void* data, size_t size) -> la_ssize_t {
        static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
        return static_cast<la_ssize_t>(size);
      },
      nullptr);
  for (const Entry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, 0644);
    if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.link.c_str());
    // A tar header states the length of the data after it, so the size has to be set before the
    // header is written. Entries that are not regular files carry no data and get zero.
    archive_entry_set_size(entry, e.type == AE_IFREG ? static_cast<la_int64_t>(e.text.size()) : 0);
    archive_write_header(writer.get(), entry);
    if (e.type == AE_IFREG) archive_write_data(writer.get(), e.text.data(), e.text.size());
    archive_entry_free(entry);
  }
  // Closing flushes the compressor and writes the end of the archive through the callback, so it
  // has to happen before out is returned; leaving it to the deleter could hand back a truncated
  // archive.
  archive_write_close(writer.get());
  return out;
}

// Gives the subresource integrity form, the algorithm name, a dash and the base64 of the raw
// digest. The digest may contain zero bytes, so its length is passed along: 64 bytes for SHA-512.
std::string sri512(std::string_view bytes) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), out, &length, EVP_sha512(), nullptr);
  return "sha512-" + base64_encode(std::string_view(reinterpret_cast<const char*>(out), length));
}

class NpmTarball : public test::TempHome {};

TEST_F(NpmTarball, UnpacksThePackageWithoutItsTopFolder) {
  // The folder entry comes after a file inside it, so unpacking has to create missing parents
  // itself and accept a folder that already exists.
  const std::string archive = tgz({{"package/package.json", R"({"name":"tiny"})"},
                                   {"package/lib/index.js", "module.exports = 1;\n"},
                                   {"package/lib/", "", AE_IFDIR}});
  const NpmDist dist{"http://r/tiny.tgz", sri512(archive), std::nullopt};
  ASSERT_TRUE(check_npm_integrity(archive, dist, "tiny@1.0.0"));
  const auto target = home() / "tiny" / "1.0.0";
  // Creates just the parent; the version folder itself is left for the unpacking to make.
  std::filesystem::create_directories(target.parent_path());
  auto unpacked = unpack_npm_tarball(archive, target, "tiny@1.0.0");
  ASSERT_TRUE(unpacked) << unpacked.error().message();
  EXPECT_EQ(test::read_text_file(target / "lib" / "index.js"), "module.exports = 1;\n");
  EXPECT_TRUE(std::filesystem::exists(target / "package.json"));
  // Nothing of the unpacking is left beside the package.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target.parent_path()), {}), 1);
}

TEST_F(NpmTarball, RefusesATamperedArchive) {
  const std::string archive = tgz({{"package/index.js", "ok"}});
  const std::string other = tgz({{"package/index.js", "evil"}});
  // With two hashes listed, the expected message names just the sha512 one, so the stronger
  // algorithm decides and the sha1 entry plays no part.
  const NpmDist dist{"http://r/x.tgz", sri512(archive) + " sha1-AAAA", std::nullopt};
  auto refused = check_npm_integrity(other, dist, "x@1.0.0");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "integrity mismatch for x@1.0.0: expected " + sri512(archive) + ", got " + sri512(other));
  // Without an integrity value the older shasum is compared instead. A dist that carries neither
  // is refused too, so an archive that cannot be checked does not pass.
  const NpmDist old{"http://r/x.tgz", std::nullopt, "0000000000000000000000000000000000000000"};
  EXPECT_FALSE(check_npm_integrity(archive, old, "x@1.0.0"));
  EXPECT_FALSE(check_npm_integrity(archive, NpmDist{"http://r/x.tgz", std::nullopt, std::nullopt}, "x@1.0.0"));
}

TEST_F(NpmTarball, RefusesEntriesThatReachOutOfThePackage) {
  struct Case {
    std::vector<Entry> entries;
    std::string message;
  };
  // The first case puts a good file ahead of the bad entry, so a refusal midway must also leave
  // nothing of what came before it.
  const Case cases[] = {
      {{{"package/ok.js", "1"}, {"package/../../escape.js", "2"}},
       "refused bad@1.0.0: the archive entry package/../../escape.js leaves the package"},
      {{{"/etc/evil", "x"}}, "refused bad@1.0.0: the archive entry /etc/evil is absolute"},
      {{{"package/link", "", AE_IFLNK, "/etc/passwd"}}, "refused bad@1.0.0: the archive entry package/link is a link"},
      {{{"package/fifo", "", AE_IFIFO}}, "refused bad@1.0.0: the archive entry package/fifo is not a plain file or folder"},
  };
  int i = 0;
  for (const Case& c : cases) {
    // Each case gets its own folder, so leftovers of one cannot affect the next.
    const auto target = home() / ("bad" + std::to_string(i++));
    auto refused = unpack_npm_tarball(tgz(c.entries), target, "bad@1.0.0");
    ASSERT_FALSE(refused) << c.message;
    EXPECT_EQ(refused.error().message(), c.message);
    EXPECT_FALSE(std::filesystem::exists(target)) << "a refused package leaves no folder";
  }
  // With the top folder stripped, the entry becomes ../../escape.js, which from home()/bad0 lands
  // in the parent of home(). Resolved with the top folder kept it would land in home() itself,
  // which the next check finds empty.
  EXPECT_FALSE(std::filesystem::exists(home().parent_path() / "escape.js"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home()), {}), 0) << "nor anything half unpacked";

  // Each file of 600 bytes fits the limit of 1000, but together they make 1200, so the limit
  // applies to the running total and not to single entries.
  auto big = unpack_npm_tarball(tgz({{"package/a", std::string(600, 'a')}, {"package/b", std::string(600, 'b')}}),
                                home() / "big", "big@1.0.0", 1000);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message(), "refused big@1.0.0: it unpacks to more than 1000 bytes");
  auto garbage = unpack_npm_tarball("not an archive", home() / "garbage", "garbage@1.0.0");
  ASSERT_FALSE(garbage);
  EXPECT_TRUE(garbage.error().message().starts_with("failed unpacking garbage@1.0.0: ")) << garbage.error().message();
}

TEST_F(NpmTarball, RefusesAnArchiveOfTooManyEntriesBeforeWritingAny) {
  // One past the cap of a real install, each entry an empty file.
  std::vector<Entry> many;
  many.reserve(kMaxPackageEntries + 1);
  // The inclusive bound makes kMaxPackageEntries + 1 entries, the smallest count that must be
  // refused.
  for (std::uint64_t i = 0; i <= kMaxPackageEntries; ++i) many.emplace_back(fmt::format("package/f{}", i), "");
  auto refused = unpack_npm_tarball(tgz(many), home() / "many", "many@1.0.0");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), fmt::format("refused many@1.0.0: it holds more than {} entries", kMaxPackageEntries));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home()), {}), 0) << "nothing was unpacked";

  // Folders count as entries; an archive at the cap unpacks.
  const std::vector<Entry> three = {{"package/", "", AE_IFDIR}, {"package/a", "1"}, {"package/b", "2"}};
  EXPECT_TRUE(unpack_npm_tarball(tgz(three), home() / "three", "three@1.0.0", kMaxUnpackedPackageBytes, 3));
  // One folder and three files make four entries; were folders left out of the count, this archive
  // would fit the cap of three.
  auto four = unpack_npm_tarball(tgz({{"package/", "", AE_IFDIR}, {"package/a", "1"}, {"package/b", "2"}, {"package/c", "3"}}),
                                 home() / "four", "four@1.0.0", kMaxUnpackedPackageBytes, 3);
  ASSERT_FALSE(four);
  EXPECT_EQ(four.error().message(), "refused four@1.0.0: it holds more than 3 entries");
}

}  // namespace
}  // namespace korvel::script::modules
