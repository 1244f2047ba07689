#pragma once

// The editable map canvas of a map editor window: one area on one level,
// the editor's selection of rooms, labels and shapes, and the input that
// pans, zooms, selects, moves, resizes, draws exits and places new
// elements. It never changes the map: every edit leaves as a mutation
// request in the result of update, for the window to apply or refuse.

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_set>
#include <variant>

#include <boost/uuid/uuid.hpp>
#include <boost/functional/hash.hpp>

#include "cloud/mapper/mapper.h"
#include "map_widget/canvas_event.h"
#include "map_widget/geometry.h"
#include "map_widget/map_view_message.h"
#include "ui/window_kit/update.h"
#include "theme/color.h"

namespace korvel::map_widget {

// Only the draw pass paints: the window's model and its tests hold an editor
// without the painter's Qt headers (frame.h, layer_cache.h).
class Frame;
class LayerCache;

struct MapEntity {
  enum class Kind : std::uint8_t { Room, Label, Shape };
  Kind kind = Kind::Room;
  map::RoomNumber room = 0;
  // The label's or shape's id.
  boost::uuids::uuid id{};

  static MapEntity of_room(map::RoomNumber n) { return {Kind::Room, n, {}}; }
  static MapEntity of_label(const boost::uuids::uuid& id) { return {Kind::Label, 0, id}; }
  static MapEntity of_shape(const boost::uuids::uuid& id) { return {Kind::Shape, 0, id}; }
  friend bool operator==(const MapEntity&, const MapEntity&) = default;
};

struct MapEntityHash {
  std::size_t operator()(const MapEntity& e) const {
    std::size_t h = static_cast<std::size_t>(e.kind);
    boost::hash_combine(h, e.room);
    boost::hash_combine(h, boost::hash_value(e.id));
    return h;
  }
};

class Selection {
 public:
  bool contains(const MapEntity& e) const { return set_.contains(e); }
  void insert(const MapEntity& e) {
    if (set_.insert(e).second) ++generation_;
  }
  void erase(const MapEntity& e) {
    if (set_.erase(e) > 0) ++generation_;
  }
  void clear() {
    if (set_.empty()) return;
    set_.clear();
    ++generation_;
  }
  bool empty() const { return set_.empty(); }
  std::size_t size() const { return set_.size(); }
  // The entity when exactly one is selected.
  std::optional<MapEntity> single() const;
  const std::unordered_set<MapEntity, MapEntityHash>& entities() const { return set_; }
  // Grows with every change, so a reader learns of one without a copy.
  std::uint64_t generation() const { return generation_; }

