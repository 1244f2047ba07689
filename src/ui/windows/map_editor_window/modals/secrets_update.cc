/*
 * Opens the secrets review, loads its list, jumps to an entity and unmarks one. Unmarking changes
 * the local map first and then sends the request; a failure puts the marks back, and a success
 * loads the list again. Answers carry the dialog's generation and reach it only while it is still
 * the open one. Each change of marks is followed by refresh_seen_rev and then resync_inspector, on
 * the way out and on the way back.
 */
#include "ui/window_kit/awaited.h"
#include "ui/windows/map_editor_window/modals/secrets_update.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/overloaded.h"
#include "cloud/api/cloud_api_client.h"
#include "cloud/mapper/atlas_cache.h"
#include "ui/windows/map_editor_window/inspector/secret_marks.h"
#include "ui/windows/map_editor_window/inspector/secret_marks_route.h"
#include "ui/windows/map_editor_window/modals/shown_area.h"

namespace korvel::ui::map_editor_window::modals {

namespace {

using cloud::api::CloudResult;
using cloud::api::SecretEntityKind;
using map_widget::MapEntity;

Message of(SecretsMessage m) { return message::Secrets{std::move(m)}; }

// The pointer leads into the modal slot and is good only until that slot is reset or replaced.
SecretsReview* open_review(Model& m) { return m.modal ? std::get_if<SecretsReview>(&*m.modal) : nullptr; }

// Dereferences the cloud client, so callers check that there is one first.
window_kit::Task<Message> fetch_secrets(const Model& m, const map::AreaId& area, std::uint64_t generation) {
  return window_kit::awaited<Message>(
      m.window_id, [api = *m.cloud.client, area] { return api.area_secrets(area); },
      [generation](CloudResult<std::vector<SecretEntity>> r) {
        return of(secrets::Loaded{generation, std::move(r)});
      });
}

Update unmark(Model& m, SecretsReview& r, const SecretEntity& entity) {
  inspector::SecretMarksRequest request = unmark_request_for(entity);
  // An entity that lacks its number, id or name gives an empty request, and nothing is changed or
  // sent for it.
  if (inspector::marks_nothing(request) || !m.secret_marks) return Update::none();
  r.error.reset();
  // The mark goes from the local map at once, but the row stays in the review until the list is
  // loaded again after the answer.
  inspector::apply_marks_locally(m.mapper, r.area, request, false);
  refresh_seen_rev(m);
  resync_inspector(m);
  const std::uint64_t gen = r.generation;
  const map::AreaId area = r.area;
  // The request is needed twice, by the send and by the answer that may have to undo it, so this
  // copy is made before the original is moved into the task.
  auto sent = std::make_shared<const inspector::SecretMarksRequest>(request);
  return Update::with_task(window_kit::awaited<Message>(
      m.window_id, [route = m.secret_marks, area, request = std::move(request)] { return route->send(area, request); },
      [gen, area, sent](CloudResult<inspector::SecretMarksCounts> result) {
        return of(secrets::Unmarked{gen, area, *sent, std::move(result)});
      }));
}

// The local change is undone whatever shows now; the dialog that asked
// hears of the outcome only while it is the one open.
Update unmarked(Model& m, SecretsReview* r, secrets::Unmarked& u) {
  const bool mine = r != nullptr && r->generation == u.generation && r->area == u.area;
  if (!u.result) {
    // The very request that was sent is applied with the opposite value, which marks the same
    // entities secret again.
    inspector::apply_marks_locally(m.mapper, u.area, u.request, true);
    refresh_seen_rev(m);
    resync_inspector(m);
    if (mine) r->error = u.result.error().display();
    return Update::none();
  }
  m.mapper.wake_sync();
  // The list belongs to the review alone, so it is not fetched when that is closed or replaced.
  if (!mine || !m.cloud.client) return Update::none();
  // The generation stays the same, so the new list passes the check in the Loaded handler and
  // replaces the old one.
  return Update::with_task(fetch_secrets(m, r->area, r->generation));
}

}  // namespace

Update open_secrets_review(Model& m) {
  const mapper::AreaPtr area = shown_cloud_area(m, "keep secrets from friends");
  if (!area) return Update::none();
  const auto& access = area->meta().access;
  if (!access->is_owner) return Update::none();
  if (!m.cloud.client) {
    m.notices.push_back("Sign in to review secrets.");
    return Update::none();
  }
  SecretsReview r;
  r.generation = ++m.dialog_generation;
  r.area = *m.editor.area;
  const std::uint64_t gen = r.generation;
  // The dialog is shown before its list is there: entities stays empty, which means loading, until
  // the Loaded answer comes.
  m.modal = Modal{std::move(r)};
  return Update::with_task(fetch_secrets(m, *m.editor.area, gen));
}

void jump_to_secret(Model& m, const SecretEntity& e) {
  if (!m.editor.area) return;
  const mapper::AreaPtr area = m.mapper.get_current_atlas()->get_area(*m.editor.area);
  if (!area) return;
  // The level is changed before the selection, so that the entity selected is on the level shown.
  const auto go = [&](std::int32_t level, const MapEntity& entity) {
    m.editor.set_level(level);
    m.editor.select(entity);
  };
  switch (e.kind) {
    case SecretEntityKind::Room:
    case SecretEntityKind::RoomProperty:
      if (e.room_number) {
        // A room property is reached through its room. If the room is not in the cache the view
        // stays as it was.
        if (const mapper::RoomPtr room = area->get_room(*e.room_number)) go(room->level, MapEntity::of_room(*e.room_number));
      }
      break;
    case SecretEntityKind::Exit:
      if (!e.id) break;
      for (const mapper::RoomPtr& room : area->room_list()) {
        if (std::ranges::any_of(room->exits, [&](const mapper::ExitCache& x) { return x.id == *e.id; })) {
          // An exit is reached by selecting the room that holds it, on that room's level.
          go(room->level, MapEntity::of_room(room->room_number));
          break;
        }
      }
      break;
    case SecretEntityKind::Label:
      for (const map::Label& l : area->labels()) {
        if (e.id && l.id == *e.id) go(l.level, MapEntity::of_label(l.id));
      }
      break;
    case SecretEntityKind::Shape:
      for (const map::Shape& s : area->shapes()) {
        if (e.id && s.id == *e.id) go(s.level, MapEntity::of_shape(s.id));
      }
      break;
    // An area property has no place on the map; with the selection cleared no single entity stays
    // selected.
    case SecretEntityKind::AreaProperty: m.editor.clear_selection(); break;
  }
  resync_inspector(m);
}

Update update_secrets(Model& m, SecretsMessage message) {
  SecretsReview* r = open_review(m);
  return std::visit(Overloaded{
                        [&](secrets::Loaded& l) {
                          // Drops a list asked for by a review that has since been closed or
                          // opened anew.
                          if (r == nullptr || r->generation != l.generation) return Update::none();
                          if (l.result) {
                            r->entities = std::move(*l.result);
                            r->error.reset();
                          } else {
                            // Entities are left alone on failure: a list loaded earlier remains
                            // beside the error, and a first load that fails leaves none.
                            r->error = l.result.error().display();
                          }
                          return Update::none();
                        },
                        [&](secrets::Jump& j) {
                          if (r == nullptr) return Update::none();
                          // The review closes before the jump. The entity is the message's own, so
                          // it outlives the dialog, but r must not be used from here on.
                          m.modal.reset();
                          jump_to_secret(m, j.entity);
                          return Update::none();
                        },
                        [&](secrets::Unmark& u) {
                          return r != nullptr ? unmark(m, *r, u.entity) : Update::none();
                        },
                        [&](secrets::Unmarked& u) { return unmarked(m, r, u); },
                    },
                    message);
}

}  // namespace korvel::ui::map_editor_window::modals
