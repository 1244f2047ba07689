/*
 * Opens the folder share dialog and applies its messages to the ShareAtlasDialog held in m.modal.
 * Opening starts two loads, friends and grants, and each answer returns as a message with the
 * generation of the dialog that asked, so share_steps::apply can drop one meant for an earlier
 * dialog. Submit and revoke go through share_steps and both end in a fresh fetch of the grants:
 * the list on screen changes only when GrantsLoaded replaces it.
 */
#include "ui/window_kit/awaited.h"
#include "ui/windows/map_editor_window/modals/share_atlas_update.h"

#include <fmt/format.h>

#include "base/every_alternative.h"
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

}  // namespace

// Needs m.cloud.client to be set, which open_share_atlas_dialog checks before its call. The task
// takes its own copy of the client, so it does not reach into the model when it runs.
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
  // The counter lives in the model and grows with each opening: after a dialog of generation 4 the
  // next is 5, and a late answer marked 4 no longer matches.
  d.generation = ++m.dialog_generation;
  d.atlas_id = atlas;
  d.atlas_name = name;
  d.is_owner = listed != nullptr && listed->is_owner;
  d.host_hints = offered_hosts(m, m.scopes.atlas_entries(atlas));
  // Read before the move below, since d must not be used after it.
  const std::uint64_t gen = d.generation;
  m.modal = Modal{std::move(d)};
  return Update::with_task(window_kit::Task<Message>::batch(
      {load_friends(m, [gen](CloudResult<std::vector<FriendView>> r) { return of(sa::FriendsLoaded{gen, std::move(r)}); }),
       fetch_atlas_grants(m, gen)}));
}

// The folder dialog's own messages; those it has alike with the area
// share dialog are share_steps.h's.

Update handle(Model&, ShareAtlasDialog& d, sa::GrantsLoaded& g) {
  if (share_steps::grants_failed(d, g.result)) return Update::none();
  std::vector<ShareGrantRow> kept;
  for (ShareGrantRow& row : *g.result) {
    // The answer covers all grants the user gave, so those for anything but this folder are
    // dropped here.
    if (row.grant.atlas_id == d.atlas_id) kept.push_back(std::move(row));
  }
  // If the grant awaiting confirmation is not in the new list, the question is withdrawn, so that
  // the user cannot confirm a revoke of a row no longer shown.
  if (d.confirm_revoke &&
      std::ranges::none_of(kept, [&](const ShareGrantRow& r) { return r.grant.id == *d.confirm_revoke; })) {
    share_steps::cancel_revoke(d);
  }
  d.grants = std::move(kept);
  share_steps::grants_loaded(d);
  return Update::none();
}

Update handle(Model& m, ShareAtlasDialog& d, sa::Submit&) {
  return share_steps::submit(m, d, d.atlas_id, [](std::uint64_t gen, std::vector<ShareOutcome> r) {
    return of(sa::SharesCreated{gen, std::move(r)});
  });
}

Update handle(Model& m, ShareAtlasDialog& d, sa::SharesCreated& s) {
  return share_steps::take_outcomes(d, std::move(s.results), of(sa::AutoClose{d.generation}),
                                    fetch_atlas_grants(m, d.generation));
}

Update handle(Model&, ShareAtlasDialog& d, sa::AskRevoke& a) {
  d.confirm_revoke = a.grant;
  d.revoking = false;
  return Update::none();
}

Update handle(Model& m, ShareAtlasDialog& d, sa::ConfirmRevoke&) {
  return share_steps::confirm_revoke(m, d, [](std::uint64_t gen, const boost::uuids::uuid&, CloudStatus r) {
    return of(sa::Revoked{gen, std::move(r)});
  });
}

Update handle(Model& m, ShareAtlasDialog& d, sa::Revoked& r) {
  d.revoking = false;
  d.confirm_revoke.reset();
  // Set as a change's failure, not a load's, so the reload started below does not wipe it when its
  // list arrives.
  if (!r.result) share_steps::change_failed(d, share_steps::revoke_error(r.result.error()));
  return Update::with_task(fetch_atlas_grants(m, d.generation));
}

static_assert(kEveryAlternative<share_steps::Handled<ShareAtlasDialog>::Of, ShareAtlasMessage>,
              "every folder share dialog message needs a handle()");

Update update_share_atlas(Model& m, ShareAtlasMessage message) {
  return share_steps::apply<ShareAtlasDialog>(m, message);
}

}  // namespace korvel::ui::map_editor_window::modals
