/*
 * Assembles the map editor window: toolbar, notice rows and three panes in a splitter, with a
 * dialog overlay while the model holds a modal, plus a standalone page for when there is no map.
 * The constructor creates the lasting widgets once and ends with sync(), which reads the shared
 * model and hands it to each part. Input goes the other way, as messages through send_. The
 * dividers follow the model's ratios on each resize until the user drags one; from then on the
 * splitter keeps them.
 */
#include "ui/windows/map_editor_window/view/window_view.h"

#include <algorithm>

#include <fmt/format.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include "cloud/mapper/atlas_cache.h"
#include "map_widget/map_editor_canvas.h"
#include "theme/builtins.h"
#include "ui/view_kit/button.h"
#include "ui/view_kit/css.h"
#include "ui/view_kit/dialog_theme.h"
#include "ui/view_kit/sends.h"
#include "ui/view_kit/text.h"
#include "ui/windows/map_editor_window/inspector/pane.h"
#include "ui/windows/map_editor_window/view/area_list_view.h"
#include "ui/windows/map_editor_window/view/dialog_view.h"
#include "ui/windows/map_editor_window/view/toolbar_view.h"

namespace korvel::ui::map_editor_window::view {

namespace {

using view_kit::qt;
using view_kit::sends;

constexpr int kAreaListMinimum = 176;

// The style rule selects by object name, so the background and border apply to the row and not to
// the labels and buttons inside it.
QWidget* bar() {
  QWidget* row = hbox(12, 6, 12);
  row->setObjectName(QStringLiteral("notice-row"));
  row->setAttribute(Qt::WA_StyledBackground);
  const auto& t = look();
  row->setStyleSheet(QString::fromStdString(fmt::format("#notice-row {{ background: {}; border: 1px solid {}; border-radius: 5px; }}",
                                                        view_kit::css(t.surface), view_kit::css(t.border))));
  return row;
}

QWidget* notice_bar(const std::string& text) {
  QWidget* row = bar();
  // The stretch of 1 gives the text all spare width, so a button added afterwards ends up at the
  // right edge.
  hlayout(row)->addWidget(view_kit::text(qt(text), 13), 1);
  return row;
}

}  // namespace

QWidget* no_map_view() {
  QWidget* page = vbox(12, 32);
  page->setObjectName(QStringLiteral("map-editor-no-map"));
  page->setAttribute(Qt::WA_StyledBackground);
  page->setStyleSheet(
      QString::fromStdString(fmt::format("#map-editor-no-map {{ background: {}; }}", view_kit::css(look().background))) +
      view_kit::dialog_style_sheet());
  QVBoxLayout* l = vlayout(page);
  // One share of the free height goes above the text and two below, which sets it a little high:
  // of 300 spare pixels, 100 are above and 200 below.
  l->addStretch(1);
  QLabel* title = view_kit::text(QString::fromUtf8(kNoMapTitle), 18);
  title->setAlignment(Qt::AlignCenter);
  l->addWidget(title);
  QLabel* text = view_kit::text(QString::fromUtf8(kNoMapText), 13, view_kit::TextStyle::Muted);
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);
  l->addWidget(text);
  l->addStretch(2);
  return page;
}

