// The map binding's toast on a session's main pane: its button carries the
// action's label and sends ToastAction; a toast without one has no button.
// With KORVEL_SHOTS_DIR set, the toasts are also grabbed there as PNGs.

#include <cstdlib>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "../../qt_app.h"
#include "ui/components/session_pane/session_pane_view.h"

namespace korvel::ui::session_pane {
namespace {

using sessions::BindTarget;
using sessions::BindToastAction;
using sessions::ToastButton;

// Both toast actions point at this id, but nothing here compares it: the word 'Coast' on screen
// comes from the row's own text.
const map::AtlasId kCoast{{{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}}};

// The pane is built once per test and then driven by changing the session and calling sync().
// Member order matters: the view is declared after the session and the sent list, so it is
// destroyed before the things its callbacks and state point to.
struct BindToastViewTest : ::testing::Test {
  QApplication& qt = korvel::test::qt_app();
  sessions::ManagedSession session{7, std::make_shared<const std::string>("dune"), nullptr, std::nullopt};
  std::vector<sessions::Message> sent;
  std::unique_ptr<SessionPaneView> view;
  PaneState state;

  BindToastViewTest() {
    session.profile_name = "hero";
    state.session = &session;
    PaneEvents events;
    events.session = [this](sessions::Message m) { sent.push_back(std::move(m)); };
    events.toggle_hidden = [] {};
    events.drag = [] {};
    events.link = [](const lines::LinkAction&, bool, bool, bool) {};
    view = std::make_unique<SessionPaneView>(layout::PaneRef{7, 0}, std::move(events));
    view->resize(600, 400);
    view->show();
    sync();
  }
  // Deferred deletes are sent by hand because processEvents() leaves them queued; without that, a
  // lookup by name could still find a widget that was given up during this sync.
  void sync() {
    view->sync(state, theme::korvel());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  }
  // Null stands for both missing and hidden. Visibility depends on the parents too, which is why
  // the constructor shows the view.
  QWidget* toast() const {
    auto* w = view->findChild<QWidget*>(QStringLiteral("session-toast"));
    return w != nullptr && w->isVisible() ? w : nullptr;
  }
  QPushButton* button() const {
    auto* w = view->findChild<QPushButton*>(QStringLiteral("session-toast-action"));
    return w != nullptr && w->isVisible() ? w : nullptr;
  }
  // Does nothing unless the variable is set. A row's shot name gets the width added, as in
  // toast-bound-600.png.
  void shoot(const char* name) {
    if (const char* dir = std::getenv("KORVEL_SHOTS_DIR")) {
      view->grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
    }
  }
};

TEST_F(BindToastViewTest, TheButtonSaysWhatItDoesAndSendsTheAction) {
  const struct {
    const char* shot;
    const char* text;
    ToastButton button;
  } rows[] = {
      {"toast-bound", "'Coast' now shows on dune", {"Undo", {BindToastAction::Kind::UndoBind, BindTarget::atlas(kCoast)}}},
      {"toast-rescue", "Rooms here match 'Coast' (shown on moo, tintin)",
       {"Show here too", {BindToastAction::Kind::ShowHere, BindTarget::atlas(kCoast)}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.shot);
    for (const QSize size : {QSize(600, 400), QSize(320, 200)}) {
      view->resize(size);
      (void)session.show_bind_toast(row.text, row.button);
      // The toast lives in the session, so it reaches the widgets only through this call, after
      // the new size is in place.
      sync();
      ASSERT_NE(toast(), nullptr);
      ASSERT_NE(button(), nullptr);
      EXPECT_EQ(button()->text().toStdString(), row.button.label);
      EXPECT_EQ(toast()->findChild<QLabel*>()->text().toStdString(), row.text);
      EXPECT_LE(toast()->geometry().right(), view->width()) << "the toast stays inside the pane";
      shoot((std::string(row.shot) + "-" + std::to_string(size.width())).c_str());
      // Drops what earlier rounds sent, so that the count below covers this click alone.
      sent.clear();
      QTest::mouseClick(button(), Qt::LeftButton);
      // The command line's own messages left out: the click blurs it.
      std::erase_if(sent, [](const auto& m) { return std::holds_alternative<sessions::Input>(m); });
      // The message is recorded but not applied to the session, so the toast stays until the next
      // round replaces it.
      ASSERT_EQ(sent.size(), 1U);
      EXPECT_TRUE(std::holds_alternative<sessions::ToastAction>(sent[0]));
    }
  }
  // A newer toast without an action takes the button away.
  (void)session.show_bind_toast("Map saved");
  sync();
  ASSERT_NE(toast(), nullptr);
  EXPECT_EQ(button(), nullptr);
  // Clearing the session's field is enough; the next sync takes the widget down.
  session.toast.reset();
  sync();
  EXPECT_EQ(toast(), nullptr);
}

}  // namespace
}  // namespace korvel::ui::session_pane
