#pragma once

// The area share dialog's body: scope, recipients, rights, disclosed
// servers, the secrets summary, the recipient preview, the last submit's
// outcomes and the access tree. The recipient list follows the filter in a
// part of its own, so the filter input keeps focus while typed in.

#include <string>

#include "ui/windows/map_editor_window/modals/share_dialog.h"
#include "ui/windows/map_editor_window/view/share_atlas_view.h"

namespace korvel::ui::map_editor_window::view {

[[nodiscard]] QWidget* share_view(const modals::ShareDialog& d, const Send& send, ShareParts& parts);
[[nodiscard]] QWidget* share_recipients(const modals::ShareDialog& d, const Send& send);
[[nodiscard]] QWidget* manage_section(const modals::ShareDialog& d, const Send& send);
[[nodiscard]] ShareShape share_shape_key(const modals::ShareDialog& d);
[[nodiscard]] RecipientsShape share_recipients_key(const modals::ShareDialog& d);

}  // namespace korvel::ui::map_editor_window::view
