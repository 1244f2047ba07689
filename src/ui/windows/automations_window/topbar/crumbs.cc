/*
 * Turns a selection into breadcrumb texts and tells whether an action's scene is the one on show.
 * `crumbs` picks a branch by the kind of selection and appends to one list, outermost crumb first.
 */
#include "ui/windows/automations_window/topbar/crumbs.h"

#include "base/overloaded.h"
#include "ui/windows/automations_window/model/package_graph.h"

namespace korvel::ui::automations_window::topbar {

namespace {

// Appends to `out` and leaves what it holds. \"a/b/\" gives \"a\", \"b\" and an empty crumb; an
// empty path gives one empty crumb.
void split_into(std::string_view path, std::vector<std::string>& out) {
  std::size_t start = 0;
  while (true) {
    const auto slash = path.find('/', start);
    out.emplace_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return;
    start = slash + 1;
  }
}

// \"module:timers\" becomes \"timers\". The numbers cut off are the lengths of the prefixes, so
// they change together. A creator with neither prefix is shown as it is.
std::string creator_text(std::string_view creator) {
  if (creator.starts_with("module:")) return std::string(creator.substr(7));
  if (creator.starts_with("package:")) return std::string(model::package_display_name(creator.substr(8)));
  return std::string(creator);
}

}  // namespace

std::vector<std::string> crumbs(const Selection& selection) {
  std::vector<std::string> out;
  // A kind of selection without a branch of its own falls to the generic last one and gives no
  // crumbs, so a newly added kind compiles without a word.
  std::visit(Overloaded{
                 [&](const selection::Script& s) {
                   // Folder \"a/b\" and name \"c\" give \"a\", \"b\", \"c\"; without a folder the
                   // name stands alone.
                   if (s.key.folder) split_into(*s.key.folder, out);
                   out.push_back(s.key.name);
                 },
                 [&](const selection::Folder& f) { split_into(f.path, out); },
                 [&](const selection::Module& m) {
                   out.emplace_back("Modules");
                   out.push_back(m.name);
                 },
                 [&](const selection::OwnedPackage& p) { out.push_back(p.name); },
                 [&](const selection::InstalledPackage& p) {
                   out.emplace_back(model::package_display_name(p.specifier));
                 },
                 [&](const selection::Dependency& d) {
                   out.emplace_back(model::package_display_name(d.parent));
                   out.emplace_back(model::package_display_name(d.specifier));
                 },
                 [&](const selection::CreatorAutomation& c) {
                   out.push_back(creator_text(c.creator));
                   out.push_back(c.name);
                 },
                 [&](const selection::Discover&) { out.emplace_back("Discover"); },
                 [&](const selection::Shared&) { out.emplace_back("Private & Shared"); },
                 [&](const selection::Store&) { out.emplace_back("Session Store"); },
                 [](const auto&) {},
             },
             selection);
  return out;
}

bool action_active(Action action, const Pane& pane) {
  switch (action) {
    case Action::Discover: return std::holds_alternative<pane::Discover>(pane);
    case Action::Shared: return std::holds_alternative<pane::Shared>(pane);
    case Action::Store: return std::holds_alternative<pane::Store>(pane);
    // Reloading has no scene that could be shown, so its button is not lit.
    case Action::Reload: return false;
  }
  return false;
}

}  // namespace korvel::ui::automations_window::topbar
