/*
 * Closes the loop between view, state and background work. A message changes state_ and the view
 * is redrawn; then either an event goes to the owner or the task's effects run, and their answers
 * come back through send().
 */
#include "ui/components/connect/connect_dialog.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QVBoxLayout>

namespace korvel::ui::connect {

ConnectDialog::ConnectDialog(State state, EventHandler on_event, QWidget* parent)
    : QWidget(parent), state_(std::move(state)), on_event_(std::move(on_event)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new ConnectView([this](Message m) { send(std::move(m)); }, this);
  layout->addWidget(view_);
  view_->render(state_);
}

void ConnectDialog::send(Message message) {
  UpdateResult result = connect::update(state_, std::move(message));
  // Drawn before the task runs, because a focus effect looks for an input that this render may
  // have just built.
  view_->render(state_);
  if (result.event) {
    if (on_event_) on_event_(*result.event);
    return;
  }
  run(result.task);
}

void ConnectDialog::run(const Task& task) {
  for (const Effect& effect : task.effects) {
    if (const auto* focus = std::get_if<task::Focus>(&effect)) {
      view_->focus_input(focus->input);
      continue;
    }
    // Raised here and lowered in the posted lambda, both on the interface thread, so the count
    // needs no lock.
    ++pending_;
    // The result is posted through the application object, which outlives
    // the dialog; the guard drops it if the dialog closed meanwhile.
    QThreadPool::globalInstance()->start([home = state_.home, effect, guard = QPointer<ConnectDialog>(this)] {
      std::optional<Message> result = perform(home, effect);
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [guard, result = std::move(result)]() mutable {
            if (!guard) return;
            --guard->pending_;
            if (result) guard->send(std::move(*result));
          },
          Qt::QueuedConnection);
    });
  }
}

}  // namespace korvel::ui::connect
