#include "ui/window_kit/awaited.h"
#include "ui/windows/map_editor_window/modals/share_update.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/overloaded.h"
#include "cloud/api/cloud_api_client.h"
#include "cloud/mapper/atlas_cache.h"
#include "ui/windows/map_editor_window/modals/share_steps.h"
#include "ui/windows/map_editor_window/modals/share_tasks.h"
#include "ui/windows/map_editor_window/modals/shown_area.h"

namespace korvel::ui::map_editor_window::modals {

namespace {

using cloud::api::CloudError;
using cloud::api::CloudResult;
using cloud::api::CloudStatus;
using cloud::api::GrantTreeNode;
using cloud::api::SecretEntityKind;

Message of(ShareMessage m) { return message::Share{std::move(m)}; }

ShareDialog* open_dialog(Model& m) { return m.modal ? std::get_if<ShareDialog>(&*m.modal) : nullptr; }

const std::vector<GrantTreeNode>* tree(const ShareDialog& d) {
  return std::get_if<std::vector<GrantTreeNode>>(&d.grants);
}
const GrantTreeNode* node_of(const ShareDialog& d, const boost::uuids::uuid& id) {
  if (const auto* nodes = tree(d)) {
    for (const GrantTreeNode& n : *nodes) {
      if (n.grant.id == id) return &n;
    }
  }
  return nullptr;
}

Update preview_of(Model& m, ShareDialog& d) {
  d.preview = preview::Loading{};
  cloud::api::PreviewAs as{cloud::api::PreviewAs::NoGrant{}};
  std::string audience = "worst case (no grant)";
  if (d.selected_grant) {
    as.viewer = cloud::api::PreviewAs::Share{*d.selected_grant};
    const GrantTreeNode* n = node_of(d, *d.selected_grant);
    audience = n != nullptr && n->grantee_nickname ? *n->grantee_nickname : std::string("the selected grant");
  }
  const std::uint64_t gen = d.generation;
  return Update::with_task(window_kit::awaited<Message>(
      m.window_id, [api = *m.cloud.client, area = d.area_id, as] { return api.preview(area, as); },
      [gen, audience](CloudResult<std::optional<map::AreaWithDetails>> r) {
        CloudResult<std::optional<PreviewSummary>> out = std::optional<PreviewSummary>{};
        if (!r) {
          out = r.error();
        } else if (*r) {
          out = std::optional<PreviewSummary>{summarize_preview(audience, **r)};
        }
        return of(share::PreviewLoaded{gen, std::move(out)});
      }));
}

}  // namespace

PreviewSummary summarize_preview(std::string audience, const map::AreaWithDetails& area) {
  PreviewSummary s;
  s.audience = std::move(audience);
  s.area_name = area.area.name;
  s.rooms = area.rooms.size();
  for (const auto& r : area.rooms) s.exits += r.exits.size();
  s.labels = area.labels.size();
  s.shapes = area.shapes.size();
  s.properties = area.properties.size();
  for (const map::LinkedAreaInfo& link : area.linked_areas) {
    if (link.visible) {
      s.linked_areas.push_back(link.name.value_or("(unnamed area)"));
    } else {
      ++s.hidden_links;
    }
  }
  return s;
}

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

bool may_manage_grant(const ShareDialog& d, const GrantTreeNode& node) {
  return d.is_owner || (d.viewer_id && node.grant.grantor_id == *d.viewer_id);
}

window_kit::Task<Message> fetch_tree(const Model& m, const map::AreaId& area, std::uint64_t generation) {
  return window_kit::awaited<Message>(
      m.window_id, [api = *m.cloud.client, area] { return api.area_shares(area); },
      [generation](CloudResult<std::vector<GrantTreeNode>> r) {
        return of(share::GrantsLoaded{generation, std::move(r)});
      });
}

Update open_share_dialog(Model& m) {
  const mapper::AreaPtr area = shown_cloud_area(m, "can be shared");
  if (!area) return Update::none();
  const auto& access = area->meta().access;
  if (!access->is_owner && !access->can_reshare) return Update::none();
  if (!m.cloud.client) {
    m.notices.push_back("Sign in to share maps.");
    return Update::none();
  }
  ShareDialog d;
  d.generation = ++m.dialog_generation;
  d.area_id = *m.editor.area;
  d.area_name = area->name();
  d.owner_nickname = area->meta().owner_nickname;
  d.is_owner = access->is_owner;
  if (d.is_owner) d.atlas_id = area->meta().atlas_id;
  const std::optional<map::AtlasId>& folder = area->meta().atlas_id;
  d.host_hints = offered_hosts(m, folder ? m.scopes.atlas_entries(*folder) : m.scopes.area_entries(d.area_id));
  const std::uint64_t gen = d.generation;
  const map::AreaId id = d.area_id;
  const bool owner = d.is_owner;
  m.modal = Modal{std::move(d)};
  std::vector<window_kit::Task<Message>> loads;
  loads.push_back(load_friends(
      m, [gen](CloudResult<std::vector<FriendView>> r) { return of(share::FriendsLoaded{gen, std::move(r)}); }));
  loads.push_back(fetch_tree(m, id, gen));
  if (!owner) {
    // The account's snapshot holds no user id; a recipient's rights over
    // the grants they made need it.
    loads.push_back(window_kit::awaited<Message>(
        m.window_id, [api = *m.cloud.client] { return api.profile(); },
        [gen](CloudResult<cloud::api::UserProfile> r) { return of(share::ViewerLoaded{gen, std::move(r)}); }));
  } else {
    loads.push_back(window_kit::awaited<Message>(
        m.window_id, [api = *m.cloud.client, id] { return api.area_secrets(id); },
        [gen](CloudResult<std::vector<cloud::api::SecretEntity>> r) {
          return of(share::SecretsLoaded{gen, std::move(r)});
        }));
  }
  return Update::with_task(window_kit::Task<Message>::batch(std::move(loads)));
}

namespace {

std::string update_error(const CloudError& e) {
  return e.is<CloudError::NotFoundOrNoAccess>()
             ? std::string("Couldn't update — the grant may be gone, or the change isn't allowed.")
             : e.display();
}

}  // namespace

Update update_share(Model& m, ShareMessage message) {
  ShareDialog* d = open_dialog(m);
  if (d == nullptr) return Update::none();
  const auto mine = [&](std::uint64_t generation) { return generation == d->generation; };
  return std::visit(
      Overloaded{
          [&](share::FriendsLoaded& f) {
            if (mine(f.generation)) share_steps::take_friends(*d, f.result);
            return Update::none();
          },
          [&](share::ViewerLoaded& v) {
            if (mine(v.generation) && v.result) d->viewer_id = v.result->id;
            return Update::none();
          },
          [&](share::SecretsLoaded& s) {
            if (!mine(s.generation)) return Update::none();
            if (!s.result) {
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
            d->secret_counts = c;
            return Update::none();
          },
          [&](share::GrantsLoaded& g) {
            if (!mine(g.generation) || share_steps::grants_failed(*d, g.result)) return Update::none();
            std::set<boost::uuids::uuid> ids;
            for (const GrantTreeNode& n : *g.result) ids.insert(n.grant.id);
            if (d->selected_grant && !ids.contains(*d->selected_grant)) d->selected_grant.reset();
            if (d->edit && !ids.contains(d->edit->grant_id)) d->edit.reset();
            if (d->confirm_revoke && !ids.contains(*d->confirm_revoke)) share_steps::cancel_revoke(*d);
            d->grants = std::move(*g.result);
            d->error.reset();
            return Update::none();
          },
          [&](share::ScopeChanged& s) {
            const bool atlas = s.atlas && d->atlas_id.has_value();
            // A tick given for this area alone never rides along to the
            // whole folder: the folder's box must be ticked on its own.
            if (atlas != d->atlas_scope) d->flags.include_secrets = false;
            d->atlas_scope = atlas;
            return Update::none();
          },
          [&](share::FilterChanged& f) {
            d->filter = std::move(f.text);
            return Update::none();
          },
          [&](share::RecipientToggled& r) {
            share_steps::toggle_recipient(d->recipients, r.user, r.checked);
            return Update::none();
          },
          [&](share::FlagChanged& f) {
            share_steps::change_flag(*d, f.flag, f.value);
            return Update::none();
          },
          [&](share::HostHintToggled& h) {
            toggle_host_hint(d->host_hints, h.host, h.value);
            return Update::none();
          },
          // The window has no secrets review to open yet.
          [&](share::ReviewSecrets&) { return Update::none(); },
          [&](share::PreviewRequested&) {
            if (!d->is_owner) return Update::none();
            return preview_of(m, *d);
          },
          [&](share::PreviewLoaded& p) {
            if (!mine(p.generation)) return Update::none();
            if (!p.result) {
              d->preview = preview::Failed{p.result.error().display()};
            } else if (!*p.result) {
              d->preview = preview::Unavailable{"This audience can't see this area at all."};
            } else {
              d->preview = std::move(**p.result);
            }
            return Update::none();
          },
          [&](share::Submit&) {
            cloud::api::ShareScope scope = d->area_id;
            if (d->atlas_scope && d->atlas_id) scope = *d->atlas_id;
            return share_steps::submit(m, *d, scope, [](std::uint64_t gen, std::vector<ShareOutcome> r) {
              return of(share::SharesCreated{gen, std::move(r)});
            });
          },
          [&](share::SharesCreated& s) {
            if (!mine(s.generation)) return Update::none();
            return share_steps::take_outcomes(*d, std::move(s.results), of(share::AutoClose{d->generation}),
                                              fetch_tree(m, d->area_id, d->generation));
          },
          [&](share::AutoClose& a) {
            if (mine(a.generation) && d->done) m.modal.reset();
            return Update::none();
          },
          [&](share::GrantSelected& g) {
            if (d->selected_grant == g.grant) {
              d->selected_grant.reset();
            } else {
              d->selected_grant = g.grant;
            }
            return Update::none();
          },
          [&](share::EditGrant& e) {
            const GrantTreeNode* n = node_of(*d, e.grant);
            if (n == nullptr || !may_manage_grant(*d, *n)) return Update::none();
            d->confirm_revoke.reset();
            GrantEdit edit;
            edit.grant = n->grant;
            edit.grant_id = e.grant;
            edit.flags = {n->grant.can_edit, n->grant.can_reshare, n->grant.can_copy, n->grant.include_secrets,
                          n->grant.can_admin};
            edit.secrets_editable = d->is_owner && !n->grant.parent_grant_id;
            edit.admin_editable = edit.secrets_editable && n->grant.grantor_id == n->grant.owner_id;
            d->edit = std::move(edit);
            return Update::none();
          },
          [&](share::EditFlagChanged& f) {
            if (!d->edit) return Update::none();
            if (f.flag == GrantFlag::Secrets && !d->edit->secrets_editable) return Update::none();
            if (f.flag == GrantFlag::Admin && !d->edit->admin_editable) return Update::none();
            d->edit->flags.set(f.flag, f.value);
            return Update::none();
          },
          [&](share::CancelEdit&) {
            d->edit.reset();
            return Update::none();
          },
          [&](share::SaveEdit&) {
            if (!d->edit || d->edit->saving) return Update::none();
            const GrantFlags& f = d->edit->flags;
            const cloud::api::SharePatch patch = cloud::api::changed_rights(
                d->edit->grant, {f.can_edit, f.can_reshare, f.can_copy, f.include_secrets, f.can_admin});
            if (patch.empty()) {
              d->edit.reset();
              return Update::none();
            }
            d->edit->saving = true;
            d->edit->error.reset();
            const std::uint64_t gen = d->generation;
            const boost::uuids::uuid grant = d->edit->grant_id;
            return Update::with_task(window_kit::awaited<Message>(
                m.window_id, [api = *m.cloud.client, grant, patch] { return api.update_share(grant, patch); },
                [gen, grant](CloudResult<cloud::api::ShareGrant> r) {
                  return of(share::GrantUpdated{gen, std::move(r), grant});
                }));
          },
          [&](share::GrantUpdated& u) {
            if (!mine(u.generation)) return Update::none();
            const bool editing = d->edit && d->edit->grant_id == u.grant;
            if (u.result) {
              if (editing) d->edit.reset();
              return Update::with_task(fetch_tree(m, d->area_id, d->generation));
            }
            if (editing) {
              d->edit->saving = false;
              d->edit->error = update_error(u.result.error());
            }
            return Update::none();
          },
          [&](share::AskRevoke& a) {
            const GrantTreeNode* n = node_of(*d, a.grant);
            if (n == nullptr || !may_manage_grant(*d, *n)) return Update::none();
            d->edit.reset();
            d->confirm_revoke = a.grant;
            d->revoking = false;
            return Update::none();
          },
          [&](share::CancelRevoke&) {
            share_steps::cancel_revoke(*d);
            return Update::none();
          },
          [&](share::ConfirmRevoke&) {
            return share_steps::confirm_revoke(
                m, *d, [](std::uint64_t gen, const boost::uuids::uuid& grant, CloudStatus r) {
                  return of(share::Revoked{gen, grant, std::move(r)});
                });
          },
          [&](share::Revoked& r) {
            if (!mine(r.generation)) return Update::none();
            d->revoking = false;
            d->confirm_revoke.reset();
            if (r.result) {
              if (d->selected_grant == r.grant) d->selected_grant.reset();
              return Update::with_task(fetch_tree(m, d->area_id, d->generation));
            }
            d->error = share_steps::revoke_error(r.result.error());
            return Update::none();
          },
      },
      message);
}

}  // namespace korvel::ui::map_editor_window::modals
