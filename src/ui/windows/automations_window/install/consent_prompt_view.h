#pragma once

// The consent prompt of an install: what the package and everything it
// brings along will and will not be able to do, the packages installed
// beside it, notes of the planning, what blocks the install, and the three
// buttons. The window hosts it and turns its messages into its own.

#include <functional>
#include <variant>

#include <QWidget>

#include "core/package_plan/install_flow.h"
#include "core/package_plan/install_permission_lines.h"
#include "ui/view_kit/region.h"

class QVBoxLayout;

namespace korvel::ui::automations_window::install {

namespace consent {
struct Grant {
  bool enable = false;
};
struct Dismiss {};
}  // namespace consent
using ConsentMessage = std::variant<consent::Grant, consent::Dismiss>;

// One can-line: the bullet, the text and its detail in the monospaced font.
QWidget* consent_can_row(const package_plan::CanLine& line);
QWidget* consent_cannot_row(const QString& text);

class ConsentPromptView : public QWidget {
 public:
  using Send = std::function<void(ConsentMessage)>;
  explicit ConsentPromptView(Send send, QWidget* parent = nullptr);

  void show_prompt(const package_plan::ConsentPrompt& prompt);

 private:
  QWidget* build(const package_plan::ConsentPrompt& prompt);

  Send send_;
  QVBoxLayout* holder_ = nullptr;
  QWidget* shown_ = nullptr;
  view_kit::Region<package_plan::ConsentPrompt> region_;
};

}  // namespace korvel::ui::automations_window::install
