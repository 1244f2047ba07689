#pragma once

// The bodies of the Copy dialog (and its duplicate form) and of the
// secrets review.

#include <string>
#include <vector>

#include "ui/windows/map_editor_window/modals/copy_dialog.h"
#include "ui/windows/map_editor_window/modals/secrets_review.h"
#include "ui/windows/map_editor_window/view/dialog_shapes.h"
#include "ui/windows/map_editor_window/view/parts.h"

class QLineEdit;
class QPushButton;

namespace korvel::ui::map_editor_window::view {

// `input` and `confirm` are the name field and the Copy button, which
// follow the typed name in place.
[[nodiscard]] QWidget* copy_view(const modals::CopyDialog& d, const Send& send, QLineEdit*& input,
                                 QPushButton*& confirm);
[[nodiscard]] CopyShape copy_shape_key(const modals::CopyDialog& d);

// `groups` are the review's entities as `secret_groups` names them.
[[nodiscard]] QWidget* secrets_view(const modals::SecretsReview& d, const std::vector<modals::SecretGroup>& groups,
                                    const Send& send);
[[nodiscard]] SecretsShape secrets_shape_key(const modals::SecretsReview& d,
                                             const std::vector<modals::SecretGroup>& groups);

}  // namespace korvel::ui::map_editor_window::view
