// The map editor window's panes: one maximised is shown alone and its
// dividers hold still until the panes are restored; in the window's update
// and in its real view. With KORVEL_SHOTS set to a folder, each is also
// saved there as a picture at the window's opening and smallest sizes.

#include <QApplication>
#include <QSplitter>
#include <gtest/gtest.h>

#include "../../qt_app.h"
#include "ui/app/fonts.h"
#include "ui/windows/map_editor_window/view/window_view.h"
#include "ui/windows/map_editor_window/window_view_fixture.h"
#include "ui/windows/map_editor_window/window_shots.h"

namespace korvel::ui::map_editor_window {
namespace {

TEST_F(WindowFixture, AMaximisedPaneHoldsTheDividersUntilThePanesAreRestored) {
  const std::vector<float> opening = model->pane_ratios;
  struct Row {
    const char* what;
    Message message;
    std::optional<std::size_t> maximized;
    std::vector<float> ratios;
  } rows[] = {
      {"the canvas alone", message::MaximizePane{1}, 1, opening},
      {"a divider dragged meanwhile does not move", message::PaneResized{0, 0.4F}, 1, opening},
      {"another pane alone in its place", message::MaximizePane{2}, 2, opening},
      {"no such pane: nothing changes", message::MaximizePane{3}, 2, opening},
      {"restored", message::MaximizePane{std::nullopt}, std::nullopt, opening},
      {"the divider moves again", message::PaneResized{0, 0.4F}, std::nullopt, {0.4F, opening[1]}},
  };
  for (Row& row : rows) {
    EXPECT_FALSE(send(std::move(row.message)).has_value()) << row.what;
    EXPECT_EQ(model->maximized_pane, row.maximized) << row.what;
    EXPECT_EQ(model->pane_ratios, row.ratios) << row.what;
  }
}

class WindowPanes : public WindowViewFixture {
 protected:
  // Which panes show, and whether any divider can be dragged.
  std::pair<std::vector<bool>, bool> panes_shown() const {
    QSplitter* panes = view->panes();
    std::vector<bool> shown;
    bool draggable = false;
    for (int i = 0; i < panes->count(); ++i) {
      shown.push_back(panes->widget(i)->isVisibleTo(view.get()));
      // The first shown pane's divider is never shown.
      if (i > 0 && panes->handle(i)->isVisibleTo(view.get()) && panes->handle(i)->isEnabled()) draggable = true;
    }
    return {shown, draggable};
  }
};

TEST_F(WindowPanes, AMaximisedPaneIsShownAloneAndFillsThePaneGrid) {
  send(message::SelectArea{kArea});
  struct Row {
    std::optional<std::size_t> maximized;
    std::vector<bool> shown;
    bool draggable;
  } rows[] = {
      {1, {false, true, false}, false},
      {0, {true, false, false}, false},
      {2, {false, false, true}, false},
      {std::nullopt, {true, true, true}, true},
  };
  for (const Row& row : rows) {
    send(message::MaximizePane{row.maximized});
    view->sync();
    QApplication::processEvents();
    const std::string what = row.maximized ? std::to_string(*row.maximized) : "none";
    EXPECT_EQ(panes_shown(), std::pair(row.shown, row.draggable)) << what;
    save_shots(*view, "maximised-pane-" + what);
    if (row.maximized) {
      EXPECT_GE(view->panes()->widget(static_cast<int>(*row.maximized))->width(), view->panes()->width() - 1) << what;
    }
  }
  // Restored, each pane has room again.
  for (int i = 0; i < 3; ++i) EXPECT_GE(view->panes()->widget(i)->width(), view::kPaneMinimum);
}

}  // namespace
}  // namespace korvel::ui::map_editor_window
