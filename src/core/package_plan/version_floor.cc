/*
 * Reduces many declared minimum versions to one verdict. Each fold trims the text, Unicode white
 * space included, and updates either the highest valid version or the first unusable text, each
 * kept with its label. The refusal is worked out from those two fields alone, so every package
 * must be folded before it is asked for.
 */
#include "core/package_plan/version_floor.h"

#include <fmt/format.h>

#include "base/version.h"

namespace korvel::package_plan {
namespace {

// The UTF-8 length of the white-space character at `pos`, or 0.
std::size_t white_space_at(std::string_view s, std::size_t pos) {
  // Plain char may be signed, which would make bytes above 0x7F negative and break the comparisons
  // below.
  const auto c = static_cast<unsigned char>(s[pos]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  auto rest = [&](std::initializer_list<unsigned char> bytes) {
    // The length is checked before any byte is read, so a character cut off at the end of the text
    // simply does not match.
    if (s.size() - pos < bytes.size()) return false;
    std::size_t i = pos;
    for (const unsigned char b : bytes) {
      if (static_cast<unsigned char>(s[i++]) != b) return false;
    }
    return true;
  };
  if (rest({0xC2, 0x85}) || rest({0xC2, 0xA0})) return 2;
  if (rest({0xE1, 0x9A, 0x80}) || rest({0xE2, 0x80, 0xA8}) || rest({0xE2, 0x80, 0xA9}) ||
      rest({0xE2, 0x80, 0xAF}) || rest({0xE2, 0x81, 0x9F}) || rest({0xE3, 0x80, 0x80})) {
    return 3;
  }
  // U+2000 to U+200A.
  if (s.size() - pos >= 3 && c == 0xE2 && static_cast<unsigned char>(s[pos + 1]) == 0x80) {
    const auto third = static_cast<unsigned char>(s[pos + 2]);
    if (third >= 0x80 && third <= 0x8A) return 3;
  }
  return 0;
}

// The start of a white-space character that ends at `end`, or `end`.
std::size_t white_space_before(std::string_view s, std::size_t end) {
  for (std::size_t width = 1; width <= 3 && width <= end; ++width) {
    // The width must match exactly: in " a" the position two bytes back holds a space, but that
    // space is one byte long and does not end at the end of the text. For a trailing C2 A0, width
    // 1 sees only A0 and fails, and width 2 matches.
    if (white_space_at(s, end - width) == width) return end - width;
  }
  return end;
}

std::string_view trim_white_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const std::size_t n = white_space_at(s, begin);
    if (n == 0) break;
    begin += n;
  }
  std::size_t end = s.size();
  // Text that is all white space leaves begin at the end already, so this loop is skipped and the
  // result is empty.
  while (end > begin) {
    const std::size_t start = white_space_before(s, end);
    if (start == end || start < begin) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

}  // namespace

void KorvelVersionFloor::fold(std::string_view label, const std::optional<std::string>& declared) {
  if (!declared) return;
  const std::string_view text = trim_white_space(*declared);
  if (text.empty()) return;
  auto version = script::package::Version::parse(text);
  if (!version) {
    // An unusable text leaves the highest version untouched.
    if (!unusable_) unusable_.emplace(std::string(label), std::string(text));
    return;
  }
  // Versions compare by precedence: build metadata does not raise a floor.
  if (!highest_ || script::package::compare_precedence(*version, highest_->version) > 0) {
    highest_ = Labelled{std::string(label), std::move(*version)};
  }
}

std::optional<std::string> KorvelVersionFloor::refusal(const script::package::Version& running) const {
  if (unusable_) {
    return fmt::format(
        "{} declares an unusable min_korvel_version (\"{}\" is not a semver version); the package needs a "
        "corrected release",
        unusable_->first, unusable_->second);
  }
  // The floor itself is accepted: running 1.4.0 meets a floor of 1.4.0 and is refused for 1.5.0.
  if (highest_ && script::package::compare_precedence(highest_->version, running) > 0) {
    return fmt::format("{} requires korvel {} or newer \u2014 this korvel is {}; update korvel to use it",
                       highest_->label, highest_->version.to_string(), running.to_string());
  }
  return std::nullopt;
}

script::package::Version running_korvel_release() {
  auto version = script::package::Version::parse(kVersion);
  // The project's version is a semantic version by construction.
  script::package::Version release = version ? *version : script::package::Version{};
  // A pre-release ranks below its release, so a running 1.5.0-dev would fail a floor of 1.5.0 if
  // this part were kept.
  release.pre.clear();
  release.build.clear();
  return release;
}

}  // namespace korvel::package_plan
