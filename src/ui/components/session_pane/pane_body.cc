#include "ui/components/session_pane/pane_body.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "theme/builtins.h"
#include "theme/qt_style.h"
#include "ui/hotkeys/hotkey_matching_input.h"
#include "ui/hotkeys/qt_keys.h"
#include "ui/prefs/terminal_prefs.h"
#include "ui/script_widgets/widget_layer.h"
#include "ui/terminal/scroll_bar.h"
#include "ui/terminal/split_terminal_pane.h"
#include "ui/terminal/terminal_pane.h"

namespace korvel::ui::session_pane {
namespace {

// Top, right, bottom, left of every pane body.
constexpr QMargins kBodyMargins(10, 6, 10, 10);  // left, top, right, bottom
constexpr int kColumnSpacing = 10;

// Where the main pane's terminal sits. A left release that reaches it was
// not taken by the terminal for a link, so it is a click on the pane.
class TerminalArea : public QWidget {
 public:
  TerminalArea(std::function<void()> clicked, QWidget* parent) : QWidget(parent), clicked_(std::move(clicked)) {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    event->accept();
    if (event->button() == Qt::LeftButton) clicked_();
  }

 private:
  std::function<void()> clicked_;
};

QString css(const theme::Color& c) {
  const QColor q = theme::to_qcolor(c);
  return QStringLiteral("rgba(%1, %2, %3, %4)").arg(q.red()).arg(q.green()).arg(q.blue()).arg(q.alpha());
}

QString command_line_sheet(const theme::builtins::TextInputStyle& active,
                           const theme::builtins::TextInputStyle& hovered) {
  const auto background = [](const theme::Background& b) {
    if (const auto* c = std::get_if<theme::Color>(&b)) return css(*c);
    const auto& stops = std::get<theme::Gradient>(b).stops;
    return stops.empty() ? QStringLiteral("transparent") : css(stops.front().color);
  };
  return QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: %4px; "
                        "selection-background-color: %5; } QLineEdit:hover:!focus { border-color: %6; }")
      .arg(background(active.background), css(active.value), css(active.border.color))
      .arg(active.border.radius[0])
      .arg(css(active.selection), css(hovered.border.color));
}

// A band of script widgets takes at most half of the terminal's room and
// lies this far above its text, never over it.
constexpr int kBandGap = 6;

// Gives the widgets of `layer` a band at the top of `area` (the terminal's
// room in its parent's coordinates, unchanged by the band) and moves the
// terminal's content below it by the margin of `holder`.
void place_widget_band(script_widgets::WidgetLayer& layer, QWidget& holder, const QRect& area) {
  const bool band = layer.holds_widgets() && !layer.covers_terminal();
  const int height = band ? layer.band_height(area.width(), area.height() / 2) : 0;
  layer.set_band(band);
  layer.setGeometry(band ? QRect(area.x(), area.y(), area.width(), height) : area);
  const QMargins margins(0, band && height > 0 ? height + kBandGap : 0, 0, 0);
  if (holder.layout() != nullptr && holder.layout()->contentsMargins() != margins) {
    holder.layout()->setContentsMargins(margins);
  }
}

// Columns of the terminal font that a pane keeps however many sessions
// share the window; past that the grid scrolls. A line length set shorter
// is kept instead.
constexpr int kReadableColumns = 30;

bool selection_empty(const PaneSelection& selection) {
  const auto range = selection.range();
  return !range || range->first == range->second;
}

}  // namespace

int readable_terminal_width() {
  const auto prefs = prefs::current();
  thread_local std::uint64_t version = ~std::uint64_t{0};
  thread_local int width = 0;
  if (prefs->version != version) {
    const int columns = prefs->line_length ? std::min<int>(*prefs->line_length, kReadableColumns) : kReadableColumns;
    const double advance = QFontMetricsF(terminal_font(*prefs)).horizontalAdvance(QLatin1Char('0'));
    width = static_cast<int>(std::ceil(columns * advance)) + 2 * TerminalPane::kPadding + ScrollBar::kWidth;
    version = prefs->version;
  }
  return width;
}

TerminalView::TerminalView(QWidget* parent, std::shared_ptr<PaneSelection> selection, LinkHandler link)
    : terminal_(new SplitTerminalPane(parent)) {
  terminal_->set_selection_cell(std::move(selection));
  terminal_->set_on_link(std::move(link));
  if (parent != nullptr && parent->layout() != nullptr) parent->layout()->addWidget(terminal_);
}

TerminalView::~TerminalView() {
  // The widget must not draw a buffer it no longer keeps alive.
  terminal_->set_buffer(nullptr);
  terminal_->hide();
  terminal_->deleteLater();
}

