/*
 * Provides a secret-marks route that forwards each request to a cloud API client. The route shares
 * ownership of the client, and each send works on its own copy.
 */
#include "ui/windows/map_editor_window/inspector/cloud_secret_marks.h"

#include "cloud/api/cloud_api_client.h"
#include "ui/windows/map_editor_window/inspector/secret_marks_route.h"

namespace korvel::ui::map_editor_window::inspector {

namespace {

class CloudSecretMarksRoute final : public SecretMarksRoute {
 public:
  explicit CloudSecretMarksRoute(std::shared_ptr<const cloud::api::CloudApiClient> client)
      : client_(std::move(client)) {}

  // An Asio awaitable starts only when awaited, so the route must still exist at that moment for
  // client_ to be read.
  boost::asio::awaitable<cloud::api::CloudResult<SecretMarksCounts>> send(map::AreaId area,
                                                                         SecretMarksRequest request) const override {
    // A copy of the client: the request outlives whoever asked for it.
    const cloud::api::CloudApiClient client = *client_;
    co_return co_await client.secret_marks(area, request);
  }

 private:
  std::shared_ptr<const cloud::api::CloudApiClient> client_;
};

}  // namespace

// The client must not be null, since send() dereferences it unchecked.
std::shared_ptr<const SecretMarksRoute> cloud_secret_marks_route(
    std::shared_ptr<const cloud::api::CloudApiClient> client) {
  return std::make_shared<CloudSecretMarksRoute>(std::move(client));
}

}  // namespace korvel::ui::map_editor_window::inspector
