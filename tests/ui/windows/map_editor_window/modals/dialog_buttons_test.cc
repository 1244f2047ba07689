// Which maps offer the toolbar's Share and Transfer…: sharing for a cloud
// map its owner or a re-sharing recipient sees, transfer for the user's own
// cloud map (a map of this device has nothing the service could hand over).

#include <gtest/gtest.h>

#include "ui/windows/map_editor_window/toolbar/toolbar.h"
#include "ui/windows/map_editor_window/window_fixture.h"

namespace korvel::ui::map_editor_window {
namespace {

TEST_F(WindowFixture, ShareAndTransferAreOfferedByWhatTheViewerMayDo) {
  struct Case {
    const char* what;
    std::optional<map::AreaAccess> access;
    bool share;
    bool transfer;
  };
  const Case cases[] = {
      {"a map of this device", std::nullopt, false, false},
      {"the owner's cloud map", map::AreaAccess{.is_owner = true}, true, true},
      {"a recipient who may re-share", map::AreaAccess{.can_reshare = true}, true, false},
      {"a recipient who may edit, not re-share", map::AreaAccess{.can_edit = true}, false, false},
      {"an admin", map::AreaAccess{.can_admin = true}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto doc = mapper::area_doc(3, {mapper::room(1, "Hall")});
    doc.area.access = c.access;
    backend->put_area(doc);
    load();
    model->editor.set_area(mapper::area_id(3));
    const toolbar::Controls controls = toolbar::controls(*model);
    EXPECT_EQ(controls.share, c.share);
    EXPECT_EQ(controls.transfer, c.transfer);
    EXPECT_EQ(controls.area, mapper::area_id(3));
  }
  model->editor.set_area(std::nullopt);
  EXPECT_FALSE(toolbar::controls(*model).share);
  EXPECT_FALSE(toolbar::controls(*model).transfer);
}

}  // namespace
}  // namespace korvel::ui::map_editor_window
