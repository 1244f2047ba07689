#pragma once

// A map editor over a small area, and a driver that feeds it canvas input
// as the window would: every published message goes through update, and
// the events the window would receive are collected.

#include <vector>

#include "map_fixture.h"
#include "map_widget/map_editor.h"

namespace korvel::map_widget::test {

using namespace map_editor;

// Shows map x from -10 to 10 and y from -7.5 to 7.5 at the start pan.
inline constexpr Rect kEditorBounds{10, 20, 800, 600};

// Rooms 1 (0, 0), 2 (3, 0) and 4 (-3, 2) on level 0, room 3 (0, 3) on
// level 1; a label and a shape on level 0 and a label on level 1.
inline std::vector<map::AreaWithDetails> editor_scene() {
  auto doc = area_of(1, {room_at(1, 0, 0), room_at(2, 3, 0), room_at(3, 0, 3, 1), room_at(4, -3, 2)});
  map::Label sign;
  sign.id = uuid_of(60);
  sign.x = -4;
  sign.y = -3;
  sign.width = 3;
  sign.height = 1;
  sign.text = "Sign";
  sign.font_size = 16;
  map::Label upstairs = sign;
  upstairs.id = uuid_of(61);
  upstairs.level = 1;
  map::Shape pond;
  pond.id = uuid_of(62);
  pond.x = 1;
  pond.y = -4;
  pond.width = 2;
  pond.height = 2;
  pond.background_color = "#203060";
  doc.labels = {sign, upstairs};
  doc.shapes = {pond};
  return {doc};
}

inline MapEntity sign_label() { return MapEntity::of_label(uuid_of(60)); }
inline MapEntity upstairs_label() { return MapEntity::of_label(uuid_of(61)); }
inline MapEntity pond_shape() { return MapEntity::of_shape(uuid_of(62)); }

class EditorDriver {
 public:
  explicit EditorDriver(MapEditor& editor) : editor_(editor) {}

  // The window position over map point m, with the editor's pan and scale.
  Vec2 over(Vec2 m) const {
    return kEditorBounds.position() + kEditorBounds.size() * 0.5F + (m + editor_.pan) * editor_.scale;
  }

  Action<Message> send(CanvasEvent e, std::optional<Vec2> cursor) {
    Action<Message> a = editor_.handle(state, CanvasInput{e, kEditorBounds, cursor});
    if (a.message) {
      auto u = editor_.update(*a.message);
      if (u.event) events.push_back(*u.event);
    }
    return a;
  }
  void modifiers(Modifiers m) { (void)send(input::ModifiersChanged{m}, std::nullopt); }
  void press(Vec2 m, Button b = Button::Left) { (void)send(input::Pressed{b}, over(m)); }
  void move(Vec2 m) { (void)send(input::Moved{}, over(m)); }
  void move_pixels(Vec2 window) { (void)send(input::Moved{}, window); }
  void release(Vec2 m, Button b = Button::Left) { (void)send(input::Released{b}, over(m)); }
  void click(Vec2 m) {
    press(m);
    release(m);
  }
  void drag(Vec2 from, Vec2 to) {
    press(from);
    move(to);
    release(to);
  }

  // The mutation requests among the events, in order.
  std::vector<MutationRequest> mutations() const {
    std::vector<MutationRequest> out;
    for (const EditorEvent& e : events) {
      if (const auto* m = std::get_if<event::Mutation>(&e)) out.push_back(m->request);
    }
    return out;
  }

  EditorCanvasState state;
  std::vector<EditorEvent> events;

 private:
  MapEditor& editor_;
};

}  // namespace korvel::map_widget::test