void TerminalView::show_buffer(const std::shared_ptr<TerminalBuffer>& buffer) {
  const std::uint64_t prefs_version = prefs::current()->version;
  if (buffer != buffer_) {
    buffer_ = buffer;
    terminal_->set_buffer(buffer_.get());
  } else if (buffer_ && buffer_->revision() == revision_ && prefs_version == prefs_version_) {
    return;
  } else {
    terminal_->refresh();
  }
  revision_ = buffer_ ? buffer_->revision() : 0;
  prefs_version_ = prefs_version;
}

MainPaneBody::MainPaneBody(session::SessionId session, BodyEvents events, QWidget* parent)
    : QWidget(parent),
      events_(std::move(events)),
      terminal_area_(new TerminalArea(
          [this] {
            if (std::exchange(link_followed_, false)) return;
            events_.session(sessions::PaneClicked{selection_empty(*selection_)});
          },
          this)),
      terminal_(terminal_area_, selection_,
                [this](const lines::LinkAction& action, bool shift, bool ctrl, bool alt) {
                  link_followed_ = true;
                  if (events_.link) events_.link(action, shift, ctrl, alt);
                }),
      input_(new hotkeys::HotkeyMatchingInput(this)),
      widget_layer_(new script_widgets::WidgetLayer(this)) {
  setObjectName(QStringLiteral("session-body-%1").arg(session));
  input_->setObjectName(QString::fromStdString(sessions::command_line_input_name(session)));
  input_->set_on_message([this](const session_input::Message& m) { events_.session(sessions::Input{m}); });
  terminal_.widget()->take_keys_from(input_, [input = input_](const QKeyEvent& key) {
    return input->find_hotkey(hotkeys::key_press_from_event(key)).has_value();
  });
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kBodyMargins);
  column->setSpacing(kColumnSpacing);
  column->addWidget(terminal_area_, 1);
  column->addWidget(input_);
  widget_layer_->set_on_resized([this] { place_layers(); });
}

MainPaneBody::~MainPaneBody() {
  // The lookup belongs to the session, which may go first.
  input_->set_lookup(nullptr);
}

QSize MainPaneBody::minimumSizeHint() const {
  return QWidget::minimumSizeHint().expandedTo(
      {readable_terminal_width() + kBodyMargins.left() + kBodyMargins.right(), 0});
}

void MainPaneBody::sync(const sessions::ManagedSession& session, const theme::Theme& theme) {
  if (const auto version = prefs::current()->version; version != width_prefs_version_) {
    width_prefs_version_ = version;
    updateGeometry();
  }
  terminal_.show_buffer(session.main_buffer);
  sync_command_line(session);
  // The theme's borderless input: its background may be translucent, laid
  // over the window's.
  // Written again only when the look changes: a style sheet costs a
  // frame's worth of formatting.
  using theme::builtins::TextInputStatus;
  const InputLook look{theme::builtins::text_input::borderless(theme, TextInputStatus{}),
                 theme::builtins::text_input::borderless(theme,
                                                         TextInputStatus{TextInputStatus::Kind::Hovered, false})};
  input_look_.update(look, [&] {
    input_->setAutoFillBackground(false);
    input_->setStyleSheet(command_line_sheet(look.active, look.hovered));
  });
  sync_layers(session, theme);
}

void MainPaneBody::sync_command_line(const sessions::ManagedSession& session) {
  const auto prefs = prefs::current();
  if (input_prefs_version_ != prefs->version || input_->input_id() != session.input.input_id()) {
    hotkeys::configure_command_line(*input_, session.input);
    input_prefs_version_ = prefs->version;
    shown_input_.assume(session.input);
  }
  input_->set_lookup(&session.input.hotkey_lookup());
  input_->set_masked(session.input.server_echoes());
  // Only a change made by the session is shown: the field already holds
  // what the user typed, and may hold more than the session has seen yet.
  shown_input_.update(session.input, [&] { input_->show_text(session.input.text()); });
  const bool pending = session.input_operation || session.focus_requested;
  if (pending && session.command_line_request != served_request_) {
    served_request_ = session.command_line_request;
    if (session.input_operation) input_->apply(*session.input_operation);
    if (session.focus_requested) input_->setFocus(Qt::MouseFocusReason);
    events_.session(sessions::CommandLineServed{served_request_});
  }
}

