// Secret marks from the inspector: the request filtered to what changes,
// applied at once, sent through the window's route, undone on refusal.

#include "ui/window_kit/awaited.h"
#include "ui/windows/map_editor_window/inspector/handlers.h"
#include "ui/windows/map_editor_window/inspector/secret_marks_route.h"

#include <memory>

#include "cloud/mapper/atlas_cache.h"
#include "ui/windows/map_editor_window/access.h"

namespace korvel::ui::map_editor_window {

namespace {

namespace im = inspector::msg;
using map_widget::MapEntity;

// Returns the atlas as it stands at the time of the call, so code that has just changed the mapper
// must ask again to see the change.
mapper::AtlasPtr atlas_of(const Model& m) { return m.mapper.get_current_atlas(); }

inspector::SecretMarksRequest marking(bool secret) {
  inspector::SecretMarksRequest r;
  r.secret = secret;
  return r;
}

}  // namespace

namespace inspector_parts {

// One item of the selection, marked from its editor.
Update handle(Model& m, im::RoomSecretToggled& t) {
  const auto room = single_room(m);
  if (!room) return Update::none();
  m.inspector.secret = t.flag;
  inspector::SecretMarksRequest r = marking(t.flag);
  r.rooms = {room->room_number};
  return send_secret_marks(m, room->area_id, std::move(r), false);
}

// The row in the message is an index into the exit rows shown when the user clicked; a refill may
// have shortened the list since, so an index past the end is dropped.
Update handle(Model& m, im::ExitSecretToggled& t) {
  const auto room = single_room(m);
  if (!room || t.row >= m.inspector.exits.size()) return Update::none();
  inspector::ExitRow& exit = m.inspector.exits[t.row];
  exit.secret = t.flag;
  inspector::SecretMarksRequest r = marking(t.flag);
  // The exit's id is copied into the request before the send, because the send refreshes the
  // inspector and the reference to the row must not be used after that.
  r.exits = {exit.id};
  return send_secret_marks(m, room->area_id, std::move(r), false);
}

// The selected label comes as a pair of area and label id, so the request goes to the label's own
// area.
Update handle(Model& m, im::LabelSecretToggled& t) {
  const auto label = selected_label_id(m);
  if (!label) return Update::none();
  m.inspector.secret = t.flag;
  inspector::SecretMarksRequest r = marking(t.flag);
  r.labels = {label->second};
  return send_secret_marks(m, label->first, std::move(r), false);
}

Update handle(Model& m, im::ShapeSecretToggled& t) {
  const auto shape = selected_shape_id(m);
  if (!shape) return Update::none();
  m.inspector.secret = t.flag;
  inspector::SecretMarksRequest r = marking(t.flag);
  r.shapes = {shape->second};
  return send_secret_marks(m, shape->first, std::move(r), false);
}

// A room property has no id of its own: the request names it by room number and property name
// together, while an area property needs only its name.
Update handle(Model& m, im::RoomPropertySecretToggled& t) {
  const auto room = single_room(m);
  if (!room || t.row >= m.inspector.properties.size()) return Update::none();
  inspector::PropertyRow& property = m.inspector.properties[t.row];
  property.secret = t.flag;
  inspector::SecretMarksRequest r = marking(t.flag);
  r.room_properties = {{room->room_number, property.name}};
  return send_secret_marks(m, room->area_id, std::move(r), false);
}

Update handle(Model& m, im::AreaPropertySecretToggled& t) {
  if (!m.editor.area || t.row >= m.inspector.area_properties.size()) return Update::none();
  inspector::PropertyRow& property = m.inspector.area_properties[t.row];
  property.secret = t.flag;
  inspector::SecretMarksRequest r = marking(t.flag);
  r.area_properties = {property.name};
  return send_secret_marks(m, *m.editor.area, std::move(r), false);
}

// On success the local change already stands and only the sync is woken. On refusal the same
// request is applied with the opposite flag. That is a true undo only because the request was
// filtered to items that change: marking rooms 3, 4 and 5 when 4 is already secret sends 3 and 5,
// so a refusal clears 3 and 5 and leaves 4 secret.
Update handle(Model& m, im::SecretMarksSent& sent) {
  // An answer that comes after the user moved to another map is not shown
  // under that map's items.
  const bool shown = m.editor.area == sent.area;
  if (sent.result) {
    m.mapper.wake_sync();
    if (sent.notice && shown) m.inspector.secret_notice = inspector::format_marks_notice(*sent.result, sent.request.secret);
    return Update::none();
  }
  // The undo comes before the check on the shown area, since the mapper's copy must be put back
  // even when the user has moved to another map.
  inspector::apply_marks_locally(m.mapper, sent.area, sent.request, !sent.request.secret);
  refresh_seen_rev(m);
  resync_inspector(m);
  if (!shown) return Update::none();
  // Written after the refill, because a refill for another item drops the secrecy texts.
  m.inspector.secret_error = sent.result.error().is<cloud::api::CloudError::NotFoundOrNoAccess>()
                                 ? std::string("You can't change secrets here.")
                                 : sent.result.error().display();
  return Update::none();
}

// Every item of a multiple selection at once, with the notice of what
// changed.
Update handle(Model& m, im::MarkSelectionSecret& t) {
  // Entities are sorted into the request's lists by kind, and one request carries them all. Exits
  // and properties are not selection entities, so this path never marks them.
  if (!m.editor.area) return Update::none();
  inspector::SecretMarksRequest r = marking(t.flag);
  for (const MapEntity& e : m.editor.selection.entities()) {
    switch (e.kind) {
      case MapEntity::Kind::Room: r.rooms.push_back(e.room); break;
      case MapEntity::Kind::Label: r.labels.push_back(e.id); break;
      case MapEntity::Kind::Shape: r.shapes.push_back(e.id); break;
    }
  }
  if (inspector::marks_nothing(r)) return Update::none();
  return send_secret_marks(m, *m.editor.area, std::move(r), true);
}


}  // namespace inspector_parts

// The area is dereferenced in the second check, so the first one has to refuse a window with no
// area; keep them in this order.
bool secret_marks_offered(const Model& m) {
  const mapper::AtlasPtr atlas = atlas_of(m);
  if (!secrets_cleared(*atlas, m.editor.area)) return false;
  return held_by_service(m.mapper, *m.editor.area);
}

// The order matters here: old texts are cleared, the request is filtered against the cached area,
// applied locally, shown in the inspector and only then sent. Filtering after the local change
// would find nothing left to change, and nothing would be sent.
Update send_secret_marks(Model& m, const map::AreaId& area, inspector::SecretMarksRequest request, bool notice) {
  if (!secret_marks_offered(m) || !m.secret_marks) return Update::none();
  m.inspector.secret_error.reset();
  m.inspector.secret_notice.reset();
  const mapper::AtlasPtr atlas = atlas_of(m);
  const mapper::AreaPtr cached = atlas->get_area(area);
  request = inspector::only_changing(cached.get(), std::move(request));
  if (inspector::marks_nothing(request)) {
    // Only a multiple selection reports this; a single toggle that changes nothing ends silently.
    if (notice) m.inspector.secret_notice = "Nothing changed";
    return Update::none();
  }
  inspector::apply_marks_locally(m.mapper, area, request, request.secret);
  refresh_seen_rev(m);
  resync_inspector(m);
  // The request is needed twice: one copy is moved into the send task, and this one returns with
  // the answer so that a refusal can be undone.
  auto sent = std::make_shared<const inspector::SecretMarksRequest>(request);
  // The task holds its own copies of the route, area and request and reads nothing from the model,
  // which may have changed by the time it runs.
  return Update::with_task(window_kit::awaited<Message>(
      m.window_id, [route = m.secret_marks, area, request = std::move(request)] { return route->send(area, request); },
      [sent, area, notice](cloud::api::CloudResult<inspector::SecretMarksCounts> result) {
        return Message{message::Inspector{im::SecretMarksSent{*sent, std::move(result), area, notice}}};
      }));
}


}  // namespace korvel::ui::map_editor_window
