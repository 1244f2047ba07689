#pragma once

// The Copy dialog: a copy of a map shared with the user into their own
// maps (or of its whole folder), or a duplicate of one of their own. Plain
// data; the window's update applies its messages (copy_update.h).

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "base/out_of_line_variant.h"
#include "cloud/api/cloud_error.h"
#include "cloud/api/copy_records.h"
#include "cloud/map/map_ids.h"

namespace korvel::ui::map_editor_window::modals {

struct CopyDialog {
  // Results carry the generation of the dialog that asked.
  std::uint64_t generation = 0;
  std::string area_name;
  std::string name;  // the copy's
  std::optional<std::string> error;
  std::optional<std::string> notice;  // what a whole-folder copy made
  map::AreaId area;
  // The source's folder when the viewer sees it: the whole folder may be
  // copied instead. Never set for a duplicate.
  std::optional<map::AtlasId> atlas;
  bool busy = false;
  bool duplicate = false;  // of an own map, which starts inactive
};

namespace copy {
struct NameChanged {
  std::string text;
};
struct Confirm {};
struct AreaCopied {
  std::uint64_t generation = 0;
  cloud::api::CloudResult<map::AreaId> result;
  bool starts_inactive = false;
};
struct CopyWholeAtlas {};
struct AtlasCopied {
  std::uint64_t generation = 0;
  cloud::api::CloudResult<cloud::api::AtlasCopyReport> result;
};
}  // namespace copy

// Copied, moved and destroyed by functions compiled once (copy_dialog_message.cc), not in
// every file that passes the window's messages on.
struct CopyMessage : std::variant<
    copy::NameChanged, copy::Confirm, copy::AreaCopied, copy::CopyWholeAtlas, copy::AtlasCopied> {
  KORVEL_VARIANT_MEMBERS_OUT_OF_LINE(CopyMessage);
};

}  // namespace korvel::ui::map_editor_window::modals
