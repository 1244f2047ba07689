/*
 * Turns the identities of script isolates and authors into hashes, debug texts and widget tokens,
 * and reads tokens and JSON descriptors back into values. Hashing folds the variant's index and
 * then its texts through one mixing step, so an equal value gives an equal hash. The two readers
 * differ in how they fail: a token that cannot be read falls back to the main isolate or to
 * instance 0, while a descriptor is refused with an error. Descriptor parsing runs in two phases,
 * first collecting the known members and then checking those that the chosen kind uses.
 */
#include "core/session/isolate_id.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <vector>

#include "base/json/json_reader.h"
#include "base/debug_quote.h"

namespace korvel::session {
namespace {

constexpr char kUnitSeparator = '\x1f';

// The result depends on the order of calls, so fields must be mixed in one fixed order; swapping
// an owner and a name normally gives another hash.
std::size_t mix(std::size_t seed, std::size_t value) {
  // The boost::hash_combine step, widened for 64-bit sizes.
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 12) + (seed >> 4));
}

std::size_t hash_text(std::string_view s) { return std::hash<std::string_view>{}(s); }

std::string package_debug(std::string_view owner, std::string_view name, std::string_view version) {
  // Doubled braces are the format library's escape for a literal brace; the single pairs take the
  // quoted texts.
  return fmt::format("Package {{ owner: {}, name: {}, version: {} }}", text::debug_quote(owner),
                     text::debug_quote(name), text::debug_quote(version));
}

// Reads the instance field of a widget token: decimal digits with one
// optional leading '+', fitting in 64 bits; anything else is 0.
std::uint64_t parse_instance(std::string_view field) {
  // Only one sign is dropped: "+7" gives 7, but "++7" leaves a '+' that from_chars refuses, so it
  // gives 0. A '-' is refused too, because the target is unsigned.
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  if (field.empty()) return 0;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  // The end check rejects trailing text such as "12x", where from_chars would succeed after
  // reading 12.
  if (ec != std::errc() || end != field.data() + field.size()) return 0;
  return value;
}

}  // namespace

// Each text moves into its own shared allocation. A moved-from Package holds null pointers, so its
// text accessors must not be called.
IsolateId::Package::Package(std::string owner, std::string name, std::string version)
    : owner_(std::make_shared<const std::string>(std::move(owner))),
      name_(std::make_shared<const std::string>(std::move(name))),
      version_(std::make_shared<const std::string>(std::move(version))) {}

std::size_t IsolateId::hash() const {
  // Seeding with the index keeps the kind of isolate in the hash; for the main isolate it is the
  // only input.
  std::size_t h = mix(0, value_.index());
  if (const Package* p = as_package()) {
    h = mix(h, hash_text(p->owner()));
    h = mix(h, hash_text(p->name()));
    h = mix(h, hash_text(p->version()));
  }
  return h;
}

std::string IsolateId::debug() const {
  const Package* p = as_package();
  if (p == nullptr) return "Main";
  return package_debug(p->owner(), p->name(), p->version());
}

std::string IsolateId::debug_pretty() const {
  const Package* p = as_package();
  if (p == nullptr) return "Main";
  return fmt::format("Package {{\n    owner: {},\n    name: {},\n    version: {},\n}}", text::debug_quote(p->owner()),
                     text::debug_quote(p->name()), text::debug_quote(p->version()));
}

std::string IsolateId::widget_token(std::uint64_t instance) const {
  const Package* p = as_package();
  if (p == nullptr) return fmt::format("{}{}main", instance, kUnitSeparator);
  return fmt::format("{}{}pkg{}{}{}{}{}{}", instance, kUnitSeparator, kUnitSeparator, p->owner(), kUnitSeparator,
                     p->name(), kUnitSeparator, p->version());
}

std::pair<IsolateId, std::uint64_t> IsolateId::from_widget_token(std::string_view token) {
  std::uint64_t instance = 0;
  std::string_view identity = token;
  // Without a separator the whole token is taken as the identity and the instance stays 0.
  if (const auto sep = token.find(kUnitSeparator); sep != std::string_view::npos) {
    instance = parse_instance(token.substr(0, sep));
    identity = token.substr(sep + 1);
  }
  // kind, owner, name, version; fields after the fourth are ignored.
  std::array<std::string_view, 4> fields;
  std::size_t count = 0;
  // With U+001F shown as '|', "7|pkg|a|b|1.0" leaves "pkg|a|b|1.0" here, which fills the four
  // fields and ends with count 4. "7|main" stops after one field, since a missing separator makes
  // substr take the rest.
  while (count < fields.size()) {
    const auto sep = identity.find(kUnitSeparator);
    fields[count++] = identity.substr(0, sep);
    if (sep == std::string_view::npos) break;
    identity.remove_prefix(sep + 1);
  }
  // A package needs all four fields, though they may be empty. A short token such as "7|pkg|a"
  // becomes the main isolate but keeps instance 7.
  if (count == 4 && fields[0] == "pkg") {
    return {IsolateId::package(std::string(fields[1]), std::string(fields[2]), std::string(fields[3])), instance};
  }
  return {IsolateId::main(), instance};
}

