/*
 * Translates capability flags to and from their written groups of words. Reading goes from JSON to
 * the word lists to the flags, and writing takes the same path backwards, so both meet in the wire
 * struct. The two mappings must be changed together, or a flag will not survive being written and
 * read again.
 */
#include "script/package/capabilities.h"

#include "base/ascii.h"
#include "base/json/json_strict.h"
#include "script/package/record_reader.h"

namespace korvel::script::package {
namespace {

// The values index both `groups` and kGroups, so the order must be that of kGroups: kMapper is 2,
// and kGroups[2] is "mapper".
enum Group { kAutomations, kSession, kMapper, kDisplay, kWidgets, kInterop, kEvents, kPanes, kGmcp };

// Unicode White_Space at either end; the words are ASCII, so anything else
// left over makes the word match nothing.
std::string_view trim_white_space(std::string_view s) {
  // Answers the byte length of the white space character at the front, or 0 if there is none. It
  // reads t[0], so the view must not be empty.
  const auto space_at_front = [](std::string_view t) -> std::size_t {
    const auto c = static_cast<unsigned char>(t[0]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
    if (t.starts_with("\xc2\x85") || t.starts_with("\xc2\xa0")) return 2;
    if (t.starts_with("\xe1\x9a\x80") || t.starts_with("\xe2\x80\xa8") || t.starts_with("\xe2\x80\xa9") ||
        t.starts_with("\xe2\x80\xaf") || t.starts_with("\xe2\x81\x9f") || t.starts_with("\xe3\x80\x80")) {
      return 3;
    }
    // E2 80 80 to E2 80 8A are the spaces U+2000 to U+200A.
    if (t.starts_with("\xe2\x80") && t.size() >= 3 && static_cast<unsigned char>(t[2]) >= 0x80 &&
        static_cast<unsigned char>(t[2]) <= 0x8a) {
      return 3;
    }
    return 0;
  };
  // Tries the last one, two and three bytes and accepts a tail only if one space fills it exactly.
  // For a trailing C2 A0, the single byte A0 matches nothing and the two-byte tail answers 2.
  const auto space_at_back = [&](std::string_view t) -> std::size_t {
    for (std::size_t n = 1; n <= 3 && n <= t.size(); ++n) {
      const std::string_view tail = t.substr(t.size() - n);
      if (space_at_front(tail) == n) return n;
    }
    return 0;
  };
  while (!s.empty()) {
    const std::size_t n = space_at_front(s);
    if (n == 0) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    const std::size_t n = space_at_back(s);
    if (n == 0) break;
    s.remove_suffix(n);
  }
  return s;
}

bool has_word(const std::vector<std::string>& words, std::string_view name) {
  for (const auto& w : words) {
    if (ascii_iequals(trim_white_space(w), name)) return true;
  }
  return false;
}

}  // namespace

// Compares with a default value, so a flag added to the struct is covered without a change here.
bool KorvelCapabilities::any() const { return !(*this == KorvelCapabilities{}); }

KorvelCapabilities capabilities_from_wire(const KorvelCapabilitiesWire& wire) {
  const auto& g = wire.groups;
  KorvelCapabilities f;
  f.automations_aliases = has_word(g[kAutomations], "aliases");
  f.automations_triggers = has_word(g[kAutomations], "triggers");
  f.session_send = has_word(g[kSession], "send");
  f.session_send_direct = has_word(g[kSession], "send-direct");
  f.session_echo = has_word(g[kSession], "echo");
  f.session_reach_others = has_word(g[kSession], "reach-others");
  f.display_change = has_word(g[kDisplay], "change");
  f.mapper_write = has_word(g[kMapper], "write");
  // Write access implies read access, even if only "write" is listed.
  f.mapper_read = f.mapper_write || has_word(g[kMapper], "read");
  f.widgets_create = has_word(g[kWidgets], "create");
  // Two groups feed the same flag: "subscribe" under events grants what "read" under interop does,
  // and likewise "emit" and "write" below.
  f.interop_read = has_word(g[kInterop], "read") || has_word(g[kEvents], "subscribe");
  f.interop_write = has_word(g[kInterop], "write") || has_word(g[kEvents], "emit");
  f.panes_create = has_word(g[kPanes], "create");
  f.gmcp_send = has_word(g[kGmcp], "send");
  return f;
}

KorvelCapabilitiesWire capabilities_to_wire(const KorvelCapabilities& f) {
  KorvelCapabilitiesWire w;
  auto& g = w.groups;
  const auto add = [](std::vector<std::string>& list, bool on, const char* word) {
    if (on) list.emplace_back(word);
  };
  add(g[kAutomations], f.automations_aliases, "aliases");
  add(g[kAutomations], f.automations_triggers, "triggers");
  add(g[kSession], f.session_send, "send");
  add(g[kSession], f.session_send_direct, "send-direct");
  add(g[kSession], f.session_echo, "echo");
  add(g[kSession], f.session_reach_others, "reach-others");
  // "write" alone is enough, as reading it back sets mapper_read too. Flags with mapper_write but
  // not mapper_read therefore come back with both set.
  if (f.mapper_write) {
    g[kMapper].emplace_back("write");
  } else {
    add(g[kMapper], f.mapper_read, "read");
  }
  add(g[kDisplay], f.display_change, "change");
  add(g[kWidgets], f.widgets_create, "create");
  add(g[kInterop], f.interop_read, "read");
  add(g[kInterop], f.interop_write, "write");
  // The interop flags are written under both groups, so a document that listed only "subscribe" is
  // written back with "read" as well.
  add(g[kEvents], f.interop_read, "subscribe");
  add(g[kEvents], f.interop_write, "emit");
  add(g[kPanes], f.panes_create, "create");
  add(g[kGmcp], f.gmcp_send, "send");
  return w;
}

Result<KorvelCapabilities> read_capabilities(json::JsonReader& reader) {
  KorvelCapabilitiesWire wire;
  std::vector<bool> seen;
  const record::Shape shape{"KorvelCapabilitiesWire", KorvelCapabilitiesWire::kGroups};
  // The index handed to the callback selects the word list, so it has to count in the order of
  // kGroups.
  auto st = record::read(reader, shape, seen,
                         [&](std::size_t i) { return record::assign(record::read_text_list(reader), wire.groups[i]); });
  if (!st) return std::unexpected(st.error());
  return capabilities_from_wire(wire);
}

Json capabilities_to_json(const KorvelCapabilities& flags) {
  const auto wire = capabilities_to_wire(flags);
  Json out = Json::object();
  for (std::size_t i = 0; i < wire.groups.size(); ++i) {
    if (!wire.groups[i].empty()) out[std::string(KorvelCapabilitiesWire::kGroups[i])] = wire.groups[i];
  }
  return out;
}

}  // namespace korvel::script::package
