/*
 * Drives a map editor window's model in tests without showing a window. open() builds a fresh
 * model over the mapper, and send() runs a message through update() and feeds back whatever its
 * task answers. shared() and named() put a one-room map into the backend and load it.
 */
#include "ui/windows/map_editor_window/window_fixture.h"

#include <utility>
#include <vector>

#include "support/run_awaits.h"

namespace korvel::ui::map_editor_window {

WindowFixture::WindowFixture() = default;
WindowFixture::~WindowFixture() = default;

void WindowFixture::SetUp() {
  MapEditorFixture::SetUp();
  open("Aardwolf");
}

void WindowFixture::open(std::optional<std::string> server) {
  // Destroys the former model, so callbacks or state a test set on it must be set again.
  model.emplace(*mapper, kWindow, std::move(server), config::MapScopes{}, nullptr, nullptr);
  model->server_names = [] { return std::vector<std::string>{"Aardwolf", "Dune"}; };
}

std::optional<Event> WindowFixture::send(Message message) {
  std::optional<Event> last;
  std::vector<Message> queue{std::move(message)};
  // Answers queue behind messages already waiting, and the loop ends only when no task yields
  // another.
  while (!queue.empty()) {
    Message next = std::move(queue.front());
    queue.erase(queue.begin());
    Update out = update(*model, std::move(next));
    if (out.event) last = std::move(out.event);
    for (Message& m : test::run_awaits(std::move(out.task), io->executor())) queue.push_back(std::move(m));
    EXPECT_TRUE(drained());
  }
  return last;
}

void WindowFixture::shared(std::uint8_t n, const std::string& name, map::AreaAccess access, const char* owner) {
  auto doc = mapper::area_doc(n, {mapper::room(1, "Theirs")});
  doc.area.name = name;
  doc.area.access = access;
  if (owner != nullptr) {
    doc.area.owner_nickname = owner;
    // Map 3 gets user 103; without an owner, area_doc's values stay.
    doc.area.user_id = mapper::uuid_of(100 + n);
  }
  backend->put_area(doc);
  load();
}

void WindowFixture::named(std::uint8_t n, const std::string& name, std::optional<map::AtlasId> atlas) {
  auto doc = mapper::area_doc(n, {mapper::room(1, "Room")});
  doc.area.name = name;
  doc.area.atlas_id = atlas;
  backend->put_area(doc);
  load();
}

}  // namespace korvel::ui::map_editor_window
