#pragma once

// The open dialog drawn over the window: a backdrop that takes every
// pointer press (a press on it closes the dialog), and the dialog's card,
// 380 wide (460 for a transfer, 600 for a share), centred on it. The card
// is built again only when the dialog's shape changes; its inputs keep
// focus and cursor while typed in.

#include <string>

#include "ui/view_kit/backdrop.h"
#include "ui/view_kit/region.h"
#include "ui/windows/map_editor_window/view/dialog_shapes.h"
#include "ui/windows/map_editor_window/view/parts.h"
#include "ui/windows/map_editor_window/view/share_atlas_view.h"
#include "ui/windows/map_editor_window/view/transfer_view.h"

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace korvel::mapper {
class AtlasCache;
}

namespace korvel::ui::map_editor_window::view {

class DialogOverlay : public view_kit::Backdrop {
 public:
  // Covers `parent` and follows its size.
  DialogOverlay(Send send, QWidget* parent);
  // `atlas` names what the secrets review lists.
  void show_modal(const Modal& modal, const mapper::AtlasCache& atlas);

 private:
  Send send_;
  QVBoxLayout* centre_ = nullptr;
  QWidget* card_ = nullptr;
  QLineEdit* input_ = nullptr;
  QPushButton* confirm_ = nullptr;
  view_kit::Region<DialogShape> region_;
  TransferParts transfer_;
  ShareParts share_;
  view_kit::Region<FriendsShape> friends_region_;
  QWidget* friends_shown_ = nullptr;
};

}  // namespace korvel::ui::map_editor_window::view
