#pragma once

// The bodies of a session's panes under their title bars. The main pane
// carries the whole session: its scrollback, its command line, its toast
// and the link question. Another pane shows its own scrollback, or nothing
// when it holds only script widgets.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QWidget>

#include "base/secret_memory.h"
#include "theme/builtins.h"
#include "theme/theme.h"
#include "ui/command_line/session_input.h"
#include "ui/components/session_pane/overlays.h"
#include "ui/sessions/managed_session.h"
#include "ui/terminal/terminal_pane.h"
#include "ui/view_kit/region.h"

namespace korvel::ui {
class SplitTerminalPane;
}
namespace korvel::ui::hotkeys {
class HotkeyMatchingInput;
}
namespace korvel::ui::script_widgets {
class WidgetLayer;
}

namespace korvel::ui::session_pane {

struct BodyEvents {
  SessionSink session;
  LinkHandler link;  // a link clicked in one of the session's terminals
};

// A terminal kept in step with one buffer: it lays out again only when the
// buffer or the display preferences changed since it last did.
class TerminalView {
 public:
  TerminalView(QWidget* parent, std::shared_ptr<PaneSelection> selection, LinkHandler link);
  ~TerminalView();
  TerminalView(const TerminalView&) = delete;
  TerminalView& operator=(const TerminalView&) = delete;
  void show_buffer(const std::shared_ptr<TerminalBuffer>& buffer);
  [[nodiscard]] SplitTerminalPane* widget() const { return terminal_; }

 private:
  SplitTerminalPane* terminal_;
  std::shared_ptr<TerminalBuffer> buffer_;  // kept alive while shown
  std::uint64_t revision_ = 0;
  std::uint64_t prefs_version_ = 0;
};

// The narrowest a pane's terminal may be made: a readable line of text at
// the current terminal font, its padding and its scroll bar.
[[nodiscard]] int readable_terminal_width();
// The narrowest a pane that shows only script widgets may be made.
inline constexpr int kWidgetPaneMinimumWidth = 100;

class MainPaneBody : public QWidget {
 public:
  MainPaneBody(session::SessionId session, BodyEvents events, QWidget* parent = nullptr);
  ~MainPaneBody() override;

  // Brings the body in line with the session. The command line's pending
  // widget operation and focus request are carried out once each, and
  // reported served to the session.
  void sync(const sessions::ManagedSession& session, const theme::Theme& theme);

  [[nodiscard]] SplitTerminalPane* terminal() const { return terminal_.widget(); }
  [[nodiscard]] hotkeys::HotkeyMatchingInput* input() const { return input_; }
  [[nodiscard]] const PaneSelection& selection() const { return *selection_; }
  [[nodiscard]] script_widgets::WidgetLayer* widget_layer() const { return widget_layer_; }
  // Never narrower than a readable terminal.
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place_layers();
  void sync_command_line(const sessions::ManagedSession& session);
  void sync_layers(const sessions::ManagedSession& session, const theme::Theme& theme);

  BodyEvents events_;
  std::shared_ptr<PaneSelection> selection_ = std::make_shared<PaneSelection>();
  bool link_followed_ = false;  // the release that followed it is not a click on the pane
  QWidget* terminal_area_;
  TerminalView terminal_;
  hotkeys::HotkeyMatchingInput* input_;
  std::uint64_t input_prefs_version_ = 0;
  std::uint64_t width_prefs_version_ = 0;  // the display preferences the minimum width was told for
  std::uint64_t served_request_ = 0;  // the session's last command-line request carried out here
  // The session's input as the command line last showed it. Its text may be
  // a password the server asked for, so it is wiped when it goes.
  struct ShownInput {
    explicit ShownInput(const session_input::SessionInput& input) : text(input.text()), clears(input.clears()) {}
    ShownInput(const ShownInput&) = delete;
    ShownInput& operator=(const ShownInput&) = delete;
    ~ShownInput() { wipe(text); }
    bool operator==(const session_input::SessionInput& input) const {
      return text == input.text() && clears == input.clears();
    }
    std::string text;
    std::uint64_t clears;
  };
  view_kit::Region<ShownInput> shown_input_;
  struct InputLook {
    theme::builtins::TextInputStyle active;
    theme::builtins::TextInputStyle hovered;
    bool operator==(const InputLook&) const = default;
  };
  view_kit::Region<InputLook> input_look_;
  script_widgets::WidgetLayer* widget_layer_;
  ToastLayer* toast_ = nullptr;
  LinkDialogLayer* dialog_ = nullptr;
};

class OtherPaneBody : public QWidget {
 public:
  OtherPaneBody(BodyEvents events, QWidget* parent = nullptr);
  // `display` is null when the session has no display for the pane.
  void sync(const sessions::PaneDisplay* display, const sessions::ManagedSession& session,
            const theme::Theme& theme);
  [[nodiscard]] SplitTerminalPane* terminal() const { return terminal_ ? terminal_->widget() : nullptr; }
  [[nodiscard]] script_widgets::WidgetLayer* widget_layer() const { return widget_layer_; }
  // A readable terminal when it shows one, else room for its widgets.
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place_widgets();
  BodyEvents events_;
  script_widgets::WidgetLayer* widget_layer_;
  std::shared_ptr<PaneSelection> selection_ = std::make_shared<PaneSelection>();
  std::unique_ptr<TerminalView> terminal_;
  std::uint64_t width_prefs_version_ = 0;
};

}  // namespace korvel::ui::session_pane
