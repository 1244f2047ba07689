/*
 * Shows the command palette over the window and turns what the user does in it into messages for
 * the sink. The constructor builds the panel, the input and an empty scroll area once; sync then
 * sets the text, the position and the rows from the state, and is the one place that fills the
 * list. Typing, the arrow keys, Esc, row clicks and presses outside the panel change nothing here:
 * they go out through sink_, and their effect appears when sync next runs with the changed state.
 */
#include "ui/windows/automations_window/palette/palette_view.h"

#include <fmt/format.h>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "theme/qt_style.h"
#include "ui/view_kit/dialog_theme.h"
#include "ui/view_kit/layout.h"
#include "ui/view_kit/region.h"
#include "ui/view_kit/text_input.h"
#include "ui/windows/automations_window/palette/palette.h"
#include "ui/windows/automations_window/update.h"
#include "ui/windows/automations_window/view/common.h"

namespace korvel::ui::automations_window::palette {

// The window's shared view parts.
using namespace view;

namespace {

// The surface colour stands unless modal_background holds a plain colour; with another alternative
// of that variant the panel keeps the surface. The first corner's radius is used for all four
// corners.
QString panel_sheet() {
  const auto& t = view_kit::dialog_theme();
  QString background = rgba(theme::to_qcolor(t.surface));
  if (const auto* c = std::get_if<theme::Color>(&t.modal_background)) background = rgba(theme::to_qcolor(*c));
  return QStringLiteral("#palette-panel { background: %1; border: %2px solid %3; border-radius: %4px; }")
      .arg(background)
      .arg(t.modal_border.width)
      .arg(rgba(theme::to_qcolor(t.modal_border.color)))
      .arg(t.modal_border.radius[0]);
}

}  // namespace

PaletteOverlay::PaletteOverlay(Sink sink, QWidget* parent) : QWidget(parent), sink_(std::move(sink)) {
  setObjectName(QStringLiteral("automations-palette"));
  panel_ = new QWidget(this);
  // The sheet selects by this object name, which keeps the panel's border and radius off the
  // widgets inside it. Change the name here and in panel_sheet together.
  panel_->setObjectName(QStringLiteral("palette-panel"));
  panel_->setAttribute(Qt::WA_StyledBackground);
  panel_->setStyleSheet(panel_sheet());
  panel_->setFixedWidth(560);
  auto* column = new QVBoxLayout(panel_);
  column->setContentsMargins(14, 14, 14, 14);
  column->setSpacing(10);
  auto* input_row = new QHBoxLayout;
  input_row->setSpacing(8);
  input_row->addWidget(glyph(0xF2E3, 13, TextStyle::Faint));
  // The typed text leaves as a message and is not used here to filter; the list follows once sync
  // sees the new query in the state.
  input_ = view_kit::text_input(
      kPaletteInput, QString::fromUtf8(palette::kPlaceholder.data(), static_cast<qsizetype>(palette::kPlaceholder.size())),
      {}, [this](std::string text) { sink_(message::PaletteQueryChanged{std::move(text)}); },
      [this] { sink_(message::PaletteRunActive{}); });
  QFont font = input_->font();
  font.setPixelSize(15);
  input_->setFont(font);
  input_->setFrame(false);
  // The filter sees a key press before the line edit does, so the palette can be steered while the
  // focus stays in the input.
  input_->installEventFilter(this);
  input_row->addWidget(input_, 1);
  input_row->addWidget(label(QStringLiteral("Esc"), 11, TextStyle::Faint));
  column->addLayout(input_row);
  auto* rule = new QWidget;
  rule->setFixedHeight(1);
  rule->setAttribute(Qt::WA_StyledBackground);
  rule->setStyleSheet(QStringLiteral("background: %1;").arg(rgba(theme::to_qcolor(view_kit::dialog_theme().divider))));
  column->addWidget(rule);
  scroll_ = new QScrollArea;
  scroll_->setFixedHeight(360);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; } "
                                        "QScrollArea > QWidget > QWidget { background: transparent; }"));
  auto* holder = new QWidget;
  list_ = new QVBoxLayout(holder);
  list_->setContentsMargins(0, 0, 0, 0);
  list_->setSpacing(0);
  // The stretch takes up spare height, so that a short list is not spread over the 360 pixels.
  list_->addStretch(1);
  scroll_->setWidget(holder);
  column->addWidget(scroll_);
}

