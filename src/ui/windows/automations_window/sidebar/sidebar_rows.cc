/*
 * Turns the window's state into the rows the sidebar shows, without changing that state. sections
 * is the main path: it goes through problems, scripts, modules and packages in that order, lets a
 * walk for each append to a vector of rows, and drops a section that stays empty. A row carries
 * the message that a click on it sends, so opening and folding happen in the message handlers and
 * show when the rows are built again. The totals beside the filters come from separate walks that
 * ignore the search and the folds.
 */
#include "ui/windows/automations_window/sidebar/sidebar_rows.h"

#include <fmt/format.h>

#include <map>
#include <set>

#include <QString>

#include "ui/windows/automations_window/model/package_graph.h"

namespace korvel::ui::automations_window::sidebar {

namespace {

using model::NodeStatus;

// Sets what the kinds of row have in common; the lead mark and the dependency tag are added by the
// callers afterwards. toggle is the folder path to fold, or nullopt for a row without a chevron.
Row make(Row::Kind kind, unsigned depth, std::optional<std::string> toggle, bool collapsed, NodeStatus status,
         char16_t glyph, std::string label, bool selected, Message message) {
  Row r;
  r.kind = kind;
  r.depth = depth;
  r.toggle = std::move(toggle);
  r.collapsed = collapsed;
  r.status = status;
  r.glyph = glyph;
  r.label = std::move(label);
  r.selected = selected;
  r.message = std::move(message);
  return r;
}

// The search text folded once for the whole walk, not once a name.
class Needle {
 public:
  // Emptiness is taken from the raw text, so a search of one space still counts as a search.
  explicit Needle(std::string_view search)
      : folded_(QString::fromUtf8(search.data(), static_cast<qsizetype>(search.size())).toLower()),
        empty_(search.empty()) {}
  // Both sides are lower-cased by Qt, so the search "HEAL" finds "Self heal" anywhere in the name.
  bool operator()(std::string_view name) const {
    if (empty_) return true;
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toLower().contains(folded_);
  }
  [[nodiscard]] bool empty() const { return empty_; }

