#pragma once

// The secret-marks route of a signed-in editor: the cloud service's own,
// through the account's client.

#include <memory>

#include "ui/windows/map_editor_window/inspector/secret_marks.h"

namespace korvel::cloud::api {
class CloudApiClient;
}

namespace korvel::ui::map_editor_window::inspector {

class SecretMarksRoute;

[[nodiscard]] std::shared_ptr<const SecretMarksRoute> cloud_secret_marks_route(
    std::shared_ptr<const cloud::api::CloudApiClient> client);

}  // namespace korvel::ui::map_editor_window::inspector
