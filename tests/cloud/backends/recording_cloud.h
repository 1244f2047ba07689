/*
 * Gives the recording storage an on-off credential, a viewer that can be set, and atlas calls
 * answered with made-up values. No atlas is stored, so a created or renamed one does not appear in
 * the next listing. The flag and the counters are atomic and the viewer sits behind a mutex, so a
 * test may change or read them while calls run on another thread.
 */
#pragma once

// The recording storage as the cloud tier stands in these tests: with a
// credential that comes and goes, a viewer, and atlases it only counts.

#include <atomic>
#include <mutex>
#include <optional>

#include "support/recording_map_backend.h"

namespace korvel::backends {

class RecordingCloud : public test::RecordingMapBackend {
 public:
  bool has_credential() const override { return credential.load(); }
  Pending<std::optional<boost::uuids::uuid>> viewer_identity() override {
    ++viewer_calls;
    // Nothing is awaited under the lock, so it is released on the thread that took it.
    std::lock_guard lock(viewer_mutex);
    co_return viewer;
  }
  Pending<std::vector<map::AtlasListItem>> list_atlases() override {
    ++atlas_calls;
    map::AtlasListItem atlas;
    atlas.id = map::AtlasId{{{0xc1}}};
    atlas.name = "Cloud atlas";
    co_return std::vector<map::AtlasListItem>{atlas};
  }
  Pending<map::Atlas> create_atlas(std::string name) override {
    ++atlas_calls;
    co_return map::Atlas{map::AtlasId{{{0xc2}}}, std::nullopt, std::move(name), {}};
  }
  Pending<map::Atlas> rename_atlas(AtlasId id, std::string name) override {
    ++atlas_calls;
    co_return map::Atlas{id, std::nullopt, std::move(name), {}};
  }
  Pending<void> delete_atlas(AtlasId) override {
    ++atlas_calls;
    co_return CloudStatus{};
  }
  void set_viewer(std::optional<boost::uuids::uuid> id) {
    std::lock_guard lock(viewer_mutex);
    viewer = id;
  }

  std::atomic<bool> credential{true};
  std::atomic<int> viewer_calls{0};
  std::atomic<int> atlas_calls{0};

 private:
  std::mutex viewer_mutex;
  std::optional<boost::uuids::uuid> viewer;
};

}  // namespace korvel::backends
