#pragma once

// A map editor window's state over the editor fixture's mapper, and its
// update run as the application runs it: each message, then every message
// its work answers with.

#include <optional>
#include <vector>

#include "support/run_awaits.h"
#include "ui/windows/map_editor_window/model.h"
#include "ui/windows/map_editor_window/editor_fixture.h"

namespace korvel::ui::map_editor_window {

class WindowFixture : public commands::MapEditorFixture {
 protected:
  static constexpr WindowId kWindow = 7;

  void SetUp() override {
    MapEditorFixture::SetUp();
    open("Aardwolf");
  }
  void open(std::optional<std::string> server) {
    model.emplace(*mapper, kWindow, std::move(server), config::MapScopes{}, nullptr, nullptr);
    model->server_names = [] { return std::vector<std::string>{"Aardwolf", "Dune"}; };
  }

  // The last event any of the messages returned.
  std::optional<Event> send(Message message) {
    std::optional<Event> last;
    std::vector<Message> queue{std::move(message)};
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

  // A map of someone else's, with the given rights.
  void shared(std::uint8_t n, const std::string& name, map::AreaAccess access, const char* owner = nullptr) {
    auto doc = mapper::area_doc(n, {mapper::room(1, "Theirs")});
    doc.area.name = name;
    doc.area.access = access;
    if (owner != nullptr) {
      doc.area.owner_nickname = owner;
      doc.area.user_id = mapper::uuid_of(100 + n);
    }
    backend->put_area(doc);
    load();
  }
  void named(std::uint8_t n, const std::string& name, std::optional<map::AtlasId> atlas = std::nullopt) {
    auto doc = mapper::area_doc(n, {mapper::room(1, "Room")});
    doc.area.name = name;
    doc.area.atlas_id = atlas;
    backend->put_area(doc);
    load();
  }

  std::optional<Model> model;
};

}  // namespace korvel::ui::map_editor_window
