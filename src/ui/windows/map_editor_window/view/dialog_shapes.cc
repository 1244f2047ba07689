/*
 * Turns a friend list's state into pairs of id and label, in list order; any state other than a
 * loaded list gives none.
 */
#include "ui/windows/map_editor_window/view/dialog_shapes.h"

namespace korvel::ui::map_editor_window::view {

FriendRows friend_rows(const modals::FriendsState& friends) {
  FriendRows rows;
  if (const auto* list = std::get_if<std::vector<modals::FriendView>>(&friends)) {
    rows.reserve(list->size());
    for (const modals::FriendView& f : *list) rows.emplace_back(f.user_id, modals::friend_label(f));
  }
  return rows;
}

}  // namespace korvel::ui::map_editor_window::view