 private:
  std::unordered_set<MapEntity, MapEntityHash> set_;
  std::uint64_t generation_ = 0;
};

enum class EditorTool { Select, AddRoom, AddLabel, AddShape };
enum class RectKind { Label, Shape };

struct ExitTarget {
  // A room of the open area, or a point where a new room is to be made.
  std::variant<map::RoomNumber, Vec2> target;
  friend bool operator==(const ExitTarget&, const ExitTarget&) = default;
};

namespace map_editor {

namespace message {
struct Resize {
  MapEntity entity;
  Rect rect;
};
struct PanTo {
  Vec2 pan;
};
struct Zoomed {
  float scale = 40.0F;
  std::optional<Vec2> pan;
};
struct Select {
  MapEntity entity;
  bool additive = false;
};
struct SelectRect {
  Rect rect;
  bool additive = false;
};
struct Hovered {
  std::optional<RoomRef> room;
};
struct MoveSelection {
  Vec2 by;
};
struct AddRoom {
  Vec2 at;
  bool keep_tool = false;
};
struct CreateExit {
  map::RoomNumber from_room = 0;
  map::ExitDirection from_direction = map::ExitDirection::North;
  map::ExitDirection to_direction = map::ExitDirection::South;
  ExitTarget target;
  bool one_way = false;
  friend bool operator==(const CreateExit&, const CreateExit&) = default;
};
struct CreateRect {
  Rect rect;
  RectKind kind = RectKind::Label;
  bool keep_tool = false;
};
}  // namespace message

using Message = std::variant<message::Resize, message::PanTo, message::Zoomed, message::Select, message::SelectRect,
                             message::Hovered, message::MoveSelection, message::AddRoom, message::CreateExit,
                             message::CreateRect>;

namespace mutation {
struct Resize {
  MapEntity entity;
  Rect rect;
  friend bool operator==(const Resize&, const Resize&) = default;
};
struct MoveSelection {
  Vec2 by;
  friend bool operator==(const MoveSelection&, const MoveSelection&) = default;
};
struct AddRoom {
  Vec2 at;
  friend bool operator==(const AddRoom&, const AddRoom&) = default;
};
using CreateExit = message::CreateExit;
struct CreateLabel {
  Rect rect;
  friend bool operator==(const CreateLabel&, const CreateLabel&) = default;
};
struct CreateShape {
  Rect rect;
  friend bool operator==(const CreateShape&, const CreateShape&) = default;
};
}  // namespace mutation

using MutationRequest = std::variant<mutation::Resize, mutation::MoveSelection, mutation::AddRoom,
                                     mutation::CreateExit, mutation::CreateLabel, mutation::CreateShape>;

namespace event {
struct Mutation {
  MutationRequest request;
  friend bool operator==(const Mutation&, const Mutation&) = default;
};
struct SelectionChanged {
  friend bool operator==(const SelectionChanged&, const SelectionChanged&) = default;
};
struct HoveredChanged {
  std::optional<RoomRef> hovered;
  friend bool operator==(const HoveredChanged&, const HoveredChanged&) = default;
};
}  // namespace event

using EditorEvent = std::variant<event::Mutation, event::SelectionChanged, event::HoveredChanged>;

namespace gesture {
struct Idle {};
struct Panning {
  Vec2 start_pan;
  Vec2 start_cursor;
};
struct Pressed {
  MapEntity entity;
  bool was_selected = false;
  bool shift = false;
  Vec2 cursor;
  Vec2 point;
};
struct Moving {
  Vec2 start;
  Vec2 current;
};
struct RubberBand {
  bool additive = false;
  Vec2 start;
  Vec2 current;
};
struct DrawingExit {
  map::RoomNumber room = 0;
  Vec2 centre;
  Vec2 current;
};
struct DrawingRect {
  RectKind kind = RectKind::Label;
  Vec2 start;
  Vec2 current;
};
struct Resizing {
  MapEntity entity;
  int handle = 0;
  Rect rect;
  Vec2 current;
};
}  // namespace gesture

using Gesture = std::variant<gesture::Idle, gesture::Panning, gesture::Pressed, gesture::Moving, gesture::RubberBand,
                             gesture::DrawingExit, gesture::DrawingRect, gesture::Resizing>;

struct EditorCanvasState {
  Gesture gesture = gesture::Idle{};
  Modifiers modifiers;
};

enum class CursorShape {
  Default, Pointer, Grabbing, Move, Crosshair, ResizeDiagonalDown, ResizeVertical, ResizeDiagonalUp, ResizeHorizontal
};

struct HandleHit {
  MapEntity entity;
  int handle = 0;
  Rect rect;
};

struct RoomHitAt {
  map::RoomNumber room = 0;
  Vec2 position;
};

// Rounds both coordinates to whole numbers, halves away from zero.
Vec2 snap(Vec2 p);
// The eight handles, clockwise from the top-left corner.
Vec2 handle_point(const Rect& r, int handle);
// The rectangle handle `handle` makes of `r` when dragged to `q`.
Rect resized(const Rect& r, int handle, Vec2 q);
// The source and target directions of an exit dragged at `degrees`.
std::pair<map::ExitDirection, map::ExitDirection> exit_directions(double degrees);

// What a draw pass reads of its editor: the snapshot, the open map and its
// level, the view, the selection, the player's room and the tool. The
// canvas's own gesture, cursor and size are not in it.
struct Shown {
  mapper::AtlasPtr atlas;
  std::optional<map::AreaId> area;
  std::int32_t level = 0;
  float scale = 0.0F;
  Vec2 pan;
  std::uint64_t selection = 0;
  std::optional<RoomRef> player;
  EditorTool tool = EditorTool::Select;
  friend bool operator==(const Shown&, const Shown&) = default;
};

// Whether an editor that shows `now` draws what it drew showing `before`:
// another snapshot is judged by what of it the picture reads, so an edit
// of a room's title or description draws alike, where a room moved, a
// colour or an exit changed does not.
[[nodiscard]] bool draws_alike(const Shown& before, const Shown& now);

class MapEditor {
 public:
  explicit MapEditor(mapper::Mapper mapper) : mapper(std::move(mapper)) {}

