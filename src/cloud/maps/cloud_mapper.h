#pragma once

// The map storage back-end over the cloud service's HTTP JSON API: each
// operation one authorised request through the map request core, answered
// with the record the service sent or a CloudError. It keeps no map data
// and no state between requests: the cached tier in front of it caches, and
// the sync engine decides what is sent again. Every request runs under the
// cloud clients' JSON limits but a whole area's, which runs under the area
// document's (map_request.h), and shutdown() ends those in flight at once,
// as a session's end does.
//
// The operations take the shared request state by value into their
// coroutine, so a request outlives the back-end that started it.

#include <memory>
#include <string>
#include <string_view>

#include "cloud/api/credential_source.h"
#include "cloud/api/request_core.h"
#include "cloud/backends/mapper_backend.h"
#include "cloud/maps/map_request.h"

namespace korvel::cloud::maps {

using backends::AreaUpdates;
using backends::CreateAreaRequest;
using backends::Pending;
using backends::SyncRows;
using map::AreaId;
using map::AtlasId;
using map::RoomKey;

class CloudMapper final : public backends::MapperBackend {
 public:
  // `base_url` loses every trailing '/'; the HTTP client is a new versioned
  // one of this back-end's own.
  CloudMapper(std::string_view base_url, api::CredentialSource credentials,
              http::HttpLimits limits = api::ApiLimits{}.json, http::HttpLimits area_limits = kAreaDocumentLimits);

  [[nodiscard]] const std::string& base_url() const { return service_->base_url; }
  // Ends every request in flight with Network and refuses later ones.
  void shutdown() const { service_->http->shutdown(); }

  Pending<map::Area> create_area(CreateAreaRequest request) override;
  Pending<std::vector<map::Area>> list_areas() override;
  Pending<map::AreaWithDetails> get_area(AreaId id) override;

  // Always a list: the service keeps one.
  Pending<std::optional<SyncRows>> sync_state() override;
  Pending<std::optional<boost::uuids::uuid>> viewer_identity() override;
  std::uint64_t auth_generation() const override { return service_->credentials.auth_generation(); }
  bool has_credential() const override { return service_->credentials.has_credential(); }

  Pending<void> update_area(AreaId id, AreaUpdates updates) override;
  Pending<void> delete_area(AreaId id) override;
  Pending<std::vector<map::AtlasListItem>> list_atlases() override;
  Pending<map::Atlas> create_atlas(std::string name) override;
  Pending<map::Atlas> rename_atlas(AtlasId id, std::string name) override;
  Pending<void> delete_atlas(AtlasId id) override;

  Pending<void> set_area_property(AreaId id, std::string name, std::string value) override;
  Pending<void> delete_area_property(AreaId id, std::string name) override;
  Pending<map::Room> update_room(RoomKey room, map::RoomUpdates updates) override;
  Pending<void> delete_room(RoomKey room) override;
  Pending<void> set_room_property(RoomKey room, std::string name, std::string value) override;
  Pending<void> delete_room_property(RoomKey room, std::string name) override;
  Pending<void> add_room_tag(RoomKey room, std::string tag) override;
  Pending<void> remove_room_tag(RoomKey room, std::string tag) override;
  Pending<map::Exit> create_room_exit(RoomKey room, map::ExitArgs args) override;
  Pending<void> update_exit(AreaId area, boost::uuids::uuid exit, map::ExitUpdates updates) override;
  Pending<void> delete_exit(AreaId area, boost::uuids::uuid exit) override;
  Pending<map::Label> create_label(AreaId area, map::LabelArgs args) override;
  Pending<void> update_label(AreaId area, boost::uuids::uuid label, map::LabelUpdates updates) override;
  Pending<void> delete_label(AreaId area, boost::uuids::uuid label) override;
  Pending<map::Shape> create_shape(AreaId area, map::ShapeArgs args) override;
  Pending<void> update_shape(AreaId area, boost::uuids::uuid shape, map::ShapeUpdates updates) override;
  Pending<void> delete_shape(AreaId area, boost::uuids::uuid shape) override;

 private:
  ServicePtr service_;
};

}  // namespace korvel::cloud::maps
