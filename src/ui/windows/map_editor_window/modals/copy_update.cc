/*
 * Opens the Copy dialog, starts its requests and applies their answers. Both ways of opening end
 * in open(), which puts a CopyDialog with a fresh generation in the window's modal slot.
 * Confirming starts a task whose answer comes back to update_copy as a message carrying that
 * generation, because the dialog may have been closed or replaced in the meantime. The dialog's
 * busy flag lets one request run at a time, whichever of the two kinds it is.
 */
#include "ui/window_kit/awaited.h"
#include "ui/windows/map_editor_window/modals/copy_update.h"

#include <fmt/format.h>

#include "base/overloaded.h"
#include "base/unicode_space.h"
#include "cloud/api/cloud_api_client.h"
#include "cloud/mapper/atlas_cache.h"
#include "ui/windows/map_editor_window/access.h"
#include "ui/windows/map_editor_window/modals/shown_area.h"

namespace korvel::ui::map_editor_window::modals {

namespace {

using cloud::api::AtlasCopyReport;
using cloud::api::CloudResult;

Message of(CopyMessage m) { return message::Copy{std::move(m)}; }

// Null when no modal is open or the open one is of another kind, so update_copy can take an answer
// that comes late.
CopyDialog* open_dialog(Model& m) { return m.modal ? std::get_if<CopyDialog>(&*m.modal) : nullptr; }

Update open(Model& m, const mapper::AreaCache& area, bool duplicate) {
  if (!m.cloud.client) {
    m.notices.push_back("Sign in to copy maps.");
    return Update::none();
  }
  CopyDialog d;
  // The counter belongs to the window, so an answer to an earlier dialog can't match this one even
  // when both are for the same area.
  d.generation = ++m.dialog_generation;
  d.area_name = area.name();
  d.name = fmt::format("{} (copy)", area.name());
  d.area = area.id();
  // Without an atlas copy_atlas does nothing, which keeps a duplicate to its single area.
  if (!duplicate) d.atlas = area.meta().atlas_id;
  d.duplicate = duplicate;
  m.modal = Modal{std::move(d)};
  return Update::none();
}

Update copy_area(Model& m, CopyDialog& d) {
  // The trimmed name is what is sent, while the dialog keeps the text as typed: " Keep (copy) "
  // goes out as "Keep (copy)", and a name of spaces alone sends nothing.
  const std::string name(trim_unicode_space(d.name));
  if (name.empty() || d.busy || !m.cloud.client) return Update::none();
  d.busy = true;
  d.error.reset();
  // The callbacks take copies of what they need and never the dialog itself, which may be gone
  // when they run.
  const std::uint64_t gen = d.generation;
  const bool inactive = d.duplicate;
  return Update::with_task(window_kit::awaited<Message>(
      m.window_id, [api = *m.cloud.client, area = d.area, name] { return api.copy_area(area, {.name = name}); },
      [gen, inactive](CloudResult<map::Area> r) {
        if (!r) return of(copy::AreaCopied{gen, std::unexpected(std::move(r.error())), inactive});
        // Of the area returned, the id alone travels on; the map's contents are left to the sync
        // that area_copied wakes.
        return of(copy::AreaCopied{gen, r->id, inactive});
      }));
}

Update copy_atlas(Model& m, CopyDialog& d) {
  if (!d.atlas || d.busy || !m.cloud.client) return Update::none();
  d.busy = true;
  d.error.reset();
  d.notice.reset();
  const std::uint64_t gen = d.generation;
  return Update::with_task(window_kit::awaited<Message>(
      m.window_id, [api = *m.cloud.client, atlas = *d.atlas] { return api.copy_atlas(atlas); },
      [gen](CloudResult<AtlasCopyReport> r) { return of(copy::AtlasCopied{gen, std::move(r)}); }));
}

// The copy exists whether or not its dialog still shows: a duplicate is
// made inactive all the same, so it never competes with its original.
Update area_copied(Model& m, CopyDialog* d, copy::AreaCopied& c) {
  // Decides whether the dialog and the view may change; the work on the map list below happens
  // either way.
  const bool mine = d != nullptr && d->generation == c.generation;
  if (!c.result) {
    if (mine) {
      d->busy = false;
      d->error = copy_error_message(c.result.error());
    }
    // When answer_lost() holds for the error the area list is reloaded, even if the dialog is
    // closed by now.
    return cloud::api::answer_lost(c.result.error()) ? reload_area_list(m) : Update::none();
  }
  if (mine) {
    // d points into the modal, so it must not be used after this reset.
    m.modal.reset();
    m.pending_open_area = *c.result;
  }
  m.mapper.wake_sync();
  if (!c.starts_inactive) return Update::none();
  // The preference is set first and the whole disabled set is read back after it, so the event
  // includes the new copy along with the areas disabled before.
  m.mapper.set_area_enabled(*c.result, false);
  const mapper::AreaIdSet disabled = m.mapper.disabled_areas();
  return Update::with_event(event::AreaPrefsChanged{config::AreaIdSet(disabled.begin(), disabled.end())});
}

}  // namespace

Update open_copy_to_my_maps(Model& m) {
  if (!m.editor.area) return Update::none();
  const mapper::AreaPtr area = m.mapper.get_current_atlas()->get_area(*m.editor.area);
  if (!area) return Update::none();
  const auto& access = area->meta().access;
  // Owners are turned away here because their own maps go through open_duplicate_area.
  if (!access || access->is_owner || !access->can_copy) return Update::none();
  return open(m, *area, false);
}

Update open_duplicate_area(Model& m) {
  const mapper::AreaPtr area = shown_cloud_area(m, "can be duplicated");
  if (!area) return Update::none();
  const auto& access = area->meta().access;
  if (!access->is_owner) return Update::none();
  return open(m, *area, true);
}

Update update_copy(Model& m, CopyMessage message) {
  CopyDialog* d = open_dialog(m);
  return std::visit(Overloaded{
                        [&](copy::NameChanged& n) {
                          if (d != nullptr) d->name = std::move(n.text);
                          return Update::none();
                        },
                        [&](copy::Confirm&) { return d != nullptr ? copy_area(m, *d) : Update::none(); },
                        [&](copy::AreaCopied& c) { return area_copied(m, d, c); },
                        [&](copy::CopyWholeAtlas&) { return d != nullptr ? copy_atlas(m, *d) : Update::none(); },
                        [&](copy::AtlasCopied& c) {
                          // A closed or replaced dialog's folder copy is not
                          // opened: the user left it.
                          if (d == nullptr || d->generation != c.generation) return Update::none();
                          // The dialog stays open after a folder copy, unlike after a single one,
                          // so that its notice can be read; clearing busy lets it send again.
                          d->busy = false;
                          if (!c.result) {
                            d->error = copy_error_message(c.result.error());
                            return cloud::api::answer_lost(c.result.error()) ? reload_area_list(m) : Update::none();
                          }
                          d->notice = fmt::format("Copied {} areas; skipped {} (not copyable).",
                                                  c.result->copied.size(), c.result->skipped.size());
                          // A pending area from before is dropped even when nothing was copied;
                          // otherwise the first copy is the one to open.
                          m.pending_open_area.reset();
                          if (!c.result->copied.empty()) m.pending_open_area = c.result->copied.front();
                          m.mapper.wake_sync();
                          return Update::none();
                        },
                    },
                    message);
}

}  // namespace korvel::ui::map_editor_window::modals