// Must cover the same data as operator==: the kind plus every text of that kind.
std::size_t Origin::hash() const {
  std::size_t h = mix(0, value_.index());
  if (const Module* m = as_module()) {
    h = mix(h, hash_text(m->referrer));
  } else if (const Package* p = as_package()) {
    h = mix(h, hash_text(p->owner));
    h = mix(h, hash_text(p->name));
    h = mix(h, hash_text(p->version));
  }
  return h;
}

std::string Origin::debug() const {
  if (const Module* m = as_module()) return fmt::format("Module({})", text::debug_quote(m->referrer));
  if (const Package* p = as_package()) return package_debug(p->owner, p->name, p->version);
  return "User";
}

std::string Creator::debug() const {
  if (const auto* m = std::get_if<Module>(&value_)) {
    return fmt::format("Module {{ referrer: {} }}", text::debug_quote(m->referrer));
  }
  if (const auto* p = std::get_if<Package>(&value_)) return package_debug(p->owner, p->name, p->version);
  return "User";
}

Result<Creator> Creator::parse(std::string_view json) {
  // Checked before any parsing, so a bad byte is reported even when it sits in a member that would
  // be skipped.
  if (!text::is_valid_utf8(json)) return make_error("invalid unicode code point");
  json::JsonReader reader(json);

  // The kind may come after the members it governs, so the members are
  // gathered first: a text or, for a value of another type, its description.
  struct Member {
    std::string key;
    std::optional<std::string> text;
    Error type_error{""};
  };
  static constexpr std::array<std::string_view, 5> kKnown = {"kind", "referrer", "owner", "name", "version"};
  std::vector<Member> members;
  if (auto st = reader.begin_object("internally tagged enum Creator"); !st) return std::unexpected(st.error());
  for (;;) {
    auto key = reader.next_key();
    if (!key) return std::unexpected(key.error());
    // An empty key marks the end of the object.
    if (!*key) break;
    if (std::find(kKnown.begin(), kKnown.end(), **key) == kKnown.end()) {
      // Values under unknown keys are skipped without being recorded, so repeating such a key is
      // no error.
      if (auto st = reader.skip_value(); !st) return std::unexpected(st.error());
      continue;
    }
    auto kind = reader.peek();
    if (!kind) return std::unexpected(kind.error());
    Member m{std::move(**key), std::nullopt, Error("")};
    if (*kind == json::JsonReader::Kind::String) {
      auto s = reader.read_string();
      if (!s) return std::unexpected(s.error());
      m.text = std::move(*s);
    } else {
      Error e = reader.invalid_type(m.key == "kind" ? "variant identifier" : "a string");
      // A structural fault (bad JSON) fails at once; a type fault only
      // matters when the variant uses the member.
      if (e.kind() != ErrorKind::InvalidType) return std::unexpected(std::move(e));
      m.type_error = std::move(e);
      // The rest of an array or object must be consumed before the next key can be read.
      if (*kind == json::JsonReader::Kind::Array || *kind == json::JsonReader::Kind::Object) {
        if (auto st = reader.skip_value(); !st) return std::unexpected(st.error());
      }
    }
    members.push_back(std::move(m));
  }
  if (auto st = reader.finish(); !st) return std::unexpected(st.error());

  // Values of the members one variant uses, in field order.
  auto gather = [&](std::initializer_list<std::string_view> fields) -> Result<std::vector<std::string>> {
    std::vector<std::optional<std::string>> values(fields.size());
    for (const Member& m : members) {
      std::size_t i = 0;
      for (const auto f : fields) {
        if (m.key == f) break;
        ++i;
      }
      if (i == fields.size()) continue;
      // Tested before the type: a second "kind" holding a number is reported as a duplicate, not
      // as a wrong type.
      if (values[i]) return std::unexpected(reader.error(fmt::format("duplicate field `{}`", m.key)));
      if (!m.text) return std::unexpected(m.type_error);
      values[i] = m.text;
    }
    std::vector<std::string> out;
    std::size_t i = 0;
    for (const auto f : fields) {
      if (!values[i]) return std::unexpected(reader.error(fmt::format("missing field `{}`", f)));
      out.push_back(std::move(*values[i++]));
    }
    return out;
  };

  // The kind is settled first, so its faults win over those of other members.
  auto kind = gather({"kind"});
  if (!kind) return std::unexpected(kind.error());
  const std::string& tag = (*kind)[0];
  // Nothing else is gathered for a user, so {"kind": "user", "owner": 5} is accepted despite the
  // wrong type of "owner".
  if (tag == "user") return Creator(User{});
  if (tag == "module") {
    auto f = gather({"referrer"});
    if (!f) return std::unexpected(f.error());
    return Creator(Module{std::move((*f)[0])});
  }
  if (tag == "package") {
    auto f = gather({"owner", "name", "version"});
    if (!f) return std::unexpected(f.error());
    return Creator(Package{std::move((*f)[0]), std::move((*f)[1]), std::move((*f)[2])});
  }
  return std::unexpected(
      reader.error(fmt::format("unknown variant `{}`, expected one of `user`, `module`, `package`", tag)));
}

}  // namespace korvel::session
