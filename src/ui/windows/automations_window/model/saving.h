#pragma once

// Writing the script tree back to the server's three automation files,
// through the files' own writers. A save is all or nothing: every file is
// checked before the first is written, and a writer that fails after
// others succeeded has those put back byte for byte. Saves of one server
// take turns across the process.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/home.h"
#include "ui/windows/automations_window/model/script_tree.h"

namespace korvel::ui::automations_window::model {

struct KindMaps {
  config::AliasMap aliases;
  config::HotkeyMap hotkeys;
  config::TriggerMap triggers;
};

// Fills the maps in walk order; of two same-named scripts of one kind the
// later one wins. Folders contribute nothing.
void collect_scripts(const ScriptTree& tree, KindMaps& maps);

// The tree and the entries it could not hold, as the files will hold them:
// an unplaced entry goes back as it was unless the tree now holds a script
// of its kind and name.
[[nodiscard]] KindMaps files_of(const ScriptTree& tree, const std::vector<UnplacedScript>& unplaced);

// None on success, else "Failed to save aliases: ..." (hotkeys, triggers)
// with the writer's one-line message; nothing on disk changed then.
[[nodiscard]] std::optional<std::string> serialize_scripts(const config::Home& home, std::string_view server,
                                                           const ScriptTree& tree,
                                                           const std::vector<UnplacedScript>& unplaced);

}  // namespace korvel::ui::automations_window::model
