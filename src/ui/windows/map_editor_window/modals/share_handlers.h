#pragma once

// The area share dialog's own handlers, one per message, in the file of
// its group: what the dialog loads and previews (share_update.cc), the
// form and its submit (share_form.cc), and the grants' tree with its edits
// and revokes (share_grants.cc). The messages it has alike with the folder
// share dialog are share_steps.h's. One without a handler does not compile
// (share_update.cc).

#include "ui/windows/map_editor_window/modals/share_dialog.h"
#include "ui/windows/map_editor_window/modals/share_steps.h"
#include "ui/windows/map_editor_window/modals/share_update.h"

namespace korvel::ui::map_editor_window::modals {

// What the dialog loads: the viewer, the secrets, the grants, the preview.
Update handle(Model& m, ShareDialog& d, share::ViewerLoaded& v);
Update handle(Model& m, ShareDialog& d, share::SecretsLoaded& s);
Update handle(Model& m, ShareDialog& d, share::GrantsLoaded& g);
Update handle(Model& m, ShareDialog& d, share::PreviewRequested& p);
Update handle(Model& m, ShareDialog& d, share::PreviewLoaded& p);

// The form: the scope, the secrets' review, the submit and its outcomes.
Update handle(Model& m, ShareDialog& d, share::ScopeChanged& s);
Update handle(Model& m, ShareDialog& d, share::ReviewSecrets& r);
Update handle(Model& m, ShareDialog& d, share::Submit& s);
Update handle(Model& m, ShareDialog& d, share::SharesCreated& s);

// The grants' tree: the selection, a grant's edit, its revoke.
Update handle(Model& m, ShareDialog& d, share::GrantSelected& g);
Update handle(Model& m, ShareDialog& d, share::EditGrant& e);
Update handle(Model& m, ShareDialog& d, share::EditFlagChanged& f);
Update handle(Model& m, ShareDialog& d, share::CancelEdit& c);
Update handle(Model& m, ShareDialog& d, share::SaveEdit& s);
Update handle(Model& m, ShareDialog& d, share::GrantUpdated& u);
Update handle(Model& m, ShareDialog& d, share::AskRevoke& a);
Update handle(Model& m, ShareDialog& d, share::ConfirmRevoke& c);
Update handle(Model& m, ShareDialog& d, share::Revoked& r);

// The dialog's message wrapped as the window's.
Message window_message(ShareMessage m);
// The grant of that id in the loaded tree; none while the tree is not
// loaded or holds no such grant.
const cloud::api::GrantTreeNode* node_of(const ShareDialog& d, const boost::uuids::uuid& id);

}  // namespace korvel::ui::map_editor_window::modals