MapEditorView::MapEditorView(std::shared_ptr<Model> model, Send send, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), send_(std::move(send)) {
  setObjectName(QStringLiteral("map-editor"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QString::fromStdString(fmt::format("#map-editor {{ background: {}; }}", view_kit::css(look().background))) +
                view_kit::dialog_style_sheet());
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  toolbar_ = new ToolbarStrip(send_);
  column->addWidget(toolbar_);
  notice_rows_ = vbox(4);
  notices_ = vlayout(notice_rows_);
  column->addWidget(notice_rows_);

  panes_ = new QSplitter(Qt::Horizontal);
  panes_->setObjectName(QStringLiteral("map-editor-panes"));
  // A drag stops at a pane's minimum width instead of folding the pane away.
  panes_->setChildrenCollapsible(false);
  panes_->setHandleWidth(4);
  area_list_ = new AreaListPane(send_);
  canvas_ = new map_widget::MapEditorCanvas(model_->editor, look().highlight,
                                            [send = send_](map_widget::map_editor::Message m) {
                                              send(message::Editor{std::move(m)});
                                            });
  canvas_->setObjectName(QStringLiteral("map-canvas"));
  // Over the canvas while no map is open, so an empty canvas says what to do.
  no_area_ = view_kit::text(QString::fromUtf8(kNoAreaText), 13, view_kit::TextStyle::Muted);
  no_area_->setObjectName(QStringLiteral("no-area-hint"));
  no_area_->setAlignment(Qt::AlignCenter);
  no_area_->setWordWrap(true);
  // The hint covers the canvas, so it lets the mouse through to it.
  no_area_->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* over = new QVBoxLayout(canvas_);
  over->setContentsMargins(24, 24, 24, 24);
  over->addWidget(no_area_);
  inspector_ = new inspector::InspectorPane(send_);
  // The order here fixes the pane numbers: 0 is the area list, 1 the canvas, 2 the inspector. The
  // divider handler, place_dividers and show_panes all count on it.
  for (QWidget* pane : {static_cast<QWidget*>(area_list_), static_cast<QWidget*>(canvas_), static_cast<QWidget*>(inspector_)}) {
    pane->setMinimumWidth(kPaneMinimum);
    panes_->addWidget(pane);
  }
  // Narrower, the open map's buttons would lie over each other.
  area_list_->setMinimumWidth(kAreaListMinimum);
  // Only the canvas has a stretch factor, so it takes up the change when the window is resized
  // after a drag.
  panes_->setStretchFactor(1, 1);
  // The splitter emits this for a moved handle and not for setSizes, so place_dividers does not
  // set user_placed_ by its own doing.
  QObject::connect(panes_, &QSplitter::splitterMoved, panes_, [this](int, int index) {
    // Divider `index` lies before pane `index`; its share is the left
    // pane's of the two it parts.
    const QList<int> sizes = panes_->sizes();
    if (index < 1 || index >= sizes.size()) return;
    float left = 0.0F;
    float right = 0.0F;
    // The first divider parts the list from canvas and inspector together, the second parts the
    // canvas from the inspector. Sizes of 200, 600 and 200 give 200 / 1000 = 0.2 for the first and
    // 600 / 800 = 0.75 for the second. They are sent as indexes 0 and 1, in the same terms in
    // which place_dividers reads r[0] and r[1].
    if (index == 1) {
      left = static_cast<float>(sizes[0]);
      right = static_cast<float>(sizes[1] + sizes[2]);
    } else {
      left = static_cast<float>(sizes[1]);
      right = static_cast<float>(sizes[2]);
    }
    // Two panes without width have no ratio, and the division below would be by zero.
    if (left + right <= 0.0F) return;
    user_placed_ = true;
    send_(message::PaneResized{static_cast<std::size_t>(index - 1), left / (left + right)});
  });
  column->addWidget(panes_, 1);
  // Comes last, as it uses every child created above.
  sync();
}

void MapEditorView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place_dividers();
}

void MapEditorView::place_dividers() {
  const auto& r = model_->pane_ratios;
  // Both ratios are needed, and a divider the user has dragged is not moved back by a resize.
  if (r.size() < 2 || user_placed_) return;
  // The splitter is laid out with the window, after this event.
  const int total = width() - 2 * panes_->handleWidth();
  if (total <= 0) return;
  const int list = static_cast<int>(static_cast<float>(total) * r[0]);
  // The inspector's rows are laid out for its own minimum width: where the
  // shares would leave it less (at 1024 pixels they give it about 233), the
  // canvas gives way. Dragged, it still narrows to the pane minimum.
  const int inspector_room = std::min(inspector::kPaneMinimumWidth, total - list - kPaneMinimum);
  // At a width of 1008 the two dividers leave 1000. Ratios of 0.2 and 0.75 give the list 200 and
  // the canvas 600 of the other 800. Were the inspector's minimum 260, the canvas would be cut to
  // 540. The inspector's room is itself capped, so that this cut leaves the canvas at least
  // kPaneMinimum where the list leaves that much.
  const int canvas = std::min(static_cast<int>(static_cast<float>(total - list) * r[1]), total - list - inspector_room);
  // The inspector gets the remainder, so what the casts round off is not lost and the three add up
  // to the total.
  panes_->setSizes({list, canvas, total - list - canvas});
}

