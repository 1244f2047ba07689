/*
 * Names a friend by nickname or else by id, and matches the filter against that same label, so
 * that a friend without a nickname is found by id.
 */
#include "ui/windows/map_editor_window/modals/friends.h"

#include <boost/uuid/uuid_io.hpp>

#include "base/ascii.h"
#include "base/unicode_space.h"

namespace korvel::ui::map_editor_window::modals {

std::string friend_label(const FriendView& f) {
  return f.nickname ? *f.nickname : boost::uuids::to_string(f.user_id);
}

bool friend_passes(const FriendView& f, std::string_view filter) {
  const std::string wanted = ascii_lower(trim_unicode_space(filter));
  return wanted.empty() || ascii_lower(friend_label(f)).find(wanted) != std::string::npos;
}

}  // namespace korvel::ui::map_editor_window::modals
