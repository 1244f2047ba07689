// The area share dialog's form: the scope, the secrets' review, the submit
// and its outcomes.

#include "ui/windows/map_editor_window/modals/share_handlers.h"

namespace korvel::ui::map_editor_window::modals {

Update handle(Model&, ShareDialog& d, share::ScopeChanged& s) {
  const bool atlas = s.atlas && d.atlas_id.has_value();
  // A tick given for this area alone never rides along to the whole
  // folder: the folder's box must be ticked on its own.
  if (atlas != d.atlas_scope) d.flags.include_secrets = false;
  d.atlas_scope = atlas;
  return Update::none();
}

// The window has no secrets review to open yet.
Update handle(Model&, ShareDialog&, share::ReviewSecrets&) { return Update::none(); }

Update handle(Model& m, ShareDialog& d, share::Submit&) {
  cloud::api::ShareScope scope = d.area_id;
  if (d.atlas_scope && d.atlas_id) scope = *d.atlas_id;
  return share_steps::submit(m, d, scope, [](std::uint64_t gen, std::vector<ShareOutcome> r) {
    return window_message(share::SharesCreated{gen, std::move(r)});
  });
}

Update handle(Model& m, ShareDialog& d, share::SharesCreated& s) {
  return share_steps::take_outcomes(d, std::move(s.results), window_message(share::AutoClose{d.generation}),
                                    fetch_tree(m, d.area_id, d.generation));
}

}  // namespace korvel::ui::map_editor_window::modals
