// Secret marks from the inspector: the request filtered to what changes,
// applied at once, sent through the window's route, undone on refusal.

#include "ui/window_kit/awaited.h"
#include "ui/windows/map_editor_window/inspector/secret_marks_route.h"
#include "ui/windows/map_editor_window/inspector/update_parts.h"

#include <memory>

#include "cloud/mapper/atlas_cache.h"
#include "ui/windows/map_editor_window/access.h"

namespace korvel::ui::map_editor_window {

namespace {

namespace im = inspector::msg;
using map_widget::MapEntity;

mapper::AtlasPtr atlas_of(const Model& m) { return m.mapper.get_current_atlas(); }

}  // namespace

namespace inspector_parts {

Update marks_result(Model& m, im::SecretMarksSent& sent) {
  // An answer that comes after the user moved to another map is not shown
  // under that map's items.
  const bool shown = m.editor.area == sent.area;
  if (sent.result) {
    m.mapper.wake_sync();
    if (sent.notice && shown) m.inspector.secret_notice = inspector::format_marks_notice(*sent.result, sent.request.secret);
    return Update::none();
  }
  inspector::apply_marks_locally(m.mapper, sent.area, sent.request, !sent.request.secret);
  refresh_seen_rev(m);
  resync_inspector(m);
  if (!shown) return Update::none();
  m.inspector.secret_error = sent.result.error().is<cloud::api::CloudError::NotFoundOrNoAccess>()
                                 ? std::string("You can't change secrets here.")
                                 : sent.result.error().display();
  return Update::none();
}

Update mark_selection(Model& m, bool flag) {
  if (!m.editor.area) return Update::none();
  inspector::SecretMarksRequest r;
  r.secret = flag;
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

bool secret_marks_offered(const Model& m) {
  const mapper::AtlasPtr atlas = atlas_of(m);
  if (!secrets_cleared(*atlas, m.editor.area)) return false;
  return held_by_service(m.mapper, *m.editor.area);
}

Update send_secret_marks(Model& m, const map::AreaId& area, inspector::SecretMarksRequest request, bool notice) {
  if (!secret_marks_offered(m) || !m.secret_marks) return Update::none();
  m.inspector.secret_error.reset();
  m.inspector.secret_notice.reset();
  const mapper::AtlasPtr atlas = atlas_of(m);
  const mapper::AreaPtr cached = atlas->get_area(area);
  request = inspector::only_changing(cached.get(), std::move(request));
  if (inspector::marks_nothing(request)) {
    if (notice) m.inspector.secret_notice = "Nothing changed";
    return Update::none();
  }
  inspector::apply_marks_locally(m.mapper, area, request, request.secret);
  refresh_seen_rev(m);
  resync_inspector(m);
  auto sent = std::make_shared<const inspector::SecretMarksRequest>(request);
  return Update::with_task(window_kit::awaited<Message>(
      m.window_id, [route = m.secret_marks, area, request = std::move(request)] { return route->send(area, request); },
      [sent, area, notice](cloud::api::CloudResult<inspector::SecretMarksCounts> result) {
        return Message{message::Inspector{im::SecretMarksSent{*sent, std::move(result), area, notice}}};
      }));
}


}  // namespace korvel::ui::map_editor_window
