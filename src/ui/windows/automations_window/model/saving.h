#pragma once

// Writing one change of the window onto the server's three automation
// files. The files are read again under their locks, the change is applied
// to what they hold at that moment and only the files it alters are
// written, so a change made meanwhile by a script or another window stays.
// A save is all or nothing: a writer that fails after others succeeded has
// those put back byte for byte.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/config/home.h"
#include "ui/windows/automations_window/model/script_tree.h"

namespace korvel::ui::automations_window::model {

// Fills the maps in walk order; of two same-named scripts of one kind the
// later one wins. Folders contribute nothing.
void collect_scripts(const ScriptTree& tree, KindMaps& maps);

// The tree and the entries it could not hold, as the files hold them: an
// unplaced entry goes back as it was unless the tree holds a script of its
// kind and name.
[[nodiscard]] KindMaps files_of(const ScriptTree& tree, const std::vector<UnplacedScript>& unplaced);

namespace edit {
// Stores the script under its kind and name. `fresh`: a new name, refused
// when any script of the files already has it.
struct Put {
  std::string name;
  Script script;
  bool fresh = false;
};
struct Remove {
  ScriptKind kind = ScriptKind::Alias;
  std::string name;
};
// Every script in the folder or below it.
struct RemoveUnder {
  std::string folder;
};
}  // namespace edit
using ScriptEdit = std::variant<edit::Put, edit::Remove, edit::RemoveUnder, Rehome, Reprefix>;
using ScriptChange = std::vector<ScriptEdit>;

// Applies the edits in order; the refusal's text when a fresh name is taken.
[[nodiscard]] std::optional<std::string> apply_change(KindMaps& files, const ScriptChange& change);

struct SaveResult {
  // "Failed to save aliases: ..." (hotkeys, triggers) with the cause, or
  // "Name already in use"; nothing on disk changed then.
  std::optional<std::string> error;
  // What the files hold afterwards (before, after a failure); none when
  // they could not be read.
  std::optional<KindMaps> files;
};
[[nodiscard]] SaveResult save_change(const config::Home& home, std::string_view server, const ScriptChange& change);

inline constexpr std::string_view kNameInUse = "Name already in use";

}  // namespace korvel::ui::automations_window::model
