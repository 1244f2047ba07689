#pragma once

// Where a map editor window sends secret marks: the cloud service's route,
// or a stand-in in tests. Runs on the I/O thread.

#include <boost/asio/awaitable.hpp>

#include "cloud/api/cloud_error.h"
#include "ui/windows/map_editor_window/inspector/secret_marks.h"

namespace korvel::ui::map_editor_window::inspector {

class SecretMarksRoute {
 public:
  virtual ~SecretMarksRoute() = default;
  [[nodiscard]] virtual boost::asio::awaitable<cloud::api::CloudResult<SecretMarksCounts>> send(
      map::AreaId area, SecretMarksRequest request) const = 0;
};

}  // namespace korvel::ui::map_editor_window::inspector
