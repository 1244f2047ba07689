/*
 * Reads a permission set from JSON, writes it back, and decides which path entries count for
 * nothing. The record helper passes each field to a callback by its index in the name table, and
 * entries are stored as written; trimming and normalising wait until sets are compared. Writing
 * leaves out whatever grants nothing, so an empty set becomes an empty object.
 */
#include "script/package/permissions.h"

#include <fmt/format.h>

#include "base/debug_quote.h"
#include "base/json/json_strict.h"
#include "base/unicode_space.h"
#include "script/package/record_reader.h"

namespace korvel::script::package {
namespace {

// The positions are the case numbers in read_permissions.
constexpr std::array<std::string_view, 6> kFields = {"net", "read", "write", "env", "import", "korvel"};
// In the order of ImportPolicy, since the index is cast to the enum and back.
constexpr std::array<std::string_view, 3> kPolicyWords = {"none", "registries", "any"};

Result<ImportPolicy> policy_from_word(json::JsonReader& reader, const std::string& word) {
  for (std::size_t i = 0; i < kPolicyWords.size(); ++i) {
    // The match is exact, so "Any" is refused with the unknown variant error.
    if (kPolicyWords[i] == word) return static_cast<ImportPolicy>(i);
  }
  return std::unexpected(reader.error(
      fmt::format("unknown variant {}, expected one of `none`, `registries`, `any`", text::debug_quote(word))));
}

// A word, or an object whose one key is the word and whose value is null.
Result<ImportPolicy> read_import_policy(json::JsonReader& reader) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind == json::JsonReader::Kind::String) {
    auto word = reader.read_string();
    if (!word) return std::unexpected(word.error());
    return policy_from_word(reader, *word);
  }
  if (*kind != json::JsonReader::Kind::Object) return std::unexpected(reader.invalid_type("enum ImportPolicy"));
  if (auto st = reader.begin_object("enum ImportPolicy"); !st) return std::unexpected(st.error());
  auto key = reader.next_key();
  if (!key) return std::unexpected(key.error());
  // An empty object has no word to read, and gets the same error as one with two keys.
  if (!*key) return std::unexpected(reader.error("invalid value: map, expected map with a single key"));
  auto policy = policy_from_word(reader, **key);
  if (!policy) return policy;
  // The value must be null: {"any": null} reads as "any", while {"any": true} fails.
  if (auto st = reader.read_null(); !st) return std::unexpected(st.error());
  auto end = reader.next_key();
  if (!end) return std::unexpected(end.error());
  if (*end) return std::unexpected(reader.error("invalid value: map, expected map with a single key"));
  return policy;
}

}  // namespace

std::string_view import_policy_word(ImportPolicy policy) { return kPolicyWords[static_cast<std::size_t>(policy)]; }

bool PackagePermissions::is_empty() const {
  return net.empty() && read.empty() && write.empty() && env.empty() && import_policy == ImportPolicy::None &&
         !korvel.any();
}

Result<PackagePermissions> read_permissions(json::JsonReader& reader) {
  PackagePermissions p;
  std::vector<bool> seen;
  const record::Shape shape{"PackagePermissions", kFields};
  // The seen list is not consulted afterwards, so this function demands no field; one left out
  // keeps the default from PackagePermissions.
  auto st = record::read(reader, shape, seen, [&](std::size_t i) -> Status {
    switch (i) {
      case 0:
        return record::assign(record::read_text_list(reader), p.net);
      case 1:
        return record::assign(record::read_text_list(reader), p.read);
      case 2:
        return record::assign(record::read_text_list(reader), p.write);
      case 3:
        return record::assign(record::read_text_list(reader), p.env);
      case 4:
        return record::assign(read_import_policy(reader), p.import_policy);
      // Catches every index after 4, so a name added to kFields needs its own case before this
      // one.
      default:
        return record::assign(read_capabilities(reader), p.korvel);
    }
  });
  if (!st) return std::unexpected(st.error());
  return p;
}

Json permissions_to_json(const PackagePermissions& p) {
  Json out = Json::object();
  const auto list = [&](std::string_view key, const std::vector<std::string>& entries) {
    if (!entries.empty()) out[std::string(key)] = entries;
  };
  list("net", p.net);
  list("read", p.read);
  list("write", p.write);
  list("env", p.env);
  if (p.import_policy != ImportPolicy::None) out["import"] = std::string(import_policy_word(p.import_policy));
  if (p.korvel.any()) out["korvel"] = capabilities_to_json(p.korvel);
  return out;
}

// True for an entry under "$DATA" with a ".." segment anywhere after it. "$DATA/a/../b" counts
// too, although it would resolve to a place inside. As a grant such an entry covers nothing; as a
// request it counts as covered.
bool path_entry_dropped(std::string_view entry) {
  entry = trim_unicode_space(entry);
  // The size test comes before entry[5] is read. Plain "$DATA" and names such as "$DATABASE" are
  // not under the folder and are kept.
  if (!entry.starts_with("$DATA") || entry.size() < 6 || (entry[5] != '/' && entry[5] != '\\')) return false;
  std::string_view rest = entry.substr(5);
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  std::size_t start = 0;
  for (;;) {
    const std::size_t sep = rest.find_first_of("/\\", start);
    // Compares whole segments, with either slash as separator, so "$DATA/a..b" is kept while
    // "$DATA\..\b" is dropped. After a trailing separator start equals the size, which substr
    // allows and answers with an empty segment.
    if (rest.substr(start, sep == std::string_view::npos ? rest.npos : sep - start) == "..") return true;
    if (sep == std::string_view::npos) return false;
    start = sep + 1;
  }
}

}  // namespace korvel::script::package
