#pragma once

// The map editor's undoable edits. A command holds the edit and its undoing
// as lists of elementary map edits; creations of exits, labels and shapes
// answer later with the id the storage gave, which goes into the command's
// slots so that later edits of the same command (the deletion that undoes a
// creation, the redo of a delete) can name the entity.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "cloud/map/creation_args.h"
#include "cloud/map/map_ids.h"
#include "cloud/map/map_patches.h"
#include "cloud/map/room_key.h"

namespace korvel::ui::map_editor_window::commands {

using map::AreaId;
using map::RoomKey;
using map::RoomNumber;
using Uuid = boost::uuids::uuid;

enum class EntityKind : std::uint8_t { Exit, Label, Shape };

// An exit, label or shape: by the id known when the command was built, or
// by the command's slot that holds it once its creation answered.
struct EntityRef {
  struct Id {
    Uuid id;
    friend bool operator==(const Id&, const Id&) = default;
  };
  struct Slot {
    std::size_t index = 0;
    friend bool operator==(const Slot&, const Slot&) = default;
  };
  std::variant<Id, Slot> target;

  static EntityRef id(const Uuid& id) { return {Id{id}}; }
  static EntityRef slot(std::size_t index) { return {Slot{index}}; }
  friend bool operator==(const EntityRef&, const EntityRef&) = default;
};

// One slot: empty, or the id of one kind of entity.
struct CreatedId {
  EntityKind kind = EntityKind::Exit;
  Uuid id{};
  friend bool operator==(const CreatedId&, const CreatedId&) = default;
};
using Slot = std::optional<CreatedId>;

namespace mutation {

struct UpsertRooms {
  AreaId area;
  std::vector<std::pair<RoomNumber, map::RoomUpdates>> rooms;
  friend bool operator==(const UpsertRooms&, const UpsertRooms&) = default;
};
struct DeleteRoom {
  AreaId area;
  RoomNumber room = 0;
  friend bool operator==(const DeleteRoom&, const DeleteRoom&) = default;
};
struct SetRoomProperty {
  std::string name;
  std::string value;
  AreaId area;
  RoomNumber room = 0;
  friend bool operator==(const SetRoomProperty&, const SetRoomProperty&) = default;
};
struct DeleteRoomProperty {
  std::string name;
  AreaId area;
  RoomNumber room = 0;
  friend bool operator==(const DeleteRoomProperty&, const DeleteRoomProperty&) = default;
};
struct AddRoomTag {
  std::string tag;
  AreaId area;
  RoomNumber room = 0;
  friend bool operator==(const AddRoomTag&, const AddRoomTag&) = default;
};
struct RemoveRoomTag {
  std::string tag;
  AreaId area;
  RoomNumber room = 0;
  friend bool operator==(const RemoveRoomTag&, const RemoveRoomTag&) = default;
};
struct SetAreaProperty {
  std::string name;
  std::string value;
  AreaId area;
  friend bool operator==(const SetAreaProperty&, const SetAreaProperty&) = default;
};
struct DeleteAreaProperty {
  std::string name;
  AreaId area;
  friend bool operator==(const DeleteAreaProperty&, const DeleteAreaProperty&) = default;
};
struct CreateExit {
  map::ExitArgs args;
  // Applied to the new exit once it exists: what its creation record cannot
  // carry (its colour).
  std::optional<map::ExitUpdates> follow_up;
  std::size_t slot = 0;
  AreaId area;
  RoomNumber room = 0;
  friend bool operator==(const CreateExit&, const CreateExit&) = default;
};
struct UpdateExit {
  map::ExitUpdates updates;
  EntityRef exit;
  AreaId area;
  RoomNumber room = 0;
  friend bool operator==(const UpdateExit&, const UpdateExit&) = default;
};
struct DeleteExit {
  EntityRef exit;
  AreaId area;
  RoomNumber room = 0;
  friend bool operator==(const DeleteExit&, const DeleteExit&) = default;
};
struct CreateLabel {
  map::LabelArgs args;
  AreaId area;
  std::size_t slot = 0;
  friend bool operator==(const CreateLabel&, const CreateLabel&) = default;
};
struct UpdateLabel {
  map::LabelUpdates updates;
  EntityRef label;
  AreaId area;
  friend bool operator==(const UpdateLabel&, const UpdateLabel&) = default;
};
struct DeleteLabel {
  EntityRef label;
  AreaId area;
  friend bool operator==(const DeleteLabel&, const DeleteLabel&) = default;
};
struct CreateShape {
  map::ShapeArgs args;
  AreaId area;
  std::size_t slot = 0;
  friend bool operator==(const CreateShape&, const CreateShape&) = default;
};
struct UpdateShape {
  map::ShapeUpdates updates;
  EntityRef shape;
  AreaId area;
  friend bool operator==(const UpdateShape&, const UpdateShape&) = default;
};
struct DeleteShape {
  EntityRef shape;
  AreaId area;
  friend bool operator==(const DeleteShape&, const DeleteShape&) = default;
};

}  // namespace mutation

using Mutation =
    std::variant<mutation::UpsertRooms, mutation::DeleteRoom, mutation::SetRoomProperty, mutation::DeleteRoomProperty,
                 mutation::AddRoomTag, mutation::RemoveRoomTag, mutation::SetAreaProperty,
                 mutation::DeleteAreaProperty, mutation::CreateExit, mutation::UpdateExit, mutation::DeleteExit,
                 mutation::CreateLabel, mutation::UpdateLabel, mutation::DeleteLabel, mutation::CreateShape,
                 mutation::UpdateShape, mutation::DeleteShape>;

// The field codes of property edits; the inspector picks the others.
inline constexpr std::uint8_t kPropertyField = 23;

// What a field edit touched: a repeated edit of the same field merges into
// one undo entry.
struct MergeKey {
  struct Area {
    AreaId area;
    friend bool operator==(const Area&, const Area&) = default;
  };
  struct Room {
    RoomKey room;
    friend bool operator==(const Room&, const Room&) = default;
  };
  struct Exit {
    AreaId area;
    Uuid exit;
    friend bool operator==(const Exit&, const Exit&) = default;
  };
  struct Label {
    AreaId area;
    Uuid label;
    friend bool operator==(const Label&, const Label&) = default;
  };
  struct Shape {
    AreaId area;
    Uuid shape;
    friend bool operator==(const Shape&, const Shape&) = default;
  };
  std::variant<Area, Room, Exit, Label, Shape> target;
  std::uint8_t field = 0;
  std::optional<std::string> name;
  friend bool operator==(const MergeKey&, const MergeKey&) = default;
};

struct Command {
  std::vector<Mutation> forward;
  std::vector<Mutation> inverse;
  // The slots (not so named: Qt takes the word).
  std::vector<Slot> created_ids;
  std::optional<MergeKey> merge_key;
  std::uint64_t seq = 0;
  // Creation steps started and not yet answered: while any is, the command
  // can be neither undone, redone nor merged into.
  std::uint32_t pending = 0;
};

// Both lists; the slots sized to the highest slot any mutation names, all
// empty.
[[nodiscard]] Command make_command(std::vector<Mutation> forward, std::vector<Mutation> inverse);

// The answer of one creation step: the new id or the error's text.
namespace outcome {

using IdOrError = std::variant<Uuid, std::string>;

struct ExitCreated {
  IdOrError result;
  std::optional<map::ExitUpdates> follow_up;
  std::uint64_t seq = 0;
  std::size_t slot = 0;
  RoomKey room;
  friend bool operator==(const ExitCreated&, const ExitCreated&) = default;
};
struct LabelCreated {
  IdOrError result;
  std::uint64_t seq = 0;
  std::size_t slot = 0;
  friend bool operator==(const LabelCreated&, const LabelCreated&) = default;
};
struct ShapeCreated {
  IdOrError result;
  std::uint64_t seq = 0;
  std::size_t slot = 0;
  friend bool operator==(const ShapeCreated&, const ShapeCreated&) = default;
};

}  // namespace outcome

using Outcome = std::variant<outcome::ExitCreated, outcome::LabelCreated, outcome::ShapeCreated>;

// One creation a list started, run by the window off the interface thread;
// it answers with exactly one Outcome.
struct CreationStep {
  std::uint64_t seq = 0;
  std::variant<mutation::CreateExit, mutation::CreateLabel, mutation::CreateShape> creation;
};

}  // namespace korvel::ui::map_editor_window::commands
