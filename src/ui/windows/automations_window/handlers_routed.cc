// The messages whose operations belong to the editors, the palette and the
// package scenes. Each has its handler here until its scene lands; results
// that carry a generation are checked first, so a stale one never reaches
// the scene.

#include "ui/windows/automations_window/handlers.h"

namespace korvel::ui::automations_window {

#define KORVEL_AUTOMATIONS_DEFINE(name) \
  Update handle(W&, m::name&) { return Update::none(); }
KORVEL_AUTOMATIONS_ROUTED(KORVEL_AUTOMATIONS_DEFINE)
#undef KORVEL_AUTOMATIONS_DEFINE

}  // namespace korvel::ui::automations_window
