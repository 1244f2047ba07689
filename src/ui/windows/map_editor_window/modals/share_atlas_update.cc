#include "ui/window_kit/awaited.h"
#include "ui/windows/map_editor_window/modals/share_atlas_update.h"

#include <fmt/format.h>

#include "base/overloaded.h"
#include "cloud/api/cloud_api_client.h"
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
            if (!mine(f.generation)) return Update::none();
            if (f.result) {
              d->friends = std::move(*f.result);
            } else {
              d->friends = f.result.error().display();
            }
            return Update::none();
          },
          [&](sa::GrantsLoaded& g) {
            if (!mine(g.generation)) return Update::none();
            if (!g.result) {
              if (std::holds_alternative<GrantsLoading>(d->grants)) {
                d->grants = g.result.error().display();
              } else {
                d->error = g.result.error().display();
              }
              return Update::none();
            }
            std::vector<ShareGrantRow> kept;
            for (ShareGrantRow& row : *g.result) {
              if (row.grant.atlas_id == d->atlas_id) kept.push_back(std::move(row));
            }
            if (d->confirm_revoke &&
                std::ranges::none_of(kept, [&](const ShareGrantRow& r) { return r.grant.id == *d->confirm_revoke; })) {
              d->confirm_revoke.reset();
              d->revoking = false;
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
            if (r.checked) {
              d->recipients.insert(r.user);
            } else {
              d->recipients.erase(r.user);
            }
            return Update::none();
          },
          [&](sa::FlagChanged& f) {
            const bool owners_only = f.flag == GrantFlag::Secrets || f.flag == GrantFlag::Admin;
            if (!owners_only || d->is_owner) d->flags.set(f.flag, f.value);
            return Update::none();
          },
          [&](sa::HostHintToggled& h) {
            toggle_host_hint(d->host_hints, h.host, h.value);
            return Update::none();
          },
          [&](sa::Submit&) {
            const auto* friends = std::get_if<std::vector<FriendView>>(&d->friends);
            if (d->sharing || d->recipients.empty() || friends == nullptr) return Update::none();
            GrantFlags flags = d->flags;
            if (!d->is_owner) flags.include_secrets = flags.can_admin = false;
            ShareRequests requests = recipient_requests(*friends, d->recipients, d->atlas_id, flags,
                                                        checked_host_hints(d->host_hints));
            if (requests.empty()) return Update::none();
            d->sharing = true;
            d->results.clear();
            d->done = false;
            const std::uint64_t gen = d->generation;
            return Update::with_task(send_shares(m, std::move(requests), [gen](std::vector<ShareOutcome> r) {
              return of(sa::SharesCreated{gen, std::move(r)});
            }));
          },
          [&](sa::SharesCreated& s) {
            if (!mine(s.generation)) return Update::none();
            d->sharing = false;
            d->results = std::move(s.results);
            std::vector<window_kit::Task<Message>> work;
            d->done = !d->results.empty() &&
                      std::ranges::all_of(d->results, [](const ShareOutcome& o) { return o.result.has_value(); });
            if (d->done) work.push_back(window_kit::Task<Message>::after(kShareAutoClose, of(sa::AutoClose{d->generation})));
            work.push_back(fetch_atlas_grants(m, d->generation));
            return Update::with_task(window_kit::Task<Message>::batch(std::move(work)));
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
            d->confirm_revoke.reset();
            d->revoking = false;
            return Update::none();
          },
          [&](sa::ConfirmRevoke&) {
            if (!d->confirm_revoke || d->revoking) return Update::none();
            d->revoking = true;
            const std::uint64_t gen = d->generation;
            return Update::with_task(
                revoke_grant(m, *d->confirm_revoke, [gen](CloudStatus r) { return of(sa::Revoked{gen, std::move(r)}); }));
          },
          [&](sa::Revoked& r) {
            if (!mine(r.generation)) return Update::none();
            d->revoking = false;
            d->confirm_revoke.reset();
            if (r.result) return Update::with_task(fetch_atlas_grants(m, d->generation));
            d->error = r.result.error().is<cloud::api::CloudError::NotFoundOrNoAccess>() ? std::string(kRevokeGone)
                                                                                         : r.result.error().display();
            return Update::none();
          },
      },
      message);
}

}  // namespace korvel::ui::map_editor_window::modals
