// The window's messages that open the dialogs of modals/ and pass each
// dialog its own messages.

#include "ui/windows/map_editor_window/handlers.h"
#include "ui/windows/map_editor_window/modals/copy_update.h"
#include "ui/windows/map_editor_window/modals/secrets_update.h"
#include "ui/windows/map_editor_window/modals/share_atlas_update.h"
#include "ui/windows/map_editor_window/modals/share_update.h"
#include "ui/windows/map_editor_window/modals/transfer_update.h"

namespace korvel::ui::map_editor_window {

// The opening message names the map to transfer, so it need not be the one selected in the model.
Update handle(Model& m, message::OpenTransferArea& o) { return modals::open_transfer_area(m, o.area); }
Update handle(Model& m, message::OpenTransferAtlas& o) { return modals::open_transfer_atlas(m, o.atlas); }
// The inner message is moved out, so t.message must not be read after this call. The other
// dialogs' own messages are passed on in the same way.
Update handle(Model& m, message::Transfer& t) { return modals::update_transfer(m, std::move(t.message)); }
// The message is left unnamed because nothing in it is used: the dialog has just the model to tell
// it what to share.
Update handle(Model& m, message::OpenShare&) { return modals::open_share_dialog(m); }
Update handle(Model& m, message::Share& s) { return modals::update_share(m, std::move(s.message)); }
Update handle(Model& m, message::OpenShareAtlas& o) { return modals::open_share_atlas_dialog(m, o.atlas); }
Update handle(Model& m, message::ShareAtlas& s) { return modals::update_share_atlas(m, std::move(s.message)); }
// Like the duplicate dialog below, this one is opened from the model alone, with no map id passed
// along.
Update handle(Model& m, message::OpenCopyToMyMaps&) { return modals::open_copy_to_my_maps(m); }
Update handle(Model& m, message::OpenDuplicateArea&) { return modals::open_duplicate_area(m); }
Update handle(Model& m, message::Copy& c) { return modals::update_copy(m, std::move(c.message)); }
Update handle(Model& m, message::OpenSecretsReview&) { return modals::open_secrets_review(m); }
Update handle(Model& m, message::Secrets& s) { return modals::update_secrets(m, std::move(s.message)); }

}  // namespace korvel::ui::map_editor_window
