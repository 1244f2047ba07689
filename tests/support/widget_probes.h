#pragma once

// What widget tests ask of a window or view: a child it shows under an
// object name, the event loop turned until replaced parts are gone, and a
// picture of it as drawn. Header-only: it needs Qt, which the test support
// library does not link.

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QString>
#include <QWidget>

namespace korvel::test {

// The child of that type and object name while it is shown; none when it is
// hidden, gone or `root` is none.
template <class W = QWidget>
W* shown(const QWidget* root, const QString& name) {
  if (root == nullptr) return nullptr;
  auto* w = root->findChild<W*>(name);
  return w != nullptr && w->isVisible() ? w : nullptr;
}

template <class W = QWidget>
W* shown(const QWidget& root, const QString& name) {
  return shown<W>(&root, name);
}

// Runs what is posted, the deferred deletes of replaced parts first, for a
// few rounds: a view's sync may post more for the next turn.
inline void settle(int rounds = 3) {
  for (int i = 0; i < rounds; ++i) {
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  }
}

// Counts the paints a widget is sent from its making on.
class PaintCount : public QObject {
 public:
  explicit PaintCount(QWidget* w) { w->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// The widget as drawn, in the format pictures are compared in.
inline QImage screenshot(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

}  // namespace korvel::test
