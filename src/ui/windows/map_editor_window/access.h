#pragma once

// What the user may do with the map a map editor window shows, the copy
// families of maps and the copy of the canvas selection into the shared
// clipboard. All read the mapper's published snapshot; none waits.

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "cloud/map/area.h"
#include "cloud/map/map_ids.h"
#include "map_widget/map_editor.h"
#include "ui/windows/map_editor_window/commands/clipboard.h"

namespace korvel::mapper {
class AtlasCache;
class Mapper;
}
namespace korvel::cloud::api {
class CloudError;
}

namespace korvel::ui::map_editor_window {

using map::AreaId;

// The shown area's rights: none without an area or when the snapshot lacks
// it; full rights for an area without a record (local and session-only maps).
[[nodiscard]] std::optional<map::AreaAccess> active_access(const mapper::AtlasCache& atlas,
                                                           const std::optional<AreaId>& shown);
[[nodiscard]] inline bool can_edit(const std::optional<map::AreaAccess>& access) {
  return access && access->can_edit;
}
[[nodiscard]] bool area_owned(const mapper::AtlasCache& atlas, const AreaId& area);
// The service holds the area: it has an access record and lives in neither
// this device's files nor this session (both of which give their maps a
// full record too).
[[nodiscard]] bool held_by_service(const mapper::Mapper& map, const AreaId& area);
// The shown area's secrets may be seen and marked (an owner without edit
// rights may not).
[[nodiscard]] bool secrets_cleared(const mapper::AtlasCache& atlas, const std::optional<AreaId>& shown);
[[nodiscard]] std::string copy_error_message(const cloud::api::CloudError& error);

// Copy lineage: each area of the snapshot and the loaded area it was copied
// from, and the undirected links of those and of shared family tokens.
using CopyEdges = std::unordered_map<AreaId, std::optional<AreaId>>;
using FamilyLinks = std::unordered_map<AreaId, std::vector<AreaId>>;
[[nodiscard]] CopyEdges copied_from_edges(const mapper::AtlasCache& atlas);
[[nodiscard]] FamilyLinks family_adjacency(const CopyEdges& edges,
                                           const std::unordered_map<AreaId, std::string>& family_tokens);
// Every map related to `area` by copies, itself included, by id.
[[nodiscard]] std::vector<AreaId> copy_family(const mapper::AtlasCache& atlas,
                                              const std::unordered_map<AreaId, std::string>& family_tokens,
                                              const AreaId& area);

struct SelectionCopy {
  // What goes into the clipboard; none leaves it as it was.
  std::optional<commands::EntityClipboard> clipboard;
  // The owner does not allow copies: the window shows so for a while.
  bool refused = false;
};
// Where the map's owner does not allow copies nothing of the selection is
// copied, labels and shapes included. Secret marks ride along only where
// the viewer's copy shows secrets.
[[nodiscard]] SelectionCopy copy_selection(const mapper::AtlasCache& atlas, const std::optional<AreaId>& shown,
                                           const map_widget::Selection& selection);

}  // namespace korvel::ui::map_editor_window
