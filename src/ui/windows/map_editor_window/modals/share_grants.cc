// The area share dialog's tree of grants: the selected grant, a grant's
// edit of its rights, and its revoke.

#include "ui/window_kit/awaited.h"
#include "ui/windows/map_editor_window/modals/share_handlers.h"

#include "cloud/api/cloud_api_client.h"

namespace korvel::ui::map_editor_window::modals {

namespace {

using cloud::api::CloudError;
using cloud::api::GrantTreeNode;

std::string update_error(const CloudError& e) {
  return e.is<CloudError::NotFoundOrNoAccess>()
             ? std::string("Couldn't update — the grant may be gone, or the change isn't allowed.")
             : e.display();
}

}  // namespace

Update handle(Model&, ShareDialog& d, share::GrantSelected& g) {
  // Selecting the selected grant again clears the selection.
  if (d.selected_grant == g.grant) {
    d.selected_grant.reset();
  } else {
    d.selected_grant = g.grant;
  }
  return Update::none();
}

Update handle(Model&, ShareDialog& d, share::EditGrant& e) {
  const GrantTreeNode* n = node_of(d, e.grant);
  // The grant is looked up in the tree as loaded now: a click on a row that a reload has since
  // removed does nothing.
  if (n == nullptr || !may_manage_grant(d, *n)) return Update::none();
  // An edit and a revoke question are never open together; AskRevoke clears the edit in the same
  // way.
  d.confirm_revoke.reset();
  GrantEdit edit;
  edit.grant = n->grant;
  edit.grant_id = e.grant;
  // Positional, so the order must match the fields of GrantFlags: edit, reshare, copy, secrets,
  // admin.
  edit.flags = {n->grant.can_edit, n->grant.can_reshare, n->grant.can_copy, n->grant.include_secrets,
                n->grant.can_admin};
  edit.secrets_editable = d.is_owner && !n->grant.parent_grant_id;
  // Admin is the narrower of the two. For the owner, a grant without a parent but made by another
  // grantor has secrets editable and admin not; a grant with a parent has neither.
  edit.admin_editable = edit.secrets_editable && n->grant.grantor_id == n->grant.owner_id;
  d.edit = std::move(edit);
  return Update::none();
}

Update handle(Model&, ShareDialog& d, share::EditFlagChanged& f) {
  if (!d.edit) return Update::none();
  if (f.flag == GrantFlag::Secrets && !d.edit->secrets_editable) return Update::none();
  if (f.flag == GrantFlag::Admin && !d.edit->admin_editable) return Update::none();
  d.edit->flags.set(f.flag, f.value);
  return Update::none();
}

Update handle(Model&, ShareDialog& d, share::CancelEdit&) {
  d.edit.reset();
  return Update::none();
}

Update handle(Model& m, ShareDialog& d, share::SaveEdit&) {
  if (!d.edit || d.edit->saving) return Update::none();
  const GrantFlags& f = d.edit->flags;
  // The patch is worked out against the grant as it was when editing began, not against a tree
  // reloaded since. If it comes out empty, the edit just closes and no request is sent.
  const cloud::api::SharePatch patch = cloud::api::changed_rights(
      d.edit->grant, {f.can_edit, f.can_reshare, f.can_copy, f.include_secrets, f.can_admin});
  if (patch.empty()) {
    d.edit.reset();
    return Update::none();
  }
  d.edit->saving = true;
  d.edit->error.reset();
  const std::uint64_t gen = d.generation;
  // Copied out because the edit may be cancelled, or replaced by another grant's, before the
  // answer comes; the id travels with the answer to tell them apart.
  const boost::uuids::uuid grant = d.edit->grant_id;
  return Update::with_task(window_kit::awaited<Message>(
      m.window_id, [api = *m.cloud.client, grant, patch] { return api.update_share(grant, patch); },
      [gen, grant](cloud::api::CloudResult<cloud::api::ShareGrant> r) {
        return window_message(share::GrantUpdated{gen, std::move(r), grant});
      }));
}

Update handle(Model& m, ShareDialog& d, share::GrantUpdated& u) {
  // An answer touches the open edit only if that edit is for the same grant. If the user saved
  // grant A and then opened B, A's answer leaves B's flags and error alone and just reloads the
  // tree.
  const bool editing = d.edit && d.edit->grant_id == u.grant;
  if (u.result) {
    if (editing) d.edit.reset();
    return Update::with_task(fetch_tree(m, d.area_id, d.generation));
  }
  if (editing) {
    // The edit stays open with the user's flags, and clearing saving lets SaveEdit run again.
    d.edit->saving = false;
    d.edit->error = update_error(u.result.error());
  }
  // The service may have stored the change all the same.
  return Update::with_task(fetch_tree(m, d.area_id, d.generation));
}

Update handle(Model&, ShareDialog& d, share::AskRevoke& a) {
  const GrantTreeNode* n = node_of(d, a.grant);
  if (n == nullptr || !may_manage_grant(d, *n)) return Update::none();
  d.edit.reset();
  d.confirm_revoke = a.grant;
  d.revoking = false;
  return Update::none();
}

Update handle(Model& m, ShareDialog& d, share::ConfirmRevoke&) {
  return share_steps::confirm_revoke(m, d, [](std::uint64_t gen, const boost::uuids::uuid& grant,
                                              cloud::api::CloudStatus r) {
    return window_message(share::Revoked{gen, grant, std::move(r)});
  });
}

Update handle(Model& m, ShareDialog& d, share::Revoked& r) {
  d.revoking = false;
  d.confirm_revoke.reset();
  if (r.result) {
    // The revoked grant must not stay selected, but a selection the user has moved to another
    // grant meanwhile is kept.
    if (d.selected_grant == r.grant) d.selected_grant.reset();
    return Update::with_task(fetch_tree(m, d.area_id, d.generation));
  }
  // Recorded before the reload, which leaves a change's failure standing.
  share_steps::change_failed(d, share_steps::revoke_error(r.result.error()));
  return Update::with_task(fetch_tree(m, d.area_id, d.generation));
}

}  // namespace korvel::ui::map_editor_window::modals
