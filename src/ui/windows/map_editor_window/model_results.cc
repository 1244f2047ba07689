// The members of the window's two messages that carry fetched lists (see
// model.h).
#include <utility>

#include "ui/windows/map_editor_window/model.h"

namespace korvel::ui::map_editor_window::message {

// Inside the parentheses the name means the parameter, not the member of the same name; it is
// moved on, so a caller handing over a temporary copies no list.
AtlasesLoaded::AtlasesLoaded(cloud::api::CloudResult<std::vector<map::AtlasListItem>> atlases)
    : atlases(std::move(atlases)) {}
AtlasesLoaded::AtlasesLoaded(const AtlasesLoaded&) = default;
AtlasesLoaded::AtlasesLoaded(AtlasesLoaded&&) noexcept = default;
AtlasesLoaded& AtlasesLoaded::operator=(const AtlasesLoaded&) = default;
// The noexcept is a promise here: should moving the held result ever throw, the program ends.
AtlasesLoaded& AtlasesLoaded::operator=(AtlasesLoaded&&) noexcept = default;
AtlasesLoaded::~AtlasesLoaded() = default;

SharersLoaded::SharersLoaded() = default;
// Keeps the two results side by side, each with its own value or error: a failed grants fetch can
// travel with a good area list, and on_sharers_loaded tests them apart.
SharersLoaded::SharersLoaded(cloud::api::CloudResult<std::vector<cloud::api::ShareGrantRow>> grants,
                             cloud::api::CloudResult<std::vector<map::Area>> areas)
    : grants(std::move(grants)), areas(std::move(areas)) {}
SharersLoaded::SharersLoaded(const SharersLoaded&) = default;
SharersLoaded::SharersLoaded(SharersLoaded&&) noexcept = default;
SharersLoaded& SharersLoaded::operator=(const SharersLoaded&) = default;
SharersLoaded& SharersLoaded::operator=(SharersLoaded&&) noexcept = default;
SharersLoaded::~SharersLoaded() = default;

}  // namespace korvel::ui::map_editor_window::message
