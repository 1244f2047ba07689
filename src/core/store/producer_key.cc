/*
 * Turns producer names and store paths between their text and their parsed form, and compares
 * both. Text for a producer is trimmed, matched against three fixed words and otherwise split at
 * its one slash; keys then compare and hash by the fields their kind uses. Path text is read by a
 * single left-to-right scan that stops at the first error, and `resolve_root_path` puts a root's
 * segments in front of the result. The scanner and the printer share one identifier table, so they
 * agree on which segments can go without brackets.
 */
#include "core/store/producer_key.h"

#include <array>
#include <functional>

#include <fmt/format.h>

#include "base/debug_quote.h"
#include "base/unicode_space.h"
#include "base/utf8.h"
#include "core/store/store_node.h"

namespace korvel::store {

namespace {

// Byte classes for identifiers: 1 may start one, 2 may continue one.
constexpr std::array<std::uint8_t, 256> kIdentClass = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const bool start = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
    // A letter, '_' or '$' gets both bits (3), a digit only the second (2), everything else 0,
    // bytes from 128 up included.
    t[c] = static_cast<std::uint8_t>((start ? 1 : 0) | (start || (c >= '0' && c <= '9') ? 2 : 0));
  }
  return t;
}();

// The cast matters where char is signed: a byte above 127 would otherwise be a negative index.
bool is_ident_start(char c) { return (kIdentClass[static_cast<unsigned char>(c)] & 1) != 0; }
bool is_ident_char(char c) { return (kIdentClass[static_cast<unsigned char>(c)] & 2) != 0; }

bool is_identifier(std::string_view s) {
  if (s.empty() || !is_ident_start(s[0])) return false;
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (!is_ident_char(s[i])) return false;
  }
  return true;
}

std::string quoted(std::string_view text) { return text::debug_quote(text); }

// One byte in single quotes, escaped as in `quoted`; a byte at or above 128
// stands for the code point of its value.
std::string found_byte(char c) {
  const auto b = static_cast<unsigned char>(c);
  std::string one;
  if (b < 0x80) {
    one.push_back(c);
  } else {
    // Two-byte UTF-8, so that `quoted` is given valid text: 0xE9 becomes 0xC3 0xA9.
    one.push_back(static_cast<char>(0xC0 | (b >> 6)));
    one.push_back(static_cast<char>(0x80 | (b & 0x3F)));
  }
  // Both quote marks are settled before `quoted`, which escapes for double quotes; within single
  // quotes it is the single one that needs the backslash.
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  const std::string inner = quoted(std::string_view(one));
  return "'" + inner.substr(1, inner.size() - 2) + "'";
}

}  // namespace

// Gmcp only fills the protocol field here. Lower-casing at this point lets equality and hash
// compare the strings as they are.
ProducerKey ProducerKey::package(std::string_view owner, std::string_view name) {
  return ProducerKey(Kind::Package, Protocol::Gmcp, ascii_lower(owner), ascii_lower(name));
}

std::optional<ProducerKey> ProducerKey::parse(std::string_view text) {
  std::string_view t = trim_unicode_space(text);
  // All three words have four letters. A package of that length, such as "a/bc", matches none and
  // falls through.
  if (t.size() == 4) {
    if (ascii_iequals(t, "gmcp")) return gmcp();
    if (ascii_iequals(t, "msdp")) return msdp();
    if (ascii_iequals(t, "user")) return user();
  }
  constexpr std::string_view kPrefix = "korvel://";
  if (t.size() > 8 && t.starts_with(kPrefix)) t.remove_prefix(kPrefix.size());
  const auto slash = t.find('/');
  // Both halves must be non-empty: "/b" has its slash at 0, and "a/" has nothing after it.
  if (slash == std::string_view::npos || slash == 0 || slash + 1 >= t.size()) return std::nullopt;
  if (t.find('/', slash + 1) != std::string_view::npos) return std::nullopt;
  return package(t.substr(0, slash), t.substr(slash + 1));
}

std::string ProducerKey::text() const {
  switch (kind_) {
    case Kind::User: return "user";
    case Kind::Protocol: return protocol_ == Protocol::Gmcp ? "gmcp" : "msdp";
    case Kind::Package: return fmt::format("korvel://{}/{}", owner_, name_);
  }
  return {};
}

bool operator==(const ProducerKey& a, const ProducerKey& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case ProducerKey::Kind::User: return true;
    case ProducerKey::Kind::Protocol: return a.protocol_ == b.protocol_;
    case ProducerKey::Kind::Package: return a.owner_ == b.owner_ && a.name_ == b.name_;
  }
  return false;
}