void MainPaneBody::sync_layers(const sessions::ManagedSession& session, const theme::Theme& theme) {
  widget_layer_->sync(session.widgets.snapshot(), 0, theme, session.editors.get(),
                      [sink = events_.session](widgets::WidgetMessage m) { sink(sessions::Widget{std::move(m)}); },
                      session.maps.get());
  if (session.toast) {
    if (toast_ == nullptr) toast_ = new ToastLayer(theme, events_.session, this);
    toast_->show_toast(*session.toast);
    toast_->show();
  } else if (toast_ != nullptr) {
    toast_->deleteLater();
    toast_ = nullptr;
  }
  const auto& pending = *session.pending_link;
  if (pending && (dialog_ == nullptr || !dialog_->asks_about(*pending))) {
    if (dialog_ != nullptr) dialog_->deleteLater();
    dialog_ = new LinkDialogLayer(*pending, events_.session, this);
    dialog_->show();
  } else if (pending) {
    dialog_->show_flags(*pending);
  } else if (dialog_ != nullptr) {
    // Later: the press that answered may still be in the dialog's handler.
    dialog_->hide();
    dialog_->deleteLater();
    dialog_ = nullptr;
  }
  place_layers();
}

void MainPaneBody::place_layers() {
  const QRect area = rect().marginsRemoved(kBodyMargins);
  // The script widgets take a band above the terminal, under the toast and
  // the link question; a modal lies over the whole terminal.
  place_widget_band(*widget_layer_, *terminal_area_, terminal_area_->geometry());
  if (widget_layer_->holds_widgets()) widget_layer_->raise();
  if (toast_ != nullptr) {
    toast_->place(area);
    toast_->raise();
  }
  if (dialog_ != nullptr) {
    dialog_->setGeometry(area);
    dialog_->raise();
  }
}

void MainPaneBody::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place_layers();
}

OtherPaneBody::OtherPaneBody(BodyEvents events, QWidget* parent)
    : QWidget(parent), events_(std::move(events)), widget_layer_(new script_widgets::WidgetLayer(this)) {
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(kBodyMargins);
  widget_layer_->set_on_resized([this] { place_widgets(); });
}

QSize OtherPaneBody::minimumSizeHint() const {
  const int inner = terminal_ ? readable_terminal_width() : kWidgetPaneMinimumWidth;
  return QWidget::minimumSizeHint().expandedTo({inner + kBodyMargins.left() + kBodyMargins.right(), 0});
}

void OtherPaneBody::sync(const sessions::PaneDisplay* display, const sessions::ManagedSession& session,
                         const theme::Theme& theme) {
  const bool has_terminal = display != nullptr && display->buffer;
  const bool had_terminal = terminal_ != nullptr;
  if (!has_terminal) {
    terminal_.reset();
  } else {
    if (!terminal_) terminal_ = std::make_unique<TerminalView>(this, selection_, events_.link);
    terminal_->show_buffer(display->buffer);
  }
  if (const auto version = prefs::current()->version; version != width_prefs_version_ || had_terminal != has_terminal) {
    width_prefs_version_ = version;
    updateGeometry();
  }
  // A pane the session no longer shows draws no widgets.
  if (display != nullptr) {
    widget_layer_->sync(session.widgets.snapshot(), display->def.name_id, theme, session.editors.get(),
                        [sink = events_.session](widgets::WidgetMessage m) { sink(sessions::Widget{std::move(m)}); },
                      session.maps.get());
  } else {
    widget_layer_->sync(nullptr, 0, theme, session.editors.get(), nullptr);
  }
  place_widgets();
}

void OtherPaneBody::place_widgets() {
  const QRect area = rect().marginsRemoved(kBodyMargins);
  if (terminal_) {
    // The band's room is taken from the body's top margin, over which the
    // terminal then starts lower.
    const bool band = widget_layer_->holds_widgets() && !widget_layer_->covers_terminal();
    const int height = band ? widget_layer_->band_height(area.width(), area.height() / 2) : 0;
    widget_layer_->set_band(band);
    widget_layer_->setGeometry(band ? QRect(area.x(), area.y(), area.width(), height) : area);
    QMargins margins = kBodyMargins;
    if (band && height > 0) margins.setTop(kBodyMargins.top() + height + kBandGap);
    if (layout()->contentsMargins() != margins) layout()->setContentsMargins(margins);
  } else {
    widget_layer_->set_band(false);
    widget_layer_->setGeometry(area);
    if (layout()->contentsMargins() != kBodyMargins) layout()->setContentsMargins(kBodyMargins);
  }
  if (widget_layer_->holds_widgets()) widget_layer_->raise();
}

void OtherPaneBody::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place_widgets();
}

}  // namespace korvel::ui::session_pane
