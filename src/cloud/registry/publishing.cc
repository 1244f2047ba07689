// The publishing routes of PackageApiClient: creating the package, and the
// begin, upload and finalize exchange that adds a version.

#include <boost/uuid/uuid_io.hpp>
#include <fmt/format.h>

#include "cloud/http/checked_url.h"
#include "cloud/registry/package_api_client.h"

namespace korvel::cloud::registry {
namespace {

constexpr std::string_view kUploadRefused = "failed to upload package module body";

std::string versions_step(const boost::uuids::uuid& package_id, std::string_view step) {
  return fmt::format("/packages/{}/versions/{}", boost::uuids::to_string(package_id), step);
}

// The file a body belongs to, for the refusal's text; files with the same
// bytes share the body, so the first of them stands for all.
std::string subpath_of(const PublicationBody& body, std::string_view content_hash) {
  for (const PublishModule& m : body.modules) {
    if (m.content_hash == content_hash) return m.subpath;
  }
  return std::string(content_hash);
}

}  // namespace

boost::asio::awaitable<CloudResult<PackageView>> PackageApiClient::create_package(std::string name,
                                                                                  std::string description) const {
  Json body = Json::object();
  body["name"] = std::move(name);
  body["description"] = std::move(description);
  return post<PackageView>("/packages", std::move(body));
}

boost::asio::awaitable<CloudResult<PublishedVersionView>> PackageApiClient::publish_version(
    boost::uuids::uuid package_id, PublicationBody body, std::map<std::string, std::string> module_bodies) const {
  return publish(*this, package_id, std::move(body), std::move(module_bodies));
}

boost::asio::awaitable<CloudStatus> PackageApiClient::upload_blob(PresignedUpload upload, std::string bytes) const {
  return put_blob(*this, std::move(upload), std::move(bytes), std::string(kUploadRefused));
}

boost::asio::awaitable<CloudResult<PublishedVersionView>> PackageApiClient::publish(
    PackageApiClient self, boost::uuids::uuid package_id, PublicationBody body,
    std::map<std::string, std::string> module_bodies) {
  // One JSON value for both steps: finalize must carry begin's very bytes.
  const Json wire_body = to_json(body);
  // Named, not braced into the co_await: g++ 12 destroys such temporaries
  // of a coroutine twice.
  api::ApiRequest begin{http::Method::Post, versions_step(package_id, "begin"), {}, wire_body, api::Auth::Required};
  auto begun = co_await data_of<BeginVersionResponse>(self, std::move(begin));
  if (!begun) co_return std::unexpected(std::move(begun.error()));

  // One at a time, as the registry listed them: each upload URL is issued
  // for its turn, and a failure must stop the rest.
  for (PresignedUpload& upload : begun->uploads) {
    const auto found = module_bodies.find(upload.content_hash);
    if (found == module_bodies.end()) {
      co_return CloudError::Serialization{
          fmt::format("server requested upload of an unknown blob {}", upload.content_hash)};
    }
    std::string refusal = fmt::format("{}: {}", kUploadRefused, subpath_of(body, upload.content_hash));
    std::string bytes = found->second;
    auto sent = co_await put_blob(self, std::move(upload), std::move(bytes), std::move(refusal));
    if (!sent) co_return std::unexpected(std::move(sent.error()));
  }

  api::ApiRequest finalize{
      http::Method::Post, versions_step(package_id, "finalize"), {}, wire_body, api::Auth::Required};
  co_return co_await data_of<PublishedVersionView>(std::move(self), std::move(finalize));
}

boost::asio::awaitable<CloudStatus> PackageApiClient::put_blob(PackageApiClient self, PresignedUpload upload,
                                                               std::string bytes, std::string refusal) {
  // The URL is its own authorisation (and the body may be a private
  // package's), so neither crosses the network in the clear.
  auto checked = http::check_url(upload.url);
  if (!checked) co_return CloudError::from_http(checked.error());
  if (!checked->keeps_secrets()) {
    co_return CloudError::InvalidInput{"package module bodies are uploaded only over https or to this machine"};
  }
  http::HttpRequest request;
  request.method = http::Method::Put;
  request.url = std::move(upload.url);
  request.limits = self.limits_.module_body;
  // std::map keeps the names in byte order; each is appended, none replaces
  // a header set before it.
  for (auto& [name, value] : upload.headers) request.headers.emplace_back(name, std::move(value));
  request.body = std::move(bytes);
  auto response = co_await api::perform(self.http_, std::move(request), nullptr);
  if (!response) co_return std::unexpected(std::move(response.error()));
  if (!response->is_success()) co_return CloudError::from_status(response->status, refusal);
  co_return CloudStatus{};
}

}  // namespace korvel::cloud::registry