  void set_area(std::optional<map::AreaId> id);
  void set_level(std::int32_t next);
  void select(const MapEntity& e);
  void clear_selection() { selection.clear(); }
  void add_to_selection(const MapEntity& e) { selection.insert(e); }
  ui::window_kit::Update<Message, EditorEvent> update(Message message);

  [[nodiscard]] std::optional<std::pair<MapEntity, Rect>> selected_rect() const;
  [[nodiscard]] std::optional<HandleHit> handle_at(Vec2 p) const;
  [[nodiscard]] std::optional<RoomHitAt> room_at_with_center(Vec2 p) const;
  [[nodiscard]] std::optional<MapEntity> entity_at(Vec2 p) const;
  [[nodiscard]] Action<Message> zoom(std::optional<Vec2> cursor, Rect bounds, float delta) const;
  // Where a zoom step by `delta` at `cursor` takes a view at `from_scale`
  // and `from_pan`; none at the limit it moves towards.
  [[nodiscard]] static std::optional<message::Zoomed> zoom_step(float from_scale, Vec2 from_pan,
                                                                std::optional<Vec2> cursor, Rect bounds, float delta);
  // The notches `input` zooms by (a wheel's lines, or a touchpad's pixels
  // with Ctrl), or none when it does not zoom. One notch scales by 1.1.
  [[nodiscard]] static std::optional<float> zoom_notches(const EditorCanvasState& state, const CanvasInput& input);

  // The canvas program: its event handler, cursor query and draw pass.
  [[nodiscard]] Action<Message> handle(EditorCanvasState& state, const CanvasInput& input) const;
  [[nodiscard]] CursorShape cursor(const EditorCanvasState& state, Rect bounds, std::optional<Vec2> cursor) const;
  // `highlight` is the theme's colour for selections, previews and handles.
  // With `layers`, what stays while the view pans is shown from the tiles
  // it keeps, when the frame's painter allows; with `outlines_in_tiles`
  // too, the selection's outlines are drawn into those tiles, so that a
  // large selection costs a frame no more than the map under it.
  void draw(Frame& frame, const EditorCanvasState& state, Rect bounds, std::optional<Vec2> cursor,
            const theme::Color& highlight, LayerCache* layers = nullptr, bool outlines_in_tiles = true);

  [[nodiscard]] Shown shown() const {
    return {mapper.get_current_atlas(), area, level, scale, pan, selection.generation(), player, tool};
  }

  // The map point under a cursor in window coordinates.
  [[nodiscard]] Vec2 map_point(Vec2 cursor, Rect bounds) const;

  std::optional<RoomRef> player;
  std::optional<RoomRef> hovered;
  mapper::Mapper mapper;
  Selection selection;
  Vec2 pan;
  std::int32_t level = 0;
  float scale = 40.0F;
  std::optional<Vec2> viewport;
  std::optional<map::AreaId> area;
  EditorTool tool = EditorTool::Select;

 private:
  [[nodiscard]] mapper::AreaPtr open_area(const mapper::AtlasPtr& atlas) const;
  void select_rect(const Rect& r, bool additive);
  [[nodiscard]] Action<Message> released(EditorCanvasState& state, const CanvasInput& in) const;
  [[nodiscard]] Action<Message> pressed(EditorCanvasState& state, Button button, Vec2 point, Vec2 relative) const;
  [[nodiscard]] Action<Message> moved(EditorCanvasState& state, Vec2 point, Vec2 relative) const;
};

}  // namespace map_editor
}  // namespace korvel::map_widget
