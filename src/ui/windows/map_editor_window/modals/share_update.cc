/*
 * Opens the share dialog for the shown area and fills it as its loads answer. open_share_dialog
 * checks the area, the user's rights and the sign-in, stores a ShareDialog as the modal and starts
 * the loads in one batch. Answers return as share messages through update_share, and the handle()
 * overloads here write them into the dialog. Every request carries the dialog's generation; the
 * handlers here do not compare it themselves. The grant tree is the shared state that attribution,
 * rights, selection, edit and revocation refer to by grant id.
 */
#include "ui/window_kit/awaited.h"
#include "ui/windows/map_editor_window/modals/share_update.h"

#include <fmt/format.h>

#include "base/every_alternative.h"
#include "base/log.h"
#include "cloud/api/cloud_api_client.h"
#include "cloud/mapper/atlas_cache.h"
#include "ui/windows/map_editor_window/modals/share_handlers.h"
#include "ui/windows/map_editor_window/modals/share_tasks.h"
#include "ui/windows/map_editor_window/modals/shown_area.h"

namespace korvel::ui::map_editor_window::modals {

namespace {

using cloud::api::CloudError;
using cloud::api::CloudResult;
using cloud::api::GrantTreeNode;
using cloud::api::SecretEntityKind;

// Asks the service how the area looks to the selected grant's holder, or to someone with no grant
// when none is selected. The client must be set, since it is copied here. The dialog shows Loading
// until PreviewLoaded replaces it.
Update preview_of(Model& m, ShareDialog& d) {
  d.preview = preview::Loading{};
  cloud::api::PreviewAs as{cloud::api::PreviewAs::NoGrant{}};
  std::string audience = "worst case (no grant)";
  if (d.selected_grant) {
    as.viewer = cloud::api::PreviewAs::Share{*d.selected_grant};
    const GrantTreeNode* n = node_of(d, *d.selected_grant);
    // The name falls back to a general phrase both when the tree no longer lists the grant and
    // when its holder has no nickname.
    audience = n != nullptr && n->grantee_nickname ? *n->grantee_nickname : std::string("the selected grant");
  }
  // Generation and audience are fixed now and travel with the callback, because the selection may
  // have changed by the time the answer comes.
  const std::uint64_t gen = d.generation;
  return Update::with_task(window_kit::awaited<Message>(
      m.window_id, [api = *m.cloud.client, area = d.area_id, as] { return api.preview(area, as); },
      [gen, audience](CloudResult<std::optional<map::AreaWithDetails>> r) {
        // Starting from a success without a summary keeps three cases apart: an error, an answer
        // with no area, and an area to summarize. PreviewLoaded's handler shows each differently.
        CloudResult<std::optional<PreviewSummary>> out = std::optional<PreviewSummary>{};
        if (!r) {
          out = r.error();
        } else if (*r) {
          out = std::optional<PreviewSummary>{summarize_preview(audience, **r)};
        }
        return window_message(share::PreviewLoaded{gen, std::move(out)});
      }));
}

}  // namespace

Message window_message(ShareMessage m) { return message::Share{std::move(m)}; }

// Returns a pointer into d.grants, so it must not be kept past the next replacement of the tree.
// Null means the id is not listed or the grants are not loaded.
const GrantTreeNode* node_of(const ShareDialog& d, const boost::uuids::uuid& id) {
  if (const auto* nodes = std::get_if<std::vector<GrantTreeNode>>(&d.grants)) {
    for (const GrantTreeNode& n : *nodes) {
      if (n.grant.id == id) return &n;
    }
  }
  return nullptr;
}

PreviewSummary summarize_preview(std::string audience, const map::AreaWithDetails& area) {
  PreviewSummary s;
  s.audience = std::move(audience);
  s.area_name = area.area.name;
  s.rooms = area.rooms.size();
  // Exits are stored with their rooms, so the total is summed: rooms with 2, 0 and 3 exits give 5.
  for (const auto& r : area.rooms) s.exits += r.exits.size();
  s.labels = area.labels.size();
  s.shapes = area.shapes.size();
  s.properties = area.properties.size();
  for (const map::LinkedAreaInfo& link : area.linked_areas) {
    // A visible link without a name is still listed, under a placeholder. A link the audience may
    // not see adds to the count alone, so its name does not reach the summary.
    if (link.visible) {
      s.linked_areas.push_back(link.name.value_or("(unnamed area)"));
    } else {
      ++s.hidden_links;
    }
  }
  return s;
}

// The first rule that matches gives the text, so the order matters: a grant the viewer made reads
// "shared by you" even when it was passed on from another grant, and only then is the parent's
// holder named, as in "via scout". For a recipient the first rule cannot match until ViewerLoaded
// has set viewer_id.
std::string grant_attribution(const ShareDialog& d, const GrantTreeNode& node) {
  if (d.viewer_id && node.grant.grantor_id == *d.viewer_id) return "shared by you";
  if (node.grant.parent_grant_id) {
    const GrantTreeNode* parent = node_of(d, *node.grant.parent_grant_id);
    if (parent != nullptr && parent->grantee_nickname) return fmt::format("via {}", *parent->grantee_nickname);
  }
  // An admin's grant (one not passed on) is theirs, not the owner's.
  if (!node.grant.parent_grant_id && node.grant.grantor_id != node.grant.owner_id) {
    return node.grant.grantor_nickname ? fmt::format("shared by {}", *node.grant.grantor_nickname)
                                       : std::string("shared by an admin");
  }
  if (d.is_owner) return "shared by you";
  if (!d.owner_nickname) return "shared by the owner";
  return fmt::format("shared by {}", *d.owner_nickname);
}

// The owner may manage every grant, anyone else just those they made. While viewer_id is unset, a
// recipient may manage none.
bool may_manage_grant(const ShareDialog& d, const GrantTreeNode& node) {
  return d.is_owner || (d.viewer_id && node.grant.grantor_id == *d.viewer_id);
}

// Loads the whole grant tree of the area; the GrantsLoaded handler then replaces the old tree
// rather than merging into it. The client must be set.
window_kit::Task<Message> fetch_tree(const Model& m, const map::AreaId& area, std::uint64_t generation) {
  return window_kit::awaited<Message>(
      m.window_id, [api = *m.cloud.client, area] { return api.area_shares(area); },
      [generation](CloudResult<std::vector<GrantTreeNode>> r) {
        return window_message(share::GrantsLoaded{generation, std::move(r)});
      });
}

Update open_share_dialog(Model& m) {
  const mapper::AreaPtr area = shown_cloud_area(m, "can be shared");
  if (!area) return Update::none();
  // shown_cloud_area returns an area only if it has an access record, so `access` can be
  // dereferenced from here on.
  const auto& access = area->meta().access;
  if (!access->is_owner && !access->can_reshare) return Update::none();
  if (!m.cloud.client) {
    m.notices.push_back("Sign in to share maps.");
    return Update::none();
  }
  ShareDialog d;
  // The counter belongs to the window and also numbers transfer dialogs. If this dialog is 4 and
  // the next of either kind is 5, a late answer marked 4 cannot pass for the newer dialog's.
  d.generation = ++m.dialog_generation;
  d.area_id = *m.editor.area;
  d.area_name = area->name();
  d.owner_nickname = area->meta().owner_nickname;
  d.is_owner = access->is_owner;
  // The dialog learns the folder only for an owner, while the host hints below use the folder
  // whoever is looking.
  if (d.is_owner) d.atlas_id = area->meta().atlas_id;
  const std::optional<map::AtlasId>& folder = area->meta().atlas_id;
  // An area in a folder takes its hosts from the folder's scope entries, and one outside any
  // folder from its own.
  d.host_hints = offered_hosts(m, folder ? m.scopes.atlas_entries(*folder) : m.scopes.area_entries(d.area_id));
  // Copied out before `d` is moved into the modal below, after which `d` must not be read.
  const std::uint64_t gen = d.generation;
  const map::AreaId id = d.area_id;
  const bool owner = d.is_owner;
  m.modal = Modal{std::move(d)};
  std::vector<window_kit::Task<Message>> loads;
  loads.push_back(load_friends(
      m, [gen](CloudResult<std::vector<FriendView>> r) { return window_message(share::FriendsLoaded{gen, std::move(r)}); }));
  loads.push_back(fetch_tree(m, id, gen));
  if (!owner) {
    // The account's snapshot holds no user id; a recipient's rights over
    // the grants they made need it.
    loads.push_back(window_kit::awaited<Message>(
        m.window_id, [api = *m.cloud.client] { return api.profile(); },
        [gen](CloudResult<cloud::api::UserProfile> r) { return window_message(share::ViewerLoaded{gen, std::move(r)}); }));
  } else {
    // Owners get the secret counts instead of the profile: may_manage_grant already lets them
    // manage everything without a viewer_id.
    loads.push_back(window_kit::awaited<Message>(
        m.window_id, [api = *m.cloud.client, id] { return api.area_secrets(id); },
        [gen](CloudResult<std::vector<cloud::api::SecretEntity>> r) {
          return window_message(share::SecretsLoaded{gen, std::move(r)});
        }));
  }
  return Update::with_task(window_kit::Task<Message>::batch(std::move(loads)));
}

static_assert(kEveryAlternative<share_steps::Handled<ShareDialog>::Of, ShareMessage>,
              "every share dialog message needs a handle()");

Update update_share(Model& m, ShareMessage message) { return share_steps::apply<ShareDialog>(m, message); }

// What the dialog loads.

Update handle(Model&, ShareDialog& d, share::ViewerLoaded& v) {
  // A failed profile load is passed over in silence. viewer_id stays unset, and the dialog goes on
  // without the rights that depend on it.
  if (v.result) d.viewer_id = v.result->id;
  return Update::none();
}

Update handle(Model&, ShareDialog& d, share::SecretsLoaded& s) {
  if (!s.result) {
    // NotFoundOrNoAccess goes unlogged, other errors leave a warning. Either way secret_counts
    // keeps its former value, so a failure is not shown as zero secrets.
    if (!s.result.error().is<CloudError::NotFoundOrNoAccess>()) {
      logger("korvel_ui::windows::map_editor_window::modals")
          ->warn("share dialog: secret count fetch failed: {}", s.result.error().display());
    }
    return Update::none();
  }
  SecretCounts c;
  for (const auto& e : *s.result) {
    if (e.kind == SecretEntityKind::Room) {
      ++c.rooms;
    } else if (e.kind == SecretEntityKind::Exit) {
      ++c.exits;
    } else {
      ++c.others;
    }
  }
  d.secret_counts = c;
  return Update::none();
}

// Replaces the tree and drops what pointed at grants it no longer holds: with grant B selected and
// a new tree of A and C, the selection is cleared. The same test covers the open edit and the
// pending revocation, so none of them acts on a vanished id.
Update handle(Model&, ShareDialog& d, share::GrantsLoaded& g) {
  if (share_steps::grants_failed(d, g.result)) return Update::none();
  std::set<boost::uuids::uuid> ids;
  for (const GrantTreeNode& n : *g.result) ids.insert(n.grant.id);
  if (d.selected_grant && !ids.contains(*d.selected_grant)) d.selected_grant.reset();
  if (d.edit && !ids.contains(d.edit->grant_id)) d.edit.reset();
  if (d.confirm_revoke && !ids.contains(*d.confirm_revoke)) share_steps::cancel_revoke(d);
  // An edit left open after a failed save compares with what is stored now.
  if (d.edit) {
    for (const GrantTreeNode& n : *g.result) {
      if (n.grant.id == d.edit->grant_id) d.edit->grant = n.grant;
    }
  }
  // Moved last, because the id set and the edit refresh above still read from g.result.
  d.grants = std::move(*g.result);
  // Must follow the move, so that this step finds the new tree in the dialog.
  share_steps::grants_loaded(d);
  return Update::none();
}

Update handle(Model& m, ShareDialog& d, share::PreviewRequested&) {
  // Only an owner gets a preview; for anyone else the message has no effect.
  if (!d.is_owner) return Update::none();
  return preview_of(m, d);
}

Update handle(Model&, ShareDialog& d, share::PreviewLoaded& p) {
  if (!p.result) {
    d.preview = preview::Failed{p.result.error().display()};
  } else if (!*p.result) {
    d.preview = preview::Unavailable{"This audience can't see this area at all."};
  } else {
    // The first dereference opens the result and the second the optional; both were tested in the
    // branches above.
    d.preview = std::move(**p.result);
  }
  return Update::none();
}

}  // namespace korvel::ui::map_editor_window::modals