std::size_t ProducerKey::hash() const {
  // The protocol can be mixed in for every kind, though equality reads it only for protocols: the
  // factories give users and packages the same fixed value, so equal keys hash alike.
  std::size_t h = static_cast<std::size_t>(kind_) * 31 + static_cast<std::size_t>(protocol_);
  if (kind_ == Kind::Package) {
    h ^= std::hash<std::string>{}(owner_) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= std::hash<std::string>{}(name_) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  }
  return h;
}

std::string path_text(std::span<const std::string> path) {
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (is_identifier(path[i])) {
      // The dot goes only before an identifier: the segments a, c d, e print as a["c d"].e.
      if (i > 0) out.push_back('.');
      out.append(path[i]);
    } else {
      out.append("[\"").append(path[i]).append("\"]");
    }
  }
  return out;
}

bool is_prefix(std::span<const std::string> a, std::span<const std::string> b) {
  // Equal paths pass, and an empty `a` is a prefix of every path.
  if (a.size() > b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!ascii_iequals(a[i], b[i])) return false;
  }
  return true;
}

Result<StorePath> parse_store_path(std::string_view text) {
  const std::string_view t = trim_unicode_space(text);
  auto fail = [&](std::string message) -> Result<StorePath> {
    return make_error(fmt::format("invalid store path: {}", message));
  };
  // Quoted only for a refusal: a path that parses never needs it.
  const auto q = [&t] { return quoted(t); };
  StorePath path;
  std::size_t i = 0;
  // Blank text skips the loop and gives the empty path, not an error.
  bool need_segment = !t.empty();
  while (i < t.size() || need_segment) {
    if (path.size() >= kPathSegmentLimit) {
      return fail(fmt::format("path exceeds the {}-segment depth limit in {}", kPathSegmentLimit, q()));
    }
    if (i < t.size() && t[i] == '[') {
      if (i + 1 >= t.size() || (t[i + 1] != '"' && t[i + 1] != '\'')) {
        return fail(fmt::format("brackets take a quoted key (e.g. [\"key\"]) in {}", q()));
      }
      const char quote = t[i + 1];
      // The key runs to the next mark of the kind that opened it, and a backslash escapes nothing;
      // a key holding one kind of quote has to be written in the other, as in ["it's"].
      const auto close = t.find(quote, i + 2);
      if (close == std::string_view::npos) return fail(fmt::format("unterminated quoted key in {}", q()));
      if (close + 1 >= t.size() || t[close + 1] != ']') {
        return fail(fmt::format("expected ']' after the quoted key in {}", q()));
      }
      if (close == i + 2) return fail(fmt::format("empty key in {}", q()));
      // For ["c d"] at i = 0, close is 5, the key is the 3 bytes from 2, and the scan goes on at
      // 7, past the bracket.
      path.emplace_back(t.substr(i + 2, close - i - 2));
      i = close + 2;
    } else {
      // A digit cannot start a bare segment: "a.7" fails at byte 2, counted in the trimmed text,
      // while a["7"] parses.
      if (i >= t.size() || !is_ident_start(t[i])) {
        return fail(fmt::format("expected an identifier segment at byte {} in {}", i, q()));
      }
      std::size_t end = i + 1;
      while (end < t.size() && is_ident_char(t[end])) ++end;
      path.emplace_back(t.substr(i, end - i));
      i = end;
    }
    need_segment = false;
    // Leaving before the depth test below lets a path of exactly 64 segments through.
    if (i >= t.size()) break;
    // Whatever follows the last segment allowed.
    if (path.size() >= kPathSegmentLimit) {
      return fail(fmt::format("path exceeds the {}-segment depth limit in {}", kPathSegmentLimit, q()));
    }
    if (t[i] == '[') continue;
    if (t[i] == '.') {
      ++i;
      if (i >= t.size()) return fail(fmt::format("trailing '.' in {}", q()));
      need_segment = true;
      continue;
    }
    return fail(fmt::format("expected '.' or '[' after a segment, found {} in {}", found_byte(t[i]), q()));
  }
  return path;
}

Result<StorePath> resolve_root_path(std::span<const std::string> prefix, std::string_view text) {
  auto parsed = parse_store_path(text);
  if (!parsed || prefix.empty()) return parsed;
  // Each part may be within the limit and the sum not: 60 segments and 5 more are refused.
  if (prefix.size() + parsed->size() > kPathSegmentLimit) {
    return make_error(fmt::format("invalid store path: path exceeds the {}-segment depth limit in {}.{}",
                                  kPathSegmentLimit, path_text(prefix), path_text(*parsed)));
  }
  // The prefix is copied, as the span only views the caller's strings; the parsed segments are
  // local and can be moved.
  StorePath out(prefix.begin(), prefix.end());
  out.insert(out.end(), std::make_move_iterator(parsed->begin()), std::make_move_iterator(parsed->end()));
  return out;
}

}  // namespace korvel::store
