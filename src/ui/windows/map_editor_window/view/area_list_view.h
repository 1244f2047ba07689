#pragma once

// The area list pane: its header with "New map" and "New folder", the
// scope toggle of a window with a server, and the list's entries in a
// scroll area. Rebuilt only when what it lists changes; a rename field
// being typed in is set in place.

#include <cstddef>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include <QWidget>

#include "ui/view_kit/region.h"
#include "ui/windows/map_editor_window/view/parts.h"

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace korvel::ui::map_editor_window::view {

// What gives the list its shape, entry by entry: a group label or class
// heading (whether a heading, its text), the unassigned header (count,
// collapsed), a folder header (name, rows, manageable, local, collapsed,
// renaming, atlas), an area row (id, name, owner, mine, can edit, can admin,
// active, copy, secrets, local, scoped, open, offers a move, renaming,
// session). A rename's text is set in place instead.
using EntryShape = std::variant<std::tuple<bool, std::string>, std::tuple<std::size_t, bool>,
                                std::tuple<std::string, std::size_t, bool, bool, bool, bool, boost::uuids::uuid>,
                                std::tuple<map::AreaId, std::string, std::optional<std::string>, bool, bool, bool, bool,
                                           bool, bool, bool, bool, bool, bool, bool, bool>>;
// The server's name, all atlases or this server's, the entries.
using ListShape = std::tuple<std::optional<std::string>, bool, std::vector<EntryShape>>;

class AreaListPane : public QWidget {
 public:
  explicit AreaListPane(Send send, QWidget* parent = nullptr);
  void show_model(const Model& model);

 private:
  Send send_;
  QVBoxLayout* column_ = nullptr;
  QWidget* toggle_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* shown_ = nullptr;
  QLineEdit* rename_ = nullptr;
  view_kit::Region<ListShape> region_;
};

}  // namespace korvel::ui::map_editor_window::view
