#pragma once

// The connect dialog's view: a sidebar of servers and a details pane that
// shows a server form, a profile form, a deletion confirmation, the selected
// server's profiles or a starting hint. It draws from the dialog's State
// alone and turns every user action into a connect::Message.

#include <functional>
#include <string>
#include <string_view>

#include <QWidget>

#include "ui/components/connect/connect.h"
#include "ui/components/connect/view_parts.h"

class QVBoxLayout;

namespace korvel::ui::connect {

class ConnectView : public QWidget {
 public:
  explicit ConnectView(view_parts::Send send, QWidget* parent = nullptr);

  // Shows `state`. A page is rebuilt only when what it shows changed shape;
  // otherwise its inputs are brought up to date in place, so the one being
  // typed into keeps its focus and cursor.
  void render(const State& state);

  // Focuses the text input with that identifier; false when none is shown.
  bool focus_input(std::string_view id);

 private:
  void replace(QWidget*& current, QVBoxLayout* holder, QWidget* next);
  void sync(const State& state);

  view_parts::Send send_;
  view_parts::Live live_;
  QVBoxLayout* sidebar_holder_ = nullptr;
  QVBoxLayout* details_holder_ = nullptr;
  QWidget* sidebar_ = nullptr;
  QWidget* details_ = nullptr;
  std::string sidebar_key_;
  std::string details_key_;
};

}  // namespace korvel::ui::connect
