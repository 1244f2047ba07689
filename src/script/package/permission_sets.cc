// Union, coverage and difference of permission sets: what consent prompts
// and version capping compare.

#include <algorithm>
#include <charconv>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/unicode_space.h"
#include "script/package/permissions.h"

namespace korvel::script::package {
namespace {

// Bytes outside A to Z stay as they are, so host names with non-ASCII letters compare byte for
// byte there.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Full Unicode lower case (one letter may become several).
std::string unicode_lower(std::string_view text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale keeps the result the same on every machine; a Turkish locale, for one, would
  // lower "I" to a dotless i.
  s.toLower(icu::Locale::getRoot());
  std::string out;
  s.toUTF8String(out);
  return out;
}

// Reads a decimal port with an optional '+' and leading zeros: "+0080" gives 80. Empty text, other
// characters, and numbers above 65535, including those too large for unsigned, give nothing.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// Beneath "/" lie all absolute keys; beneath any other non-empty key those
// that continue it with '/'; nothing lies beneath the empty key.
bool path_key_covers(const std::string& grant, const std::string& entry) {
  if (grant == entry) return true;
  if (grant.empty()) return false;
  // The root needs its own case because its key already ends in '/': the test below would look for
  // a second slash at index 1 and refuse "/etc".
  if (grant == "/") return entry.starts_with('/');
  // The slash right after the grant keeps the match on a segment border: "logs" covers
  // "logs/today" but not "logs2".
  return entry.size() > grant.size() && entry.starts_with(grant) && entry[grant.size()] == '/';
}

bool covers_one(EntryKind kind, std::string_view grant, std::string_view entry) {
  switch (kind) {
    case EntryKind::Host: {
      const auto [grant_host, grant_port] = split_host_port(grant);
      const auto [host, port] = split_host_port(entry);
      // A grant without a port covers every port of its host. A grant with one covers that port
      // alone, so "a.com:443" does not cover plain "a.com".
      return grant_host == host && (!grant_port || grant_port == port);
    }
    case EntryKind::Path:
      // The drop test has to see the grant as written: normalising "$DATA/../x" gives "x", where
      // the climb no longer shows.
      return !path_entry_dropped(grant) && path_key_covers(normalize_path_key(grant), normalize_path_key(entry));
    case EntryKind::Env:
      return trim_unicode_space(grant) == trim_unicode_space(entry);
  }
  return false;
}

// Compares exact text, so "a.com" and "A.com" both stay, as does an entry that a wider one already
// covers.
void merge_list(std::vector<std::string>& self, const std::vector<std::string>& other) {
  for (const auto& entry : other) {
    if (std::find(self.begin(), self.end(), entry) == self.end()) self.push_back(entry);
  }
}

bool list_within(EntryKind kind, const std::vector<std::string>& self, const std::vector<std::string>& granted) {
  return std::all_of(self.begin(), self.end(), [&](const std::string& e) { return covered_by(kind, granted, e); });
}

std::vector<std::string> list_added(EntryKind kind, const std::vector<std::string>& self,
                                    const std::vector<std::string>& previous) {
  std::vector<std::string> out;
  std::vector<std::string> seen;  // comparison forms of the kept entries
  // Keeps the entries that no earlier grant covers, in their order and original spelling. Repeats
  // are found by the trimmed text, with case ignored for hosts only, and the first spelling stays.
  for (const auto& entry : self) {
    if (covered_by(kind, previous, entry)) continue;
    const std::string_view trimmed = trim_unicode_space(entry);
    std::string form = kind == EntryKind::Host ? unicode_lower(trimmed) : std::string(trimmed);
    if (std::find(seen.begin(), seen.end(), form) != seen.end()) continue;
    seen.push_back(std::move(form));
    out.push_back(entry);
  }
  return out;
}

// The fourteen flags as one array, so set operations walk them together.
std::array<bool*, 14> flags_of(KorvelCapabilities& c) {
  // Merge, is_within and added_since see only the flags listed here, so a flag left out would be
  // ignored by all three. The array size must match the list: spare slots would hold null
  // pointers, which the loops dereference.
  return {&c.automations_aliases, &c.automations_triggers, &c.session_send,   &c.session_send_direct,
          &c.session_echo,        &c.session_reach_others, &c.display_change, &c.mapper_read,
          &c.mapper_write,        &c.widgets_create,       &c.interop_read,   &c.interop_write,
          &c.panes_create,        &c.gmcp_send};
}

// Takes a copy because flags_of needs a mutable object; the values are read out before the copy
// goes away.
std::array<bool, 14> flag_values(KorvelCapabilities c) {
  std::array<bool, 14> out{};
  auto ptrs = flags_of(c);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = *ptrs[i];
  return out;
}

}  // namespace

// Splits at the last colon, and only when a valid port follows: "Example.com:8080" gives
// "example.com" and 8080, while "example.com:http" stays whole as the host.
std::pair<std::string, std::optional<std::uint16_t>> split_host_port(std::string_view entry) {
  const std::string_view trimmed = trim_unicode_space(entry);
  const std::size_t colon = trimmed.rfind(':');
  if (colon != std::string_view::npos) {
    if (auto port = parse_port(trimmed.substr(colon + 1))) return {ascii_lower(trimmed.substr(0, colon)), port};
  }
  return {ascii_lower(trimmed), std::nullopt};
}

// Resolves the path by its text alone, without touching the file system. "/a//b/../c/" becomes
// "/a/c": empty and "." segments are skipped and ".." removes the name before it.
std::string normalize_path_key(std::string_view entry) {
  std::string text(trim_unicode_space(entry));
  std::replace(text.begin(), text.end(), '\\', '/');
  const bool absolute = text.starts_with('/');
  // The segments are views into text, which must stay unchanged until the key is built.
  std::vector<std::string_view> stack;
  const std::string_view all = text;
  for (std::size_t start = 0;;) {
    const std::size_t slash = all.find('/', start);
    const std::string_view segment =
        all.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (segment == "..") {
      // With no name left to remove, ".." is kept in a relative path, so "../x" stays "../x", and
      // dropped in an absolute one, so "/../x" becomes "/x".
      if (!stack.empty() && stack.back() != "..") {
        stack.pop_back();
      } else if (!absolute) {
        stack.push_back(segment);
      }
    } else if (!segment.empty() && segment != ".") {
      stack.push_back(segment);
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  std::string key = absolute ? "/" : "";
  for (std::size_t i = 0; i < stack.size(); ++i) {
    if (i > 0) key += '/';
    key += stack[i];
  }
  return key;
}

bool covered_by(EntryKind kind, const std::vector<std::string>& grants, std::string_view entry) {
  // A path that climbs out of the data folder is never granted, so asking
  // for it asks for nothing.
  if (kind == EntryKind::Path && path_entry_dropped(entry)) return true;
  // One grant has to cover the entry by itself; with no grants nothing is covered, apart from the
  // dropped paths above.
  return std::any_of(grants.begin(), grants.end(), [&](const std::string& g) { return covers_one(kind, g, entry); });
}

void PackagePermissions::merge(const PackagePermissions& other) {
  merge_list(net, other.net);
  merge_list(read, other.read);
  merge_list(write, other.write);
  merge_list(env, other.env);
  // Relies on the policies being ordered from narrowest to widest, as the comparisons in is_within
  // and added_since do.
  import_policy = std::max(import_policy, other.import_policy);
  // These pointers lead into this object, so writing through them changes its own flags.
  auto mine = flags_of(korvel);
  const auto theirs = flag_values(other.korvel);
  for (std::size_t i = 0; i < mine.size(); ++i) *mine[i] = *mine[i] || theirs[i];
}

// The direction matters: a request for "a.com:443" is within a grant of "a.com", but not the other
// way round. An empty list is within any grant.
bool PackagePermissions::is_within(const PackagePermissions& granted) const {
  const auto mine = flag_values(korvel);
  const auto theirs = flag_values(granted.korvel);
  for (std::size_t i = 0; i < mine.size(); ++i) {
    if (mine[i] && !theirs[i]) return false;
  }
  return list_within(EntryKind::Host, net, granted.net) && list_within(EntryKind::Path, read, granted.read) &&
         list_within(EntryKind::Path, write, granted.write) && list_within(EntryKind::Env, env, granted.env) &&
         import_policy <= granted.import_policy;
}

// Uses the same coverage test as is_within, so a set that is within previous yields empty lists,
// no flags and policy None.
PackagePermissions PackagePermissions::added_since(const PackagePermissions& previous) const {
  PackagePermissions out;
  out.net = list_added(EntryKind::Host, net, previous.net);
  out.read = list_added(EntryKind::Path, read, previous.read);
  out.write = list_added(EntryKind::Path, write, previous.write);
  out.env = list_added(EntryKind::Env, env, previous.env);
  // A raised policy is reported whole, not as a step: going from registries to any gives any.
  out.import_policy = import_policy > previous.import_policy ? import_policy : ImportPolicy::None;
  auto added = flags_of(out.korvel);
  const auto mine = flag_values(korvel);
  const auto before = flag_values(previous.korvel);
  for (std::size_t i = 0; i < mine.size(); ++i) *added[i] = mine[i] && !before[i];
  return out;
}

}  // namespace korvel::script::package
