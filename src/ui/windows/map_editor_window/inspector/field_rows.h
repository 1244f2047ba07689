#pragma once

// The inspector's edited fields as rows: a control's value goes into its
// buffer as shown, is read, and an accepted value is committed as the
// field's update. A value that does not read leaves the map alone, and
// the buffer keeps it so the field can show its note.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "ui/windows/map_editor_window/inspector/update_parts.h"

namespace korvel::ui::map_editor_window::inspector_parts {

// The undo step it merges into, where its value is kept as shown (a member
// of the inspector's state, of a label's or shape's buffers, or of an exit
// row), how that value reads, and the update it sets.
template <class Buffers, class Shown, class Updates, class Value>
struct Field {
  EditField field;
  Shown Buffers::*buffer;
  std::optional<Value> (*read)(const Shown&);
  std::optional<Value> Updates::*target;
};

// How a field's value reads.
namespace as {
inline std::optional<std::string> text(const std::string& t) { return t; }
inline std::optional<std::int32_t> int32(const std::string& t) { return inspector::parse_int32(t); }
inline std::optional<float> number(const std::string& t) { return inspector::parse_number(t); }
inline std::optional<std::int32_t> positive_int(const std::string& t) { return inspector::parse_positive_int(t); }
// A negative weight, stroke or radius is refused.
inline std::optional<float> non_negative(const std::string& t) { return inspector::parse_non_negative(t); }
// Label and shape width and height: no smaller than a tenth.
inline std::optional<float> size(const std::string& t) {
  const auto v = inspector::parse_number(t);
  if (!v) return std::nullopt;
  return *v < 0.1F ? 0.1F : *v;
}
inline std::optional<std::string> color(const std::string& t) {
  if (!inspector::is_color(t)) return std::nullopt;
  return t;
}
// The empty text is the colour's absence.
inline std::optional<std::string> color_or_empty(const std::string& t) {
  if (!inspector::is_color_or_empty(t)) return std::nullopt;
  return t;
}
// A choice from a list: always as picked.
template <class T>
std::optional<T> choice(const T& v) {
  return v;
}
// An optional choice the control has just set.
template <class T>
std::optional<T> present(const std::optional<T>& v) {
  return v;
}
}  // namespace as

template <class Buffers>
Buffers& buffers_of(inspector::State& s) {
  if constexpr (std::is_same_v<Buffers, inspector::LabelBuffers>) {
    return s.label;
  } else if constexpr (std::is_same_v<Buffers, inspector::ShapeBuffers>) {
    return s.shape;
  } else {
    static_assert(std::is_same_v<Buffers, inspector::State>);
    return s;
  }
}

// A field of the selected room, label or shape.
template <class Buffers, class Shown, class Updates, class Value>
Update edit(Model& m, const Field<Buffers, Shown, Updates, Value>& f, std::type_identity_t<Shown> value) {
  const Shown& shown = buffers_of<Buffers>(m.inspector).*f.buffer = std::move(value);
  std::optional<Value> v = f.read(shown);
  if (!v) return Update::none();
  Updates u;
  u.*f.target = std::move(*v);
  if constexpr (std::is_same_v<Updates, map::RoomUpdates>) {
    return commit_room_field(m, f.field, std::move(u));
  } else if constexpr (std::is_same_v<Updates, map::LabelUpdates>) {
    return commit_label_field(m, f.field, std::move(u));
  } else {
    static_assert(std::is_same_v<Updates, map::ShapeUpdates>);
    return commit_shape_field(m, f.field, std::move(u));
  }
}

// A field of the selected room's exit in that row.
template <class Shown, class Value>
Update edit(Model& m, const Field<inspector::ExitRow, Shown, map::ExitUpdates, Value>& f, std::size_t row,
            std::type_identity_t<Shown> value) {
  if (row >= m.inspector.exits.size()) return Update::none();
  const Shown& shown = m.inspector.exits[row].*f.buffer = std::move(value);
  std::optional<Value> v = f.read(shown);
  if (!v) return Update::none();
  return commit_exit_field(m, row, f.field, [&](map::ExitUpdates& u) { u.*f.target = std::move(*v); });
}

}  // namespace korvel::ui::map_editor_window::inspector_parts
