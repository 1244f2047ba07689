#pragma once

#include <filesystem>
#include <utility>
#include <vector>

#include "cloud/backends/local_backend.h"
#include "cloud/map/map_json.h"
#include "support/temp_home.h"

namespace korvel::test {

// A home for a test whose death-test child maps into a local folder until
// it is killed, noting each answered room in a file beside the folder.
class KilledChildHome : public TempHome {
 protected:
  std::filesystem::path root() const { return home() / "mud" / "local"; }
  std::filesystem::path notes() const { return home() / "answered"; }

  // The folder afresh, holding only the area "Walk" of these rooms, and no
  // notes from an earlier child.
  void start_area(const map::AreaId& id, std::vector<map::RoomWithDetails> rooms) const {
    std::filesystem::remove_all(root());
    std::filesystem::remove(notes());
    map::AreaWithDetails d;
    d.area.id = id;
    d.area.name = "Walk";
    d.area.rev = 1;
    d.rooms = std::move(rooms);
    write_text_file(backends::LocalBackend::area_path(root(), id), *map::write_json(d, map::JsonLayout::Pretty));
  }
};

}  // namespace korvel::test
