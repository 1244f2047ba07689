/*
 * Gives inspector tests a real model and mapper to drive with messages, replacing just the route
 * that sends secret marks. SetUp stores a service area, loads it and then builds the model; show
 * picks an area and selection and refills the inspector; send runs a message and its follow-ups to
 * the end. Tests can therefore check the model, the map and the recorded requests as soon as send
 * returns.
 */
#pragma once

// A map editor window's model over the editor fixture's mapper, with a
// stand-in for the service's secret-marks route, and the messages sent as
// the application's loop sends them (every task run, its answers applied).

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_awaits.h"
#include "ui/windows/map_editor_window/inspector/secret_marks_route.h"
#include "ui/windows/map_editor_window/model.h"
#include "ui/windows/map_editor_window/editor_fixture.h"

namespace korvel::ui::map_editor_window::inspector {

using map_widget::MapEntity;

class FakeMarksRoute : public SecretMarksRoute {
 public:
  boost::asio::awaitable<cloud::api::CloudResult<SecretMarksCounts>> send(map::AreaId area,
                                                                          SecretMarksRequest request) const override {
    // Recorded before the answer is given, so a refused request is listed too; the list is mutable
    // because send is const.
    sent.emplace_back(area, std::move(request));
    co_return answer;
  }
  mutable std::vector<std::pair<map::AreaId, SecretMarksRequest>> sent;
  // Succeeds by default; a test assigns an error here before sending to play a refusal.
  cloud::api::CloudResult<SecretMarksCounts> answer = SecretMarksCounts{};
};

class InspectorModel : public commands::MapEditorFixture {
 protected:
  void SetUp() override {
    // The base comes first because the backend and mapper used below belong to it. The area is
    // stored before load, which brings it into the mapper.
    MapEditorFixture::SetUp();
    // Area 3 lives in the service: the user's own, with a secret room.
    auto doc = mapper::area_doc(3, {mapper::room(1, "Vault"), mapper::room(2, "Hall")});
    doc.area.access = map::AreaAccess{.is_owner = true, .can_edit = true};
    doc.rooms[0].is_secret = true;
    doc.properties = {{"keeper", "Ann", false}};
    backend->put_area(doc);
    load();
    model.emplace(*mapper, 7, std::nullopt, config::MapScopes{}, nullptr, nullptr);
    model->secret_marks = route;
  }

  // The selection is set directly on the editor, without a message, so the inspector has to be
  // refilled by hand afterwards.
  void show(const AreaId& area, std::vector<MapEntity> selected = {}) {
    send(message::SelectArea{area});
    model->editor.clear_selection();
    for (const MapEntity& e : selected) model->editor.add_to_selection(e);
    resync_inspector(*model);
  }

  // Answers join the back of the queue and are handled in order, each through update, until none
  // are left.
  void send(map_editor_window::Message message) {
    std::vector<map_editor_window::Message> queue{std::move(message)};
    while (!queue.empty()) {
      map_editor_window::Message next = std::move(queue.front());
      queue.erase(queue.begin());
      Update out = update(*model, std::move(next));
      for (map_editor_window::Message& m : test::run_awaits(std::move(out.task), io->executor())) queue.push_back(std::move(m));
      EXPECT_TRUE(drained());
    }
  }
  void send(inspector::Message m) { send(map_editor_window::Message{message::Inspector{std::move(m)}}); }

  mapper::RoomPtr room_of(const AreaId& a, map::RoomNumber n) { return area(a)->get_room(n); }
  const mapper::ExitCache& exit_of(map::RoomNumber n, const Uuid& id) {
    // The returned reference points into this atlas, so it is held in a member; another call
    // replaces it and may leave an earlier reference dangling.
    held_ = mapper->get_current_atlas();
    for (const auto& e : held_->get_area(kArea)->get_room(n)->exits) {
      if (e.id == id) return e;
    }
    throw std::runtime_error("no such exit");
  }
  std::size_t undo_entries() const { return model->commands.undo_list().size(); }

  const AreaId kCloud = mapper::area_id(3);
  // Shared with the model, so a test can change the answer and read the requests while the model
  // uses it.
  std::shared_ptr<FakeMarksRoute> route = std::make_shared<FakeMarksRoute>();
  std::optional<Model> model;
};

}  // namespace korvel::ui::map_editor_window::inspector
