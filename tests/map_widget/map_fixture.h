#pragma once

// A mapper whose snapshot the test writes directly: the recording back-end
// has no listing, so no sync engine replaces what the test publishes.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QImage>

#include "base/sync/io_thread.h"
#include "cloud/mapper/atlas_cache.h"
#include "cloud/mapper/mapper.h"
#include "cloud/mapper/mapper_inner.h"
#include "support/recording_map_backend.h"

namespace korvel::map_widget::test {

inline map::AreaId area_id(std::uint8_t n) {
  map::AreaId id;
  id.value.data[0] = n;
  return id;
}

inline boost::uuids::uuid uuid_of(std::uint8_t a) {
  boost::uuids::uuid id{};
  id.data[0] = a;
  id.data[15] = 0x5a;
  return id;
}

inline map::RoomWithDetails room_at(map::RoomNumber number, float x, float y, std::int32_t level = 0,
                                    std::string color = "#3070c0") {
  map::RoomWithDetails r;
  r.room_number = number;
  r.title = "Room " + std::to_string(number);
  r.x = x;
  r.y = y;
  r.level = level;
  r.color = std::move(color);
  return r;
}

inline map::Exit exit_to(std::uint8_t id, map::ExitDirection from, std::optional<map::AreaId> area,
                         std::optional<map::RoomNumber> room, std::optional<map::ExitDirection> to,
                         map::ExitStyle style = map::ExitStyle::Normal) {
  map::Exit e;
  e.id = uuid_of(id);
  e.from_direction = from;
  e.to_area_id = area;
  e.to_room_number = room;
  e.to_direction = to;
  e.style = style;
  return e;
}

inline map::AreaWithDetails area_of(std::uint8_t n, std::vector<map::RoomWithDetails> rooms, std::string name = {}) {
  map::AreaWithDetails doc;
  doc.area.id = area_id(n);
  doc.area.name = name.empty() ? "Area " + std::to_string(n) : std::move(name);
  doc.area.rev = 1;
  doc.rooms = std::move(rooms);
  return doc;
}

class MapFixture {
 public:
  MapFixture() : mapper_(mapper::Mapper::create(backend_, std::filesystem::temp_directory_path() / "korvel-map-widget-test", io_.executor())) {}
  ~MapFixture() { backend_->release_all(); }

  const mapper::Mapper& mapper() const { return mapper_; }

  // Replaces the snapshot with these areas.
  void publish(std::vector<map::AreaWithDetails> docs) {
    mapper::AreaMap areas;
    for (auto& doc : docs) {
      const map::AreaId id = doc.area.id;
      areas.emplace(id, mapper::share(mapper::AreaCache::new_with_area(std::move(doc))));
    }
    auto next = mapper::share(mapper::AtlasCache::new_with_exclusions(std::move(areas), {}));
    mapper_.inner()->atlas.update([&](const mapper::AtlasPtr&) { return next; });
  }

  // Replaces one area with an edited form of it, as the mapper's edits do:
  // whatever the edit left alone stays shared with the snapshot before.
  void publish_edit(const map::AreaId& id, const std::function<mapper::AreaCache(const mapper::AreaCache&)>& edit) {
    publish_area(edit(*atlas()->get_area(id)));
  }
  // Adds or replaces one area, sharing the others.
  void publish_area(mapper::AreaCache area) {
    const map::AreaId id = area.id();
    auto next = mapper::share(atlas()->insert_area(id, mapper::share(std::move(area))));
    mapper_.inner()->atlas.update([&](const mapper::AtlasPtr&) { return next; });
  }

  mapper::AtlasPtr atlas() const { return mapper_.get_current_atlas(); }

 private:
  std::shared_ptr<korvel::test::RecordingMapBackend> backend_ = std::make_shared<korvel::test::RecordingMapBackend>();
  sync::IoThread io_;
  mapper::Mapper mapper_;
};

// Mean colour of the pixels in a square of `half` pixels around (x, y).
inline QColor pixel_at(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

inline bool near(const QColor& a, const QColor& b, int tolerance = 12) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace korvel::map_widget::test
