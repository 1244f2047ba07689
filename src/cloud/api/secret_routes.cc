// The secrets routes: an area's secret parts for the editor's review, and
// the marks that set or clear secrecy of many parts in one request.

#include "cloud/api/cloud_api_client.h"

namespace korvel::cloud::api {

boost::asio::awaitable<CloudResult<std::vector<SecretEntity>>> CloudApiClient::area_secrets(map::AreaId area) const {
  return get<std::vector<SecretEntity>>("/areas/" + area.to_string() + "/secrets");
}

boost::asio::awaitable<CloudResult<SecretMarksResult>> CloudApiClient::secret_marks(
    map::AreaId area, const SecretMarksRequest& request) const {
  return post<SecretMarksResult>("/areas/" + area.to_string() + "/secret-marks", to_json(request), true);
}

}  // namespace korvel::cloud::api