 private:
  QString folded_;
  bool empty_;
};

// Holds references, so the state and the needle must outlive the walk.
struct Walk {
  const State& w;
  bool searching;
  const Needle& matches;
};

// "combat" under an empty parent stays "combat"; "heal" under it becomes "combat/heal". The same
// path is the key for folding, for the selection and for OpenFolder.
std::string join_path(std::string_view parent, std::string_view name) {
  return parent.empty() ? std::string(name) : fmt::format("{}/{}", parent, name);
}

// Whether a script loads: switched on itself and along its folder path.
bool script_enabled(const State& w, const model::Script& script) {
  // A folder carries no switch of its own here and counts as off. Any other alternative must have
  // an enabled field, or this does not compile.
  const bool own = std::visit(
      []<class D>(const D& d) {
        if constexpr (std::is_same_v<D, model::Folder>) {
          return false;
        } else {
          return d.enabled;
        }
      },
      script.value);
  if (!own) return false;
  const auto* folder = script.package();
  // A script outside any folder has nothing above it that could switch it off.
  return !folder || !*folder || package_plan::is_package_effectively_enabled(**folder, w.folder_tree);
}

// The order decides the dot. A trigger stopped by the guard is also switched off, so it must be
// tested before script_enabled or it would show as Disabled. The error test comes last: a script
// that is off stays Disabled even if it has an error.
NodeStatus script_status(const State& w, const model::Script& script) {
  // Stopped by the send guard: a fault to look at, not a switch left off.
  if (const auto* t = std::get_if<config::TriggerDefinition>(&script.value); t && t->stopped_by_guard && !t->enabled) {
    return NodeStatus::Error;
  }
  if (!script_enabled(w, script)) return NodeStatus::Disabled;
  return model::script_has_error(script) ? NodeStatus::Error : NodeStatus::Enabled;
}

// Goes down depth first and stops at the first hit. It keeps a folder on screen as the way to a
// match: "combat" stays listed for the search "heal" when it holds "heal self".
bool descendant_matches(const Needle& matches, const model::ScriptTree& level) {
  for (const auto& [name, entry] : level) {
    if (matches(name)) return true;
    if (const auto* f = std::get_if<model::Folder>(&entry.value)) {
      if (descendant_matches(matches, f->entries)) return true;
    }
  }
  return false;
}

// Whether the selection is this script, without making a key to compare.
bool selects_script(const Selection& selection, const std::string& name, const std::optional<std::string>& folder) {
  const auto* s = std::get_if<selection::Script>(&selection);
  return s && s->key.name == name && s->key.folder == folder;
}

bool selects_folder(const Selection& selection, const std::string& path) {
  const auto* s = std::get_if<selection::Folder>(&selection);
  return s && s->path == path;
}

// The filter value is also the kind's index in the array that counts returns.
struct ScriptKind {
  char16_t glyph;
  std::uint8_t filter;
};

// Gives nullopt for a folder, which the walks handle on their own.
std::optional<ScriptKind> row_kind_of(const model::Script& s) {
  if (std::holds_alternative<config::AliasDefinition>(s.value)) return ScriptKind{glyphs::kAlias, filter::kAliases};
  if (std::holds_alternative<config::TriggerDefinition>(s.value)) {
    return ScriptKind{glyphs::kTrigger, filter::kTriggers};
  }
  if (std::holds_alternative<config::HotkeyDefinition>(s.value)) return ScriptKind{glyphs::kHotkey, filter::kHotkeys};
  return std::nullopt;
}

// Goes over the level twice, first its folders with their contents, then its scripts, so folders
// stand above the scripts beside them.
void script_rows(const Walk& k, const model::ScriptTree& level, unsigned depth, const std::string& parent,
                 std::vector<Row>& out) {
  const auto& w = k.w;
  const auto f = w.sidebar_filter;
  for (const auto& [name, entry] : level) {
    const auto* folder = std::get_if<model::Folder>(&entry.value);
    if (!folder) continue;
    const std::string path = join_path(parent, name);
    // Only the All list draws chevrons: a kind's flat list, which has no
    // way to unfold a folder, shows what a folded one holds.
    const bool collapsed = !k.searching && f == filter::kAll && w.collapsed_folders.contains(path);
    const auto status = package_plan::is_package_effectively_enabled(path, w.folder_tree) ? NodeStatus::Enabled
                                                                                          : NodeStatus::Disabled;
    const bool selected = selects_folder(w.selection, path);
    if (f == filter::kFolders) {
      if (k.matches(name)) {
        out.push_back(make(Row::Kind::Tree, depth, std::nullopt, false, status, glyphs::kFolder, name, selected,
                       message::OpenFolder{path}));
      }
    } else if (f == filter::kAll) {
      // A folder whose own name matches does not bring its contents along: the scripts inside are
      // still tested by their own names.
      if (!k.searching || k.matches(name) || descendant_matches(k.matches, folder->entries)) {
        out.push_back(make(Row::Kind::Tree, depth, path, collapsed, status, glyphs::kFolder, name, selected,
                       message::OpenFolder{path}));
      }
    }
    // collapsed is false during a search, so matches inside a folded folder are reached.
    if (!collapsed && f != filter::kFolders) script_rows(k, folder->entries, depth + 1, path, out);
  }
  for (const auto& [name, entry] : level) {
    const auto kind = row_kind_of(entry);
    if (!kind) continue;
    if (f != filter::kAll && f != kind->filter) continue;
    if (!k.matches(name)) continue;
    // The dereference relies on package() being non-null for the kinds that row_kind_of lets
    // through.
    const auto& folder = *entry.package();
    const bool selected = selects_script(w.selection, name, folder);
    // Under a single kind's filter no folder rows are drawn, so there is nothing to indent under
    // and the depth is 0.
    out.push_back(make(Row::Kind::Tree, f == filter::kAll ? depth : 0U, std::nullopt, false, script_status(w, entry),
                   kind->glyph, name, selected, message::OpenScript{model::ScriptKey{name, folder}}));
  }
}

// Appends a header and, when the group is open, its automations, aliases before triggers. The key,
// such as "module:" and a path, identifies the group in both sets, in the selection and in the
// messages, so it must be spelled the same in all of them.
void creator_rows(const State& w, const std::string& key, const model::CreatorAutomations& c,
                  std::vector<Row>& out) {
  const std::size_t total = c.aliases.size() + c.triggers.size();
  if (total == 0) return;
  const bool expanded = w.expanded_creators.contains(key);
  out.push_back(make(Row::Kind::CreatorHeader, 0, std::nullopt, !expanded, NodeStatus::Enabled, 0,
                 fmt::format("{} automation{}", total, total == 1 ? "" : "s"), false,
                 message::ToggleCreatorGroup{key}));
  if (!expanded) return;
  // With 130 aliases and 20 triggers the limit is 100: the first 100 aliases are listed, no
  // trigger is, and the last row offers 50 more.
  const std::size_t limit = w.creators_showing_all.contains(key) ? total : 100;
  std::size_t listed = 0;
  // listed is shared by both calls below, so the limit holds for aliases and triggers together.
  const auto list = [&](const std::map<std::string, model::LiveAutomation>& items, std::uint8_t kind, char16_t g) {
    for (const auto& [name, automation] : items) {
      if (listed >= limit) return;
      ++listed;
      const bool selected = w.selection == Selection{selection::CreatorAutomation{key, name, kind}};
      // The guard is asked first, as in script_status, so a stopped automation shows as a fault
      // whatever its switch says.
      out.push_back(make(Row::Kind::Tree, 2, std::nullopt, false,
                     automation.guard_stopped ? NodeStatus::Error
                     : automation.enabled     ? NodeStatus::Enabled
                                              : NodeStatus::Disabled,
                     g, name, selected,
                     message::OpenCreatorAutomation{key, name, kind}));
    }
  };
  // The 0 and 1 are the kind stored in the selection and sent in the message; both must use the
  // same value for the row to show as selected.
  list(c.aliases, 0, glyphs::kAlias);
  list(c.triggers, 1, glyphs::kTrigger);
  if (listed < total) {
    out.push_back(make(Row::Kind::ShowMore, 0, std::nullopt, false, NodeStatus::Enabled, 0,
                   fmt::format("Show {} more…", total - listed), false, message::ShowAllCreatorRows{key}));
  }
}

// Being switched off hides the other states, and a package that cannot run shows as an error even
// when it also waits for consent.
NodeStatus package_status(const State& w, std::string_view spec) {
  if (!w.graph.effectively_enabled(spec)) return NodeStatus::Disabled;
  if (w.cannot_run.contains(std::string(spec))) return NodeStatus::Error;
  return w.needs_consent.contains(std::string(spec)) ? NodeStatus::Inactive : NodeStatus::Enabled;
}

// Null means the graph has no entry for the key. The pointer leads into the state's own map, so it
// must not be kept beyond the walk.
const std::vector<model::Requirement>* requires_of(const State& w, const std::string& key) {
  const auto found = w.graph.requirements.find(key);
  return found == w.graph.requirements.end() ? nullptr : &found->second;
}

// Lists the direct requirements of one package, one level deep. The key is the specifier for an
// installed package and "local:" plus the name for an own one.
void dep_rows(const State& w, const std::string& key, std::vector<Row>& out) {
  const auto* reqs = requires_of(w, key);
  if (!reqs) return;
  for (const auto& req : *reqs) {
    const auto& child = req.key;
    // The dot stays Disabled unless the edge from this parent is active and the child itself is
    // enabled, so the same child can look different under two parents.
    NodeStatus status = NodeStatus::Disabled;
    if (w.graph.dep_edge_active(key, child) && w.graph.effectively_enabled(child)) {
      status = w.needs_consent.contains(child) ? NodeStatus::Inactive : NodeStatus::Enabled;
    }
    Row row = make(Row::Kind::Tree, 1, std::nullopt, false, status, glyphs::kPackage,
            std::string(model::package_display_name(child)),
            w.selection == Selection{selection::Dependency{key, child}}, message::OpenDependency{key, child});
    row.dep_tag = true;
    out.push_back(std::move(row));
  }
}

// Changes just the letters A to Z and leaves the bytes of other UTF-8 characters alone. It makes
// the group key, so "Map" and "map" fall into one group.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The lead mark of a package whose name group has others.
void set_lead(const State& w, Row& row, const std::string& spec, std::vector<std::string> others) {
  // A package alone in its name group gets no mark.
  if (others.empty()) return;
  if (w.graph.effectively_enabled(spec)) {
    row.lead = Lead::Active;
  } else {
    row.lead = Lead::Inactive;
    // An inactive member's mark can be clicked: the message names this package and the others in
    // its group.
    row.lead_message = message::SetActiveMember{spec, std::move(others)};
  }
}

std::vector<std::string> others_of(const std::map<std::string, std::vector<std::string>>& groups,
                                   const std::string& key, const std::string& spec) {
  std::vector<std::string> out;
  if (const auto found = groups.find(key); found != groups.end()) {
    for (const auto& s : found->second) {
      if (s != spec) out.push_back(s);
    }
  }
  return out;
}

// The groups are complete before the first row is made, because a row must know the others that
// share its name, installed or local. They are built without regard to the search, so a mark does
// not come and go while the user types.
void package_rows(const State& w, std::vector<Row>& installed_rows, std::vector<Row>& local_rows) {
  std::set<std::string> local_specs;
  for (const auto& name : w.local_packages) local_specs.insert(local_own_spec(w, name));
  std::map<std::string, std::vector<std::string>> groups;
  for (const auto& entry : w.installed.packages) {
    // An installed entry that is also one of the local packages is left to the local list, or it
    // would appear twice and count as its own rival.
    if (local_specs.contains(entry.specifier)) continue;
    groups[ascii_lower(model::package_display_name(entry.specifier))].push_back(entry.specifier);
  }
  for (const auto& name : w.local_packages) groups[ascii_lower(name)].push_back(local_own_spec(w, name));

  const bool searching = !w.search.empty();
  for (const auto& entry : w.installed.packages) {
    const auto& spec = entry.specifier;
    if (local_specs.contains(spec)) continue;
    const std::string display(model::package_display_name(spec));
    bool listed = name_matches(display, w.search);
    // A package whose name misses is still listed when a requirement matches, since that
    // requirement is drawn beneath it. dep_rows then lists all the requirements, not just the
    // matching ones.
    if (!listed && searching) {
      if (const auto* reqs = requires_of(w, spec)) {
        for (const auto& req : *reqs) listed = listed || name_matches(model::package_display_name(req.key), w.search);
      }
    }
    if (!listed) continue;
    auto others = others_of(groups, ascii_lower(display), spec);
    const auto parsed = model::parse_specifier(spec);
    std::string label = display;
    // Packages sharing a display name would look alike, so both parts of the specifier go into the
    // label. The plain name stays if the specifier does not parse.
    if (!others.empty() && parsed) label = fmt::format("{}/{}", parsed->first, parsed->second);
    Row row = make(Row::Kind::Package, 0, std::nullopt, false, package_status(w, spec), glyphs::kPackage, label,
            w.selection == Selection{selection::InstalledPackage{spec}}, message::OpenInstalledPackage{spec});
    set_lead(w, row, spec, std::move(others));
    installed_rows.push_back(std::move(row));
    // Live automations are looked up by both parts of the specifier, so without a parsed one there
    // are none to list.
    if (parsed) {
      if (const auto* live = w.live.package(parsed->first, parsed->second)) {
        creator_rows(w, fmt::format("package:{}", spec), *live, installed_rows);
      }
    }
    dep_rows(w, spec, installed_rows);
  }
  for (const auto& name : w.local_packages) {
    if (!name_matches(name, w.search)) continue;
    const std::string spec = local_own_spec(w, name);
    Row row = make(Row::Kind::Package, 0, std::nullopt, false, package_status(w, spec), glyphs::kLocalPackage, name,
            w.selection == Selection{selection::OwnedPackage{name}}, message::OpenOwnedPackage{name});
    set_lead(w, row, spec, others_of(groups, ascii_lower(name), spec));
    local_rows.push_back(std::move(row));
    // The status above is asked for by specifier, but an own package's requirements are looked up
    // under its "local:" key.
    dep_rows(w, fmt::format("local:{}", name), local_rows);
  }
}

// Adds to the array rather than filling it, so the caller must pass it zeroed. Folders count
// themselves as well as what they hold.
void count_walk(const model::ScriptTree& level, std::array<std::size_t, 7>& out) {
  for (const auto& [name, entry] : level) {
    if (const auto* f = std::get_if<model::Folder>(&entry.value)) {
      ++out[filter::kFolders];
      count_walk(f->entries, out);
    } else if (const auto kind = row_kind_of(entry)) {
      ++out[kind->filter];
    }
  }
}

// Uses script_status, so the total agrees with the error dots: a trigger stopped by the guard
// counts, a faulty script that is switched off does not.
void error_walk(const State& w, const model::ScriptTree& level, std::uint64_t& out) {
  for (const auto& [name, entry] : level) {
    if (const auto* f = std::get_if<model::Folder>(&entry.value)) {
      error_walk(w, f->entries, out);
    } else if (script_status(w, entry) == NodeStatus::Error) {
      ++out;
    }
  }
}

}  // namespace

// The last field is the singular name of what the filter lists; it is empty for All, for which
// create_message has nothing to create either.
const std::array<Chip, 7>& chips() {
  static const std::array<Chip, 7> table{{
      {filter::kAll, "All", 0, ""},
      {filter::kAliases, "Aliases", glyphs::kAlias, "Alias"},
      {filter::kTriggers, "Triggers", glyphs::kTrigger, "Trigger"},
      {filter::kHotkeys, "Hotkeys", glyphs::kHotkey, "Hotkey"},
      {filter::kFolders, "Folders", glyphs::kFolder, "Folder"},
      {filter::kModules, "Modules", glyphs::kModule, "Module"},
      {filter::kPackages, "Packages", glyphs::kLocalPackage, "Package"},
  }};
  return table;
}

std::optional<Message> create_message(std::uint8_t f) {
  switch (f) {
    case filter::kAliases: return message::NewAlias{};
    case filter::kTriggers: return message::NewTrigger{};
    case filter::kHotkeys: return message::NewHotkey{};
    case filter::kFolders: return message::NewFolder{};
    case filter::kModules: return message::NewModule{};
    case filter::kPackages: return message::NewPackage{};
    default: return std::nullopt;
  }
}

// The array is indexed by filter value. Nothing writes the slot for All, so it stays 0.
std::array<std::size_t, 7> counts(const State& w) {
  std::array<std::size_t, 7> out{};
  count_walk(w.scripts, out);
  out[filter::kModules] = w.modules.size();
  out[filter::kPackages] = package_count(w);
  return out;
}

// Covers the scripts alone; load problems and packages in error are not in this number.
std::uint64_t error_count(const State& w) {
  std::uint64_t out = 0;
  error_walk(w, w.scripts, out);
  return out;
}

// 0 gives an empty text, 1 gives "1 error" and 3 gives "3 errors".
std::string error_note(std::uint64_t count) {
  if (count == 0) return {};
  return fmt::format("{} error{}", count, count == 1 ? "" : "s");
}

// Must match by the same rule as Needle, or one search would filter scripts differently from
// modules and packages. This one folds both texts on each call.
bool name_matches(std::string_view name, std::string_view search) {
  if (search.empty()) return true;
  const QString hay = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toLower();
  const QString needle = QString::fromUtf8(search.data(), static_cast<qsizetype>(search.size())).toLower();
  return hay.contains(needle);
}

std::string local_own_spec(const State& w, std::string_view name) {
  std::string owner = "local";
  if (w.cloud.snapshot) {
    // The account is loaded once, so the checks and the nickname come from the same snapshot.
    const auto account = w.cloud.snapshot->load();
    if (account && account->signed_in && account->nickname && !account->nickname->empty()) owner = *account->nickname;
  }
  return fmt::format("korvel://{}/{}", owner, name);
}

// Own packages that are also installed count once: with 2 local and 5 installed packages, one of
// them in both lists, the result is 2 + 4 = 6.
std::size_t package_count(const State& w) {
  std::set<std::string> local_specs;
  for (const auto& name : w.local_packages) local_specs.insert(local_own_spec(w, name));
  std::size_t n = w.local_packages.size();
  for (const auto& entry : w.installed.packages) {
    if (!local_specs.contains(entry.specifier)) ++n;
  }
  return n;
}

// What the files hold that the window could not load or place, first, so
// that no item is hidden: a row for the problems, then each item left out,
// by name; each opens the list of problems.
void problem_rows(const State& w, std::vector<Row>& out) {
  const std::size_t problems = w.load_errors ? w.load_errors->size() : 0;
  if (problems == 0 && w.unplaced.empty()) return;
  // Read from the pane and not the selection, because ShowLoadErrors sets the selection to None.
  const bool showing = std::holds_alternative<pane::LoadErrors>(w.pane);
  out.push_back(make(Row::Kind::Tree, 0, std::nullopt, false, NodeStatus::Error, glyphs::kWarning,
                     fmt::format("{} load problem{}", problems, problems == 1 ? "" : "s"), showing,
                     message::ShowLoadErrors{}));
  // The search thins out the items but not the row above them, which stays as long as there is
  // anything to report.
  for (const auto& item : w.unplaced) {
    if (!name_matches(item.name, w.search)) continue;
    const auto kind = row_kind_of(item.script);
    out.push_back(make(Row::Kind::Tree, 1, std::nullopt, false, NodeStatus::Error, kind ? kind->glyph : glyphs::kWarning,
                       item.name, false, message::ShowLoadErrors{}));
  }
}

std::vector<Section> sections(const State& w) {
  std::vector<Section> out;
  const auto f = w.sidebar_filter;
  {
    // This section does not depend on the filter, so problems are seen whichever kind is chosen.
    Section s{"Problems", {}};
    problem_rows(w, s.rows);
    if (!s.rows.empty()) out.push_back(std::move(s));
  }
  // Relies on the order of the filter constants: All and the script kinds must stay at or below
  // kFolders, with Modules and Packages above it.
  if (f <= filter::kFolders) {
    Section s{"Scripts", {}};
    // A named local, because Walk keeps a reference to it for the whole walk.
    const Needle needle(w.search);
    script_rows(Walk{w, !needle.empty(), needle}, w.scripts, 0, "", s.rows);
    if (!s.rows.empty()) out.push_back(std::move(s));
  }
  if (f == filter::kAll || f == filter::kModules) {
    Section s{"Modules", {}};
    for (const auto& module : w.modules) {
      if (!name_matches(module.relative_path, w.search)) continue;
      s.rows.push_back(make(Row::Kind::Tree, 0, std::nullopt, false, NodeStatus::Enabled, glyphs::kModule, module.relative_path,
                        w.selection == Selection{selection::Module{module.relative_path}}, message::OpenModule{module.relative_path}));
      // Reached after the search test, so a module that does not match takes its live automations
      // out of the list with it.
      if (const auto* live = w.live.module(module.relative_path)) {
        creator_rows(w, fmt::format("module:{}", module.relative_path), *live, s.rows);
      }
    }
    if (!s.rows.empty()) out.push_back(std::move(s));
  }
  // One call fills both lists because the name groups span them; the installed packages come first
  // on screen.
  if (f == filter::kAll || f == filter::kPackages) {
    Section installed{"Packages", {}};
    Section local{"Local", {}};
    package_rows(w, installed.rows, local.rows);
    if (!installed.rows.empty()) out.push_back(std::move(installed));
    if (!local.rows.empty()) out.push_back(std::move(local));
  }
  return out;
}

}  // namespace korvel::ui::automations_window::sidebar