// The filtering runs on each call; the row widgets are what the region's key guards.
void PaletteOverlay::sync(const State& w) {
  view_kit::set_live_text(input_, QString::fromStdString(w.palette_query));
  panel_->adjustSize();
  // Centred across, at a fixed 80 pixels from the top: in an overlay 1000 wide the 560 wide panel
  // starts at 220. The panel is resized first because its width enters the sum.
  panel_->move((width() - panel_->width()) / 2, 80);
  const auto items = palette::palette_items(w);
  // Only a window of rows around the highlight becomes widgets.
  const std::size_t n = items.size();
  // The highlight sits mid-window except near the ends. With 200 items and row 100 active, first
  // is 60 and rows 60 to 139 are drawn; with row 190 active, 150 is cut to 120 so that the window
  // stays full. The conditions also keep both unsigned subtractions from wrapping below zero.
  std::size_t first = 0;
  if (n > kPaletteRowsDrawn && w.palette_active >= kPaletteRowsDrawn / 2) {
    first = std::min(w.palette_active - kPaletteRowsDrawn / 2, n - kPaletteRowsDrawn);
  }
  const std::size_t last = std::min(n, first + kPaletteRowsDrawn);
  // The labels belong in the key because two queries can give the same count, window and highlight
  // with different rows.
  RowsKey key{w.palette_active, first, last, n, {}};
  for (std::size_t i = first; i < last; ++i) std::get<4>(key).push_back(items[i].label);
  rows_region_.update(key, [&] {
    // The lambda is called on the spot, so the new column is complete before replace_widget
    // receives it.
    view_kit::replace_widget(list_, rows_, [&] {
      QVBoxLayout* column = nullptr;
      QWidget* rows = view_kit::column_box(column, 0);
      QWidget* active_row = nullptr;
      std::string_view category;
      for (std::size_t i = first; i < last; ++i) {
        const auto& item = items[i];
        // The first drawn row gets a caption even when the window starts in the middle of a group.
        if (i == first || item.category != category) {
          category = item.category;
          auto* caption = section_label(QString::fromUtf8(category.data(), static_cast<qsizetype>(category.size())));
          caption->setContentsMargins(6, 8, 6, 2);
          column->addWidget(caption);
        }
        // The index counts in the whole filtered list, as palette_active does, not in the window:
        // a window starting at 60 sends 60 for its top row.
        auto* row = new ClickRow([this, i] { sink_(message::PaletteRunAt{i}); });
        row->setObjectName(QStringLiteral("palette-row"));
        row->set_selected(i == w.palette_active);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(8, 6, 8, 6);
        line->setSpacing(8);
        const auto status = palette::shown_status(item);
        if (status != model::kNoStatus) line->addWidget(status_dot(static_cast<model::NodeStatus>(status)));
        line->addWidget(label(QString::fromStdString(item.label), 13));
        line->addStretch(1);
        if (item.kind) line->addWidget(label(QString::fromUtf8(item.kind->data(), static_cast<qsizetype>(item.kind->size())), 11, TextStyle::Faint));
        column->addWidget(row);
        if (i == w.palette_active) active_row = row;
      }
      if (n == 0) column->addWidget(label(QStringLiteral("No matches"), 13, TextStyle::Faint));
      // Counts what lies below the window, not above it: with 200 entries and last at 140 the line
      // says 60 more.
      if (last < n) {
        column->addWidget(label(QString::fromStdString(fmt::format("{} more — type to narrow the list", n - last)), 11,
                                TextStyle::Faint));
      }
      if (active_row) {
        // Queued because the new rows are still being built here and have no place in the scroll
        // area yet.
        QMetaObject::invokeMethod(this, [this, active_row] { scroll_->ensureWidgetVisible(active_row, 0, 24); },
                                  Qt::QueuedConnection);
      }
      return rows;
    }(), 0);
  });
}

// A parent paints before its children, so the panel appears on top of this fill.
void PaletteOverlay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), theme::to_qcolor(view_kit::dialog_theme().overlay));
}

// A press that a widget in the panel does not accept travels up to here, hence the test. The
// position and the panel's geometry are both in the overlay's coordinates.
void PaletteOverlay::mousePressEvent(QMouseEvent* event) {
  if (!panel_->geometry().contains(event->position().toPoint())) sink_(message::ClosePalette{});
}

// Returning true keeps the key from the line edit; other keys, Enter among them, go on to it.
bool PaletteOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == input_ && event->type() == QEvent::KeyPress) {
    switch (static_cast<QKeyEvent*>(event)->key()) {
      case Qt::Key_Up: sink_(message::PaletteMove{-1}); return true;
      case Qt::Key_Down: sink_(message::PaletteMove{1}); return true;
      case Qt::Key_Escape: sink_(message::ClosePalette{}); return true;
      default: break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace korvel::ui::automations_window::palette