// A maximised pane alone, its dividers held still; else every pane, with
// the dividers free to drag.
void MapEditorView::show_panes(std::optional<std::size_t> maximized) {
  for (int i = 0; i < panes_->count(); ++i) {
    const auto index = static_cast<std::size_t>(i);
    // Set for each pane on every sync, so panes hidden earlier come back once nothing is
    // maximised.
    panes_->widget(i)->setVisible(!maximized || *maximized == index);
    panes_->handle(i)->setEnabled(!maximized);
  }
}

// The view does not watch the model, so a change shows only after this has run. It may run often:
// the notice rows and the toolbar compare keys and leave their widgets alone when nothing they
// show has changed.
void MapEditorView::sync() {
  const Model& m = *model_;
  toolbar_->show_model(m);

  // The notice rows: a refused copy first, then what went wrong, then the
  // signed-out banner.
  const bool banner = !signed_in(m) && !m.banner_dismissed;
  // Only the latest notice is shown, so only that one is in the key. back() is not defined on an
  // empty list, hence the test before it.
  auto key = std::tuple{m.copy_blocked_at.has_value(), m.notices.empty() ? std::string() : m.notices.back(), banner};
  notice_region_.update(std::move(key), [&] {
    // takeAt returns null once the layout is empty, which ends the loop. Deleting the item does
    // not delete its widget. That is left to deleteLater, since the press being handled may come
    // from a button in the row, and hide() takes the row off the screen until then.
    while (QLayoutItem* item = notices_->takeAt(0)) {
      if (QWidget* w = item->widget()) {
        w->hide();
        w->deleteLater();
      }
      delete item;
    }
    if (m.copy_blocked_at) notices_->addWidget(notice_bar("This map's owner hasn't allowed copying rooms."));
    if (!m.notices.empty()) {
      QWidget* row = notice_bar(m.notices.back());
      row->setObjectName(QStringLiteral("notice-row"));
      QPushButton* close = view_kit::button(QStringLiteral("×"), theme::builtins::button::subtle, {},
                                            sends(send_, Message{message::DismissNotices{}}), 14);
      close->setToolTip(QStringLiteral("Dismiss"));
      hlayout(row)->addWidget(close);
      notices_->addWidget(row);
    }
    if (banner) {
      QWidget* row = bar();
      row->setObjectName(QStringLiteral("notice-row"));
      QLabel* text = view_kit::text(
          QStringLiteral("Local maps are saved on this device. Sign in to also use cloud maps that sync across "
                         "devices and can be shared."),
          13);
      hlayout(row)->addWidget(text, 1);
      hlayout(row)->addWidget(view_kit::button(QStringLiteral("Sign in or create account"),
                                               theme::builtins::button::primary, {}, sends(send_, Message{message::SignIn{}}),
                                               12, QStringLiteral("banner-sign-in")));
      hlayout(row)->addWidget(view_kit::button(QStringLiteral("×"), theme::builtins::button::subtle, {},
                                               sends(send_, Message{message::DismissSignInBanner{}}), 14,
                                               QStringLiteral("banner-dismiss")));
      notices_->addWidget(row);
    }
    // The gap above the rows is dropped when there are none, so an empty notice area takes no
    // height.
    notices_->setContentsMargins(0, notices_->count() > 0 ? 4 : 0, 0, 0);
  });

  show_panes(m.maximized_pane);
  area_list_->show_model(m);
  canvas_->refresh();
  no_area_->setVisible(!m.editor.area.has_value());
  inspector_->show_model(m);

  if (m.modal) {
    // One overlay serves as long as some modal is set, and is given the current one on each sync.
    // raise() keeps it above the other children.
    if (dialog_ == nullptr) {
      dialog_ = new DialogOverlay(send_, this);
      dialog_->show();
    }
    dialog_->raise();
    dialog_->show_modal(*m.modal, *m.mapper.get_current_atlas());
  } else if (dialog_ != nullptr) {
    dialog_->hide();
    // Deferred because a button inside the dialog may be what led here. The pointer is cleared at
    // once, so the next modal gets a new overlay.
    dialog_->deleteLater();
    dialog_ = nullptr;
  }
}

}  // namespace korvel::ui::map_editor_window::view
