#include "ui/window_kit/awaited.h"
#include "ui/windows/map_editor_window/modals/share_atlas_update.h"

#include <fmt/format.h>

#include "base/overloaded.h"
#include "cloud/api/cloud_api_client.h"
#include "ui/windows/map_editor_window/modals/share_steps.h"
#include "ui/windows/map_editor_window/modals/share_tasks.h"

namespace korvel::ui::map_editor_window::modals {

namespace {

using cloud::api::CloudResult;
using cloud::api::CloudStatus;
using cloud::api::ShareGrantRow;
namespace sa = share_atlas;

Message of(ShareAtlasMessage m) { return message::ShareAtlas{std::move(m)}; }

ShareAtlasDialog* open_dialog(Model& m) { return m.modal ? std::get_if<ShareAtlasDialog>(&*m.modal) : nullptr; }

}  // namespace

window_kit::Task<Message> fetch_atlas_grants(const Model& m, std::uint64_t generation) {
  return window_kit::awaited<Message>(
      m.window_id, [api = *m.cloud.client] { return api.shares(cloud::api::ShareDirection::Given); },
      [generation](CloudResult<std::vector<ShareGrantRow>> r) {
        return of(sa::GrantsLoaded{generation, std::move(r)});
      });
}

Update open_share_atlas_dialog(Model& m, const map::AtlasId& atlas) {
  const map::AtlasListItem* listed = nullptr;
  for (const map::AtlasListItem& a : m.atlases) {
    if (a.id == atlas) listed = &a;
  }
  const std::string name = listed != nullptr ? listed->name : std::string("this folder");
  if (m.local_atlas_ids.contains(atlas)) {
    m.notices.push_back(fmt::format("“{}” must be in the cloud first: only cloud folders can be shared.", name));
    return Update::none();
  }
  if (!m.cloud.client) {
    m.notices.push_back("Sign in to share maps.");
    return Update::none();
  }
  ShareAtlasDialog d;
  d.generation = ++m.dialog_generation;
  d.atlas_id = atlas;
  d.atlas_name = name;
  d.is_owner = listed != nullptr && listed->is_owner;
  d.host_hints = offered_hosts(m, m.scopes.atlas_entries(atlas));
  const std::uint64_t gen = d.generation;
  m.modal = Modal{std::move(d)};
  return Update::with_task(window_kit::Task<Message>::batch(
      {load_friends(m, [gen](CloudResult<std::vector<FriendView>> r) { return of(sa::FriendsLoaded{gen, std::move(r)}); }),
       fetch_atlas_grants(m, gen)}));
}

Update update_share_atlas(Model& m, ShareAtlasMessage message) {
  ShareAtlasDialog* d = open_dialog(m);
  if (d == nullptr) return Update::none();
  const auto mine = [&](std::uint64_t generation) { return generation == d->generation; };
  return std::visit(
      Overloaded{
          [&](sa::FriendsLoaded& f) {
            if (mine(f.generation)) share_steps::take_friends(*d, f.result);
            return Update::none();
          },
          [&](sa::GrantsLoaded& g) {
            if (!mine(g.generation) || share_steps::grants_failed(*d, g.result)) return Update::none();
            std::vector<ShareGrantRow> kept;
            for (ShareGrantRow& row : *g.result) {
              if (row.grant.atlas_id == d->atlas_id) kept.push_back(std::move(row));
            }
            if (d->confirm_revoke &&
                std::ranges::none_of(kept, [&](const ShareGrantRow& r) { return r.grant.id == *d->confirm_revoke; })) {
              share_steps::cancel_revoke(*d);
            }
            d->grants = std::move(kept);
            d->error.reset();
            return Update::none();
          },
          [&](sa::FilterChanged& f) {
            d->filter = std::move(f.text);
            return Update::none();
          },
          [&](sa::RecipientToggled& r) {
            share_steps::toggle_recipient(d->recipients, r.user, r.checked);
            return Update::none();
          },
          [&](sa::FlagChanged& f) {
            share_steps::change_flag(*d, f.flag, f.value);
            return Update::none();
          },
          [&](sa::HostHintToggled& h) {
            toggle_host_hint(d->host_hints, h.host, h.value);
            return Update::none();
          },
          [&](sa::Submit&) {
            return share_steps::submit(m, *d, d->atlas_id, [](std::uint64_t gen, std::vector<ShareOutcome> r) {
              return of(sa::SharesCreated{gen, std::move(r)});
            });
          },
          [&](sa::SharesCreated& s) {
            if (!mine(s.generation)) return Update::none();
            return share_steps::take_outcomes(*d, std::move(s.results), of(sa::AutoClose{d->generation}),
                                              fetch_atlas_grants(m, d->generation));
          },
          [&](sa::AutoClose& a) {
            if (mine(a.generation) && d->done) m.modal.reset();
            return Update::none();
          },
          [&](sa::AskRevoke& a) {
            d->confirm_revoke = a.grant;
            d->revoking = false;
            return Update::none();
          },
          [&](sa::CancelRevoke&) {
            share_steps::cancel_revoke(*d);
            return Update::none();
          },
          [&](sa::ConfirmRevoke&) {
            return share_steps::confirm_revoke(m, *d, [](std::uint64_t gen, const boost::uuids::uuid&, CloudStatus r) {
              return of(sa::Revoked{gen, std::move(r)});
            });
          },
          [&](sa::Revoked& r) {
            if (!mine(r.generation)) return Update::none();
            d->revoking = false;
            d->confirm_revoke.reset();
            if (r.result) return Update::with_task(fetch_atlas_grants(m, d->generation));
            d->error = share_steps::revoke_error(r.result.error());
            return Update::none();
          },
      },
      message);
}

}  // namespace korvel::ui::map_editor_window::modals
