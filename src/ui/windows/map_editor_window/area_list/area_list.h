#pragma once

// The area list's content as plain data: every map the window's mapper
// knows, the user's own in their folders, shared ones grouped by who shared
// them, session-only ones last, in one of three modes (no server, this
// server with an "Unassigned" section, all atlases by server). Built from
// one snapshot on every view and kept nowhere; the Qt view draws the
// entries in order.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cloud/backends/mapper_backend.h"
#include "ui/windows/map_editor_window/model.h"

namespace korvel::mapper {
class AtlasCache;
}

namespace korvel::ui::map_editor_window::area_list {

// One map's row.
struct AreaSummary {
  std::string name;
  std::optional<std::string> owner;   // only for a re-shared map
  std::optional<std::string> sharer;  // only for shared maps
  map::AreaId id;
  bool has_secrets = false;
  bool mine = false;  // the user's own, or session-only
  bool can_edit = true;
  bool can_admin = true;
  bool active = true;
  bool is_copy = false;
  bool local = false;    // kept on this device only
  bool session = false;  // kept for this session only
  std::optional<ScopeTarget> scope_target;
  bool in_cloud = false;  // the service holds it (it has an access record)
  // Only the service hands a map over: an own map it holds.
  [[nodiscard]] bool transferable() const { return mine && in_cloud && !local && !session; }
};

struct Folder {
  std::string name;
  std::vector<AreaSummary> rows;
  bool manageable = false;  // create, rename and delete are offered
  GroupKey key;
  bool local = false;  // a folder on this device: never shared, transferred or scoped
};

// What the content column shows, top to bottom.
namespace entry {
// A group heading (12 px, dimmed): "My maps", "Shared by {}", "Session maps".
struct GroupLabel {
  std::string text;
};
// A heading of the all-atlases view (13 px): "On {}", "Unassigned", "Other servers".
struct ClassHeading {
  std::string text;
};
struct FolderHeader {
  Folder folder;  // its rows follow as Row entries unless collapsed
  bool collapsed = false;
  std::optional<std::string> renaming;  // the rename field's text
};
struct Row {
  AreaSummary area;
  bool open = false;        // the canvas shows it
  bool offer_move = false;  // "Move…" on the open row
  std::optional<std::string> renaming;
};
struct UnassignedHeader {
  std::size_t count = 0;
  bool collapsed = true;
};
}  // namespace entry
using Entry = std::variant<entry::GroupLabel, entry::ClassHeading, entry::FolderHeader, entry::Row,
                           entry::UnassignedHeader>;

// Names in list order: lower-cased (full Unicode), byte by byte.
[[nodiscard]] std::string name_key(const std::string& name);

[[nodiscard]] std::vector<Entry> build(const Model& model);

// The area a window opens first: the first own map by name, else the first
// shared one, skipping the excluded (session-only) ones.
[[nodiscard]] std::optional<map::AreaId> first_area_id(const mapper::AtlasCache& atlas,
                                                       const backends::AreaIdSet& excluded);

}  // namespace korvel::ui::map_editor_window::area_list
