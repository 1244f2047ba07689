#pragma once

// The transfer dialog's body. Its friend list follows the filter in a part
// of its own, so the filter input keeps focus and cursor while typed in.

#include <string>

#include "ui/windows/map_editor_window/modals/transfer_dialog.h"
#include "ui/windows/map_editor_window/view/dialog_shapes.h"
#include "ui/windows/map_editor_window/view/parts.h"

class QLineEdit;
class QVBoxLayout;

namespace korvel::ui::map_editor_window::view {

struct TransferParts {
  QLineEdit* filter = nullptr;
  QVBoxLayout* friends = nullptr;  // where the friend buttons go; none while no list is loaded
};

[[nodiscard]] QWidget* transfer_offer_view(const modals::TransferDialog& d, const Send& send, TransferParts& parts);
// The buttons of the friends that pass the filter.
[[nodiscard]] QWidget* transfer_friend_buttons(const modals::TransferDialog& d, const Send& send);
// What gives the body its shape: everything but the filter and the friend
// buttons.
[[nodiscard]] TransferShape transfer_shape_key(const modals::TransferDialog& d);
[[nodiscard]] TransferFriendsShape transfer_friends_key(const modals::TransferDialog& d);

}  // namespace korvel::ui::map_editor_window::view
