/*
 * Translates a PackagePermissions value into the sentences a user reads before consenting. One
 * table of capability flags feeds both directions: permission_can_lines walks it for flags that
 * are on, korvel_cannot_lines for flags that are off, so the two lists stay complementary and in
 * the same order. consent_cannot_lines builds on both and adds the network, import, file and
 * environment lines. Path grants pass through path_grant_enforced on either side, so a grant that
 * is not enforced is shown as a missing one.
 */
#include "core/package_plan/install_permission_lines.h"

#include <algorithm>
#include <set>

#include "base/unicode_space.h"

namespace korvel::package_plan {
namespace {

using script::package::ImportPolicy;
using script::package::KorvelCapabilities;

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  // The unsigned char parameter is needed because std::tolower is undefined for negative values,
  // which a plain char holding a non-ASCII byte can have.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// One row of the tables below. The member pointer lets the same loop test a different
// KorvelCapabilities field for each row, so a new capability needs a row here and no new branch.
struct Flag {
  bool KorvelCapabilities::*on;
  const char* can;     // nullptr: no line
  const char* cannot;
};

// The capability lines in display order; the send pair has its own rule.
constexpr Flag kBeforeSend[] = {
    {&KorvelCapabilities::automations_aliases, "Create aliases", "create aliases"},
    {&KorvelCapabilities::automations_triggers, "Create triggers", "create triggers that act on game output"},
};
constexpr Flag kAfterSend[] = {
    {&KorvelCapabilities::session_echo, "Echo text to the screen", "echo text to the screen"},
    {&KorvelCapabilities::session_reach_others, "Interact with other open sessions", "reach your other sessions"},
    {&KorvelCapabilities::display_change,
     "Hide, restyle, inject, or replace game text; as well as see the current line",
     "interact with the game's terminal (hide, style, inject, or replace text; or see the current line)"},
    {&KorvelCapabilities::mapper_read, "Read your maps", "read your maps"},
    {&KorvelCapabilities::mapper_write, "Change your maps", "change your maps"},
    {&KorvelCapabilities::widgets_create, "Create and change on-screen widgets", "create on-screen widgets"},
    {&KorvelCapabilities::panes_create, "Create session output panes and route game lines into them",
     "create or access other panes"},
};
constexpr Flag kInteropWrite{&KorvelCapabilities::interop_write, "Broadcast events or publish shared state",
                             "broadcast events or publish shared state"};
constexpr Flag kInteropRead{&KorvelCapabilities::interop_read, "Listen for events or read shared state",
                            "listen for events or read shared state"};
constexpr Flag kGmcp{&KorvelCapabilities::gmcp_send, "Send GMCP messages to the game and manage GMCP modules",
                     "send GMCP messages to the game"};

}  // namespace

// Looks at whole path parts, split at either slash. "$DATA/a/../b" is false, but "$DATA/..notes"
// is true because that part merely starts with dots. "$DATABASE/../x" is true as well: the
// character after "$DATA" is no slash, so it is not a data-folder path. The length test comes
// first because it guards path[5].
bool path_grant_enforced(std::string_view path) {
  if (path.size() < 6 || !path.starts_with("$DATA") || (path[5] != '/' && path[5] != '\\')) return true;
  std::string_view rest = path.substr(5);
  while (!rest.empty()) {
    const auto cut = rest.find_first_of("/\\");
    const std::string_view part = rest.substr(0, cut);
    if (part == "..") return false;
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return true;
}

std::string pretty_path(std::string_view path) {
  std::string out;
  for (std::size_t at = 0;;) {
    const auto found = path.find("$DATA", at);
    if (found == std::string_view::npos) {
      out.append(path.substr(at));
      return out;
    }
    out.append(path.substr(at, found - at));
    out.append("<data>");
    // Five is the length of "$DATA"; the search resumes behind it, so "$DATA/logs" becomes
    // "<data>/logs".
    at = found + 5;
  }
}

std::vector<CanLine> permission_can_lines(const script::package::PackagePermissions& p) {
  std::vector<CanLine> lines;
  std::set<std::string> hosts;
  // Hosts are compared trimmed and in lower case, but shown as written: "Example.com" followed by
  // " example.com" gives one line with the first spelling.
  for (const auto& host : p.net) {
    if (hosts.insert(lower_ascii(trim_unicode_space(host))).second) lines.push_back({"connect to", host});
  }
  if (p.import_policy == ImportPolicy::Registries) {
    lines.push_back({"download & run code from public registries (npm, jsr)", std::nullopt});
  } else if (p.import_policy == ImportPolicy::Any) {
    lines.push_back({"download & run code from anywhere on the web", std::nullopt});
  }
  for (const auto& path : p.read) {
    // A grant that is not enforced gets no line here; consent_cannot_lines applies the same test,
    // so the two lists can't contradict each other.
    if (path_grant_enforced(path)) lines.push_back({"read", pretty_path(path)});
  }
  for (const auto& path : p.write) {
    if (path_grant_enforced(path)) lines.push_back({"write", pretty_path(path)});
  }
  for (const auto& name : p.env) lines.push_back({"read environment variable", name});
  const auto& k = p.korvel;
  auto add = [&](const Flag& f) {
    if (k.*f.on && f.can) lines.push_back({f.can, std::nullopt});
  };
  for (const auto& f : kBeforeSend) add(f);
  // The pair is tested together before either flag alone, otherwise a package with both would get
  // the line for one of them and the other way of sending would go unmentioned.
  if (k.session_send && k.session_send_direct) {
    lines.push_back({"Send commands to the game both as if you typed them (through your aliases, which they can "
                     "re-trigger) and directly (bypassing your aliases)",
                     std::nullopt});
  } else if (k.session_send) {
    lines.push_back({"Send commands to the game as if you typed them, possibly triggering aliases", std::nullopt});
  } else if (k.session_send_direct) {
    lines.push_back({"Send commands straight to the game, bypassing your aliases", std::nullopt});
  }
  for (const auto& f : kAfterSend) add(f);
  add(kInteropWrite);
  add(kInteropRead);
  add(kGmcp);
  return lines;
}

std::vector<std::string> korvel_cannot_lines(const KorvelCapabilities& k) {
  std::vector<std::string> lines;
  auto add = [&](const Flag& f) {
    if (!(k.*f.on)) lines.emplace_back(f.cannot);
  };
  for (const auto& f : kBeforeSend) add(f);
  // One flag of the pair is enough to send commands, so this line needs both to be off.
  if (!k.session_send && !k.session_send_direct) lines.emplace_back("send commands to the game");
  for (const auto& f : kAfterSend) add(f);
  add(kInteropWrite);
  add(kInteropRead);
  add(kGmcp);
  return lines;
}

std::vector<std::string> consent_cannot_lines(const script::package::PackagePermissions& p) {
  std::vector<std::string> lines;
  // A set with no can-line skips the network, import, file and environment lines and gets the
  // capability lines and the two fixed ones.
  if (!permission_can_lines(p).empty()) {
    const bool no_imports = p.import_policy == ImportPolicy::None;
    // Of the four combinations of hosts and imports, three add text. No hosts but imports allowed
    // needs the longer wording, since code can still be downloaded; hosts together with imports
    // adds nothing.
    if (p.net.empty() && !no_imports) {
      lines.emplace_back("connect to or receive connections over the network (it can still download code to run, as "
                         "noted above)");
    } else if (p.net.empty()) {
      lines.emplace_back("connect to the internet / any server");
      lines.emplace_back("download or run code from npm, jsr, or the web");
    } else if (no_imports) {
      lines.emplace_back("download or run code from npm, jsr, or the web");
    }
    // none_of is true for an empty list, so this covers both no read grants and grants that are
    // all unenforced.
    if (std::none_of(p.read.begin(), p.read.end(), [](const auto& e) { return path_grant_enforced(e); })) {
      lines.emplace_back("read your files");
    }
    if (std::none_of(p.write.begin(), p.write.end(), [](const auto& e) { return path_grant_enforced(e); })) {
      lines.emplace_back("modify your files");
    }
    if (p.env.empty()) lines.emplace_back("read environment variables");
  }
  for (auto& line : korvel_cannot_lines(p.korvel)) lines.push_back(std::move(line));
  // These two hold whatever the permission set says, so they are added without a test.
  lines.emplace_back("load native code / run other programs");
  lines.emplace_back("read or change the data of your other packages or scripts");
  return lines;
}

}  // namespace korvel::package_plan
