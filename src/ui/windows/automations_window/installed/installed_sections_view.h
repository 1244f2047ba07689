#pragma once

// The sections of the installed package scene that say what a package may
// do, what update it holds back and what goes with its uninstall, with the
// small builders the scene's other parts share.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

#include "ui/view_kit/button.h"
#include "ui/windows/automations_window/records.h"
#include "ui/windows/automations_window/view/common.h"
#include "ui/windows/automations_window/view/scenes.h"

class QHBoxLayout;
class QLabel;
class QPushButton;
class QWidget;

namespace korvel::ui::automations_window::installed {

// The derived values every part reads.
struct Facts {
  std::string spec;
  std::string name;
  bool eff = false;
  bool controllable = false;
  bool dep_only = false;
  std::vector<std::string> dependents;
  bool via_dependency = false;
  // Whether the lock has an entry of its own (with its own consent).
  bool in_lock = false;
  const records::UpdateDelta* delta = nullptr;
};

Facts facts_of(const State& window);

// Display names joined by ", ".
std::string names_of(const std::vector<std::string>& specs);
// A wrapped label.
QLabel* text(std::string_view s, int size, view::TextStyle tone = view::TextStyle::Default);
QWidget* column_of(int spacing, std::initializer_list<QWidget*> parts);
// A filler, then the buttons.
QHBoxLayout* trailing_row(std::initializer_list<QWidget*> buttons);
QPushButton* action(const QString& caption, view_kit::ButtonLook look, const view::Sink& sink, Message m, const QString& id);

QWidget* update_card(const records::UpdateDelta& delta, const view::Sink& sink);
QWidget* permissions(const State& window, const Facts& facts, const view::Sink& sink);
QWidget* removal(const State& window, const Facts& facts, const view::Sink& sink);

}  // namespace korvel::ui::automations_window::installed
