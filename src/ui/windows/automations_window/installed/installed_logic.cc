/*
 * Holds the rules of the scene as functions that touch neither window nor disk. Text goes through
 * one strict UTF-8 decoder, shared by the classifier, the hidden character test and the display
 * text, so they agree on what is valid and what is hidden. check_update weighs a resolution
 * against the recorded consent and leaves acting on the result to the caller. The set from
 * effective_set, taken before and after a switch, is what switch_toast compares.
 */
#include "ui/windows/automations_window/installed/installed_logic.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <vector>

#include "base/utf8.h"

namespace korvel::ui::automations_window::installed {

namespace {

// One decoded code point and its length, or none for an invalid sequence
// (overlong forms, surrogates and values past U+10FFFF included).
std::optional<std::pair<char32_t, std::size_t>> decode_one(std::string_view s, std::size_t i) {
  // Read as unsigned, because a plain char may be signed and bytes from 0x80 up would then compare
  // as negative.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = b(i);
  if (lead < 0x80) return std::pair{char32_t{lead}, std::size_t{1}};
  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  // The lead byte gives the length, its payload bits and the smallest value that length may hold.
  // E2 80 AE takes the three-byte branch: 0x2, then 0x80, then 0x202E, which is above 0x800 and so
  // accepted.
  if ((lead & 0xE0) == 0xC0) {
    len = 2, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    len = 3, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    len = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (i + len > s.size()) return std::nullopt;
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // The minimum rejects overlong forms: C0 AF decodes to 0x2F, which is below 0x80.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return std::pair{cp, len};
}

bool is_hidden(char32_t c) {
  return c == 0x00AD || c == 0x061C || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         c == 0x2060 || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

// A carriage return counts as a control, so it is drawn as "<U+000D>".
bool is_control(char32_t c) { return (c < 0x20 && c != '\n' && c != '\t') || (c >= 0x7F && c < 0xA0); }

std::string name_of(std::string_view spec) { return std::string(model::package_display_name(spec)); }

}  // namespace

records::FilePreview classify_module_bytes(std::string bytes) {
  const auto size = static_cast<std::uint64_t>(bytes.size());
  if (size > kPreviewLimit) return {records::preview::TooLarge{size}};
  // NUL is valid UTF-8, so the decoder below would let it through; it needs its own test.
  if (bytes.find('\0') != std::string::npos) return {records::preview::Binary{size}};
  bool hidden = false;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto one = decode_one(bytes, i);
    if (!one) return {records::preview::Binary{size}};
    hidden = hidden || is_hidden(one->first);
    i += one->second;
  }
  return {records::preview::Text{std::move(bytes), hidden}};
}

bool has_hidden_chars(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size();) {
    const auto one = decode_one(utf8, i);
    if (!one) {
      // Skips a single byte, so a valid character right after a broken one is still found.
      ++i;
      continue;
    }
    if (is_hidden(one->first)) return true;
    i += one->second;
  }
  return false;
}

std::string human_size(std::uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  const bool kb = bytes < 1048576;
  const std::uint64_t divisor = kb ? 1024 : 1048576;
  // 2047 bytes give 1 and 1023 * 10 / 1024 = 9, so "1.9 KB"; 1048575 stays "1023.9 KB" and is not
  // rounded up to a megabyte.
  return fmt::format("{}.{} {}", bytes / divisor, (bytes % divisor) * 10 / divisor, kb ? "KB" : "MB");
}

std::string visible_source_text(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto one = decode_one(utf8, i);
    if (!one) {
      out += "\xEF\xBF\xBD";  // U+FFFD
      ++i;
      continue;
    }
    const char32_t c = one->first;
    if (is_control(c) || is_hidden(c)) {
      out += fmt::format("<U+{:04X}>", static_cast<std::uint32_t>(c));
    } else {
      append_utf8(out, c);
    }
    i += one->second;
  }
  return out;
}

UpdateCheck check_update(const package_plan::LockedPackage& entry, const std::string& version,
                         const script::package::PackagePermissions& permissions,
                         const std::optional<std::string>& refusal) {
  UpdateCheck out;
  const std::string name = name_of(entry.specifier);
  // Tested before anything else, so a refusal holds back even a package without its sandbox. The
  // added permissions stay empty, as there is nothing to grant.
  if (refusal) {
    out.delta = records::UpdateDelta{entry.specifier, name, version, {}, permissions, entry.last_resolved_version,
                                     refusal};
    return out;
  }
  // A package without its sandbox runs whatever it asks for.
  if (entry.trusted) return out;
  // No recorded consent counts as an empty grant, so any permission asked for holds the update
  // back. With a granted and a, b asked, b is added; with a, b granted and a asked, the consent
  // narrows to a.
  const script::package::PackagePermissions basis = entry.consented_permissions.value_or(script::package::PackagePermissions{});
  auto added = permissions.added_since(basis);
  if (!added.is_empty()) {
    out.delta = records::UpdateDelta{entry.specifier, name, version, std::move(added), permissions,
                                     entry.last_resolved_version, std::nullopt};
    return out;
  }
  // Consent wider than what the package now asks for is narrowed, so a later
  // version cannot quietly use what an older one was granted.
  if (entry.consented_permissions && !basis.added_since(permissions).is_empty()) out.narrow_to = permissions;
  return out;
}

std::set<std::string> effective_set(const model::PackageGraph& graph) {
  std::set<std::string> out;
  const auto walk = [&](const std::set<std::string>& keys) {
    for (const auto& key : keys) {
      if (!graph.effectively_enabled(key)) continue;
      out.insert(key);
      const auto it = graph.requirements.find(key);
      if (it == graph.requirements.end()) continue;
      for (const auto& r : it->second) {
        // A requirement that is itself off is left out; one needed by several packages is kept
        // once.
        if (graph.effectively_enabled(r.key)) out.insert(r.key);
      }
    }
  };
  walk(graph.installed);
  walk(graph.local);
  return out;
}

std::string switch_toast(std::string_view specifier, bool on, const std::set<std::string>& before,
                         const std::set<std::string>& after) {
  // Swapping the sets lets one subtraction serve both directions. Switching x on with before {a}
  // and after {a, b, x} leaves b: x is left out of the list because the sentence already names it.
  const auto& grown = on ? after : before;
  const auto& base = on ? before : after;
  std::vector<std::string> moved;
  for (const auto& key : grown) {
    if (key != specifier && !base.contains(key)) moved.push_back(name_of(key));
  }
  const std::string name = name_of(specifier);
  if (moved.empty()) return fmt::format("{} {}.", on ? "Enabled" : "Disabled", name);
  return fmt::format("{} {} + {} ({}).", on ? "Enabled" : "Disabled", name, fmt::join(moved, ", "),
                     on ? "dependencies" : "no longer required");
}

}  // namespace korvel::ui::automations_window::installed
