#pragma once

// The foot of the own package scene: the publish row and its note, the
// published versions with yank and delete, the sharing card with the
// friends, and the delete row (their rules: own_publish_rules.h).

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "ui/windows/automations_window/view/scenes.h"

class QWidget;

namespace korvel::ui::automations_window::own_package {

// Everything the sections show, for rebuilding them only when it changes:
// the version, publishing, dirty, known to the registry, public, the
// delete question, the version asked about, the cloud error and the
// publish failure; each version (yanked, deleted), friend and grant;
// whether the versions could not be read.
using SectionsKey = std::tuple<std::string, bool, bool, bool, bool, bool, std::optional<std::string>,
                               std::optional<std::string>, std::optional<std::string>,
                               std::vector<std::tuple<std::string, bool, bool>>,
                               std::vector<std::pair<boost::uuids::uuid, std::optional<std::string>>>,
                               std::vector<std::pair<std::optional<boost::uuids::uuid>, bool>>, bool>;
SectionsKey sections_key(const State& window, std::string_view version_text);
// The five sections, in a column of the scene's spacing.
QWidget* publishing_sections(const State& window, std::string_view version_text, const view::Sink& sink);

}  // namespace korvel::ui::automations_window::own_package
