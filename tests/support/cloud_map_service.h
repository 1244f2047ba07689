#pragma once

// The cloud service's map routes on loopback, for tests of the cloud map
// back-end and of the tiers above it, on top of HttpRouteServer. It keeps
// areas in memory (saved() and restore() carry them over a restart), each with its revision (raised by every change of its
// content), the viewer's access (whose fingerprint the sync rows carry) and
// a content hash that follows the revision; one viewer, whose bearer token
// every route requires (401 "invalid token" otherwise).
//
// Routes kept: GET /me, GET /areas, GET /sync, POST /areas, GET, PUT and
// DELETE /areas/{id}, the room upsert PUT /areas/{id}/{n}, DELETE
// /areas/{id}/rooms/{n}, room tags (PUT, DELETE .../tags/{tag}), area and
// room properties (PUT, DELETE .../properties/{name}), exits (POST
// .../rooms/{n}/exits, PUT and DELETE /areas/{id}/exits/{exit}), labels
// and shapes (POST /areas/{id}/labels, PUT and DELETE .../labels/{label},
// the same for shapes), GET and POST /atlases. Any other route answers 404.
//
// Faults: fail() answers every request of a method whose path begins with
// a prefix with the reply given (any status, a stall, a malformed body);
// stop() closes the service, so requests meet a refused connection.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "cloud/map/area_document.h"
#include "cloud/map/atlas.h"
#include "support/http_route_server.h"

namespace korvel::test {

class CloudMapService {
 public:
  CloudMapService(std::string token, boost::uuids::uuid viewer);
  ~CloudMapService();

  std::string base_url() const { return base_url_; }
  const std::string& token() const { return token_; }
  // Every request so far (of the running service).
  std::vector<RecordedRequest> requests() const;
  // Requests of `method` whose path begins with `prefix`.
  std::size_t count(std::string_view method, std::string_view prefix) const;

  // An area of the viewer's own, at revision 1.
  map::AreaId add_area(std::string name);
  // A change made elsewhere: `change` edits the area, its revision goes up.
  void change_area(const map::AreaId& id, const std::function<void(map::AreaWithDetails&)>& change);
  // The viewer's access changes; the revision stays.
  void set_access(const map::AreaId& id, map::AreaAccess access);
  void remove_area(const map::AreaId& id);
  std::optional<map::AreaWithDetails> area(const map::AreaId& id) const;

  // The answer to a request whose bearer the caller has already accepted
  // (a service that mounts these routes among its own); faults still apply.
  HttpReply answer_checked(const RecordedRequest& request);

  // For a service of several accounts: the caller's rights on an area, none
  // when it is not theirs to see.
  using AccessOf = std::function<std::optional<map::AreaAccess>(const map::Area&)>;
  // As answer_checked, for `caller`: the lists, the sync rows and the area
  // reads hold only what `access` lets them see (secret parts left out
  // without include_secrets), writes want can_edit, and what the caller
  // creates is theirs. `access` runs under this service's lock.
  HttpReply answer_as(const RecordedRequest& request, const boost::uuids::uuid& caller, const AccessOf& access);
  // The area as a viewer with `access` receives it.
  std::optional<map::AreaWithDetails> view(const map::AreaId& id, const map::AreaAccess& access) const;

  std::vector<map::AreaWithDetails> areas() const;
  std::vector<map::Atlas> atlases() const;
  // Stored under a new identifier (the area's revision kept); the new one.
  map::AreaId insert_area(map::AreaWithDetails area);
  map::AtlasId insert_atlas(map::Atlas atlas);
  void change_atlas(const map::AtlasId& id, const std::function<void(map::Atlas&)>& change);

  // Everything it holds, with the counters its ids come from, so that a
  // service restored from it never hands out an id twice.
  struct Saved {
    std::vector<map::AreaWithDetails> areas;
    std::vector<map::Atlas> atlases;
    std::size_t made = 0;
    std::size_t atlases_made = 0;
  };
  [[nodiscard]] Saved saved() const;
  void restore(Saved saved);

  void fail(std::string method, std::string prefix, HttpReply reply);
  void clear_faults();
  void stop();

 private:
  struct Fault {
    std::string method;
    std::string prefix;
    HttpReply reply;
  };

  HttpReply answer(const RecordedRequest& request);
  // Under the lock.
  HttpReply routed(const RecordedRequest& request);
  HttpReply area_route(const RecordedRequest& request, const std::vector<std::string>& parts);
  HttpReply room_route(const RecordedRequest& request, map::AreaWithDetails& area,
                       const std::vector<std::string>& parts);
  HttpReply create_area(const RecordedRequest& request);
  // POST .../rooms/{n}/exits; the POST of a label or shape and the PUT and
  // DELETE of an exit, label or shape by its id.
  HttpReply create_exit(const RecordedRequest& request, map::AreaWithDetails& area, const std::string& room_text);
  HttpReply item_route(const RecordedRequest& request, map::AreaWithDetails& area,
                       const std::vector<std::string>& parts);
  boost::uuids::uuid new_item_id(std::uint8_t kind);
  HttpReply atlases_route(const RecordedRequest& request);
  // Under the lock.
  map::AreaWithDetails& new_area(std::string name, std::optional<map::AtlasId> atlas);
  void touch(map::AreaWithDetails& area);
  // The access of the one asking: the area's own, or the caller's.
  std::optional<map::AreaAccess> access_of(const map::AreaWithDetails& area) const;
  boost::uuids::uuid viewer() const;

  struct Caller {
    boost::uuids::uuid id;
    const AccessOf* access;
  };

  std::string token_;
  boost::uuids::uuid viewer_;
  std::unique_ptr<HttpRouteServer> server_;
  std::string base_url_;

  mutable std::mutex mutex_;
  std::vector<map::AreaWithDetails> areas_;  // in creation order
  std::vector<map::Atlas> atlases_;
  std::vector<Fault> faults_;
  std::size_t made_ = 0;  // area ids handed out
  std::size_t atlases_made_ = 0;
  std::optional<Caller> caller_;  // set while answer_as answers
};

}  // namespace korvel::test
