#include "ui/windows/korvel_window/pane_grid_view.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/view_kit/scroll_bars.h"

namespace korvel::ui::korvel_window {
namespace {

// Width of the band along the grid's border that drops on an outer edge.
constexpr int kOuterEdgeBand = 12;
constexpr int kSplitterHandle = 4;
// Splitter sizes are set in these units; the splitter scales them to its
// extent and keeps the proportions on resize.
constexpr double kSizeUnits = 100000.0;

layout::DropEdge region_in(const QRect& r, QPoint p) {
  const double x = p.x() - r.x();
  const double y = p.y() - r.y();
  if (x < r.width() / 3.0) return layout::DropEdge::Left;
  if (x > 2.0 * r.width() / 3.0) return layout::DropEdge::Right;
  if (y < r.height() / 3.0) return layout::DropEdge::Top;
  if (y > 2.0 * r.height() / 3.0) return layout::DropEdge::Bottom;
  return layout::DropEdge::Centre;
}

// The part of `r` that a drop on this edge gives the dragged pane.
QRect highlight_of(const QRect& r, layout::DropEdge edge, int divisor) {
  switch (edge) {
    case layout::DropEdge::Left:
      return {r.x(), r.y(), r.width() / divisor, r.height()};
    case layout::DropEdge::Right:
      return {r.right() + 1 - r.width() / divisor, r.y(), r.width() / divisor, r.height()};
    case layout::DropEdge::Top:
      return {r.x(), r.y(), r.width(), r.height() / divisor};
    case layout::DropEdge::Bottom:
      return {r.x(), r.bottom() + 1 - r.height() / divisor, r.width(), r.height() / divisor};
    case layout::DropEdge::Centre:
      break;
  }
  return r;
}

}  // namespace

// Lies over the grid while a pane is dragged: it holds the mouse, shows
// where the pane would land, and reports the drop or the cancel.
class DropOverlay : public QWidget {
 public:
  explicit DropOverlay(PaneGridView* grid) : QWidget(grid), grid_(grid) {
    setObjectName(QStringLiteral("pane-drop-overlay"));
    setMouseTracking(true);
    hide();
  }

  void start() {
    setGeometry(grid_->rect());
    highlight_ = QRect();
    show();
    raise();
    grabMouse();
  }
  [[nodiscard]] QRect highlight() const { return highlight_; }

 protected:
  void mouseMoveEvent(QMouseEvent* event) override {
    const QPoint p = event->position().toPoint();
    QRect next;
    if (auto target = grid_->drop_target_at(p)) {
      if (const auto* on_pane = std::get_if<DropOnPane>(&*target)) {
        if (QWidget* cell = grid_->cells_.at(on_pane->pane)) {
          const QRect r(cell->mapTo(grid_, QPoint(0, 0)), cell->size());
          next = highlight_of(r, on_pane->region, 2);
        }
      } else {
        next = highlight_of(rect(), std::get<layout::DropOnOuterEdge>(*target).edge, 4);
      }
    }
    if (next != highlight_) {
      highlight_ = next;
      update();
    }
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    releaseMouse();
    hide();
    const QPoint p = event->position().toPoint();
    grid_->finish_drag(p, rect().contains(p));
  }
  void paintEvent(QPaintEvent*) override {
    if (highlight_.isNull()) return;
    QPainter painter(this);
    QColor fill = palette().color(QPalette::Highlight);
    fill.setAlphaF(0.35F);
    painter.fillRect(highlight_, fill);
  }

 private:
  PaneGridView* grid_;
  QRect highlight_;
};

PaneGridView::PaneGridView(Sink sink, PaneFactory factory, SizeSink size_sink, QWidget* parent)
    : QWidget(parent), sink_(std::move(sink)), factory_(std::move(factory)), size_sink_(std::move(size_sink)) {
  setObjectName(QStringLiteral("panes"));
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);
  // The splitters' minimum is the sum of their panes' minimums; the area
  // gives them at least that and scrolls the rest.
  scroller_ = new QScrollArea(this);
  scroller_->setObjectName(QStringLiteral("pane-scroller"));
  scroller_->setFrameShape(QFrame::NoFrame);
  scroller_->setWidgetResizable(true);
  scroller_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroller_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroller_->setAutoFillBackground(false);
  scroller_->viewport()->setAutoFillBackground(false);
  view_kit::style_scroll_bars(scroller_);
  // The grid is laid out after the pane was asked for; the active session
  // stays in view as the grid's extent changes.
  for (QScrollBar* bar : {scroller_->horizontalScrollBar(), scroller_->verticalScrollBar()}) {
    connect(bar, &QScrollBar::rangeChanged, this, [this] { scroll_to_revealed(); });
  }
  content_ = new QWidget;
  auto* inner = new QVBoxLayout(content_);
  inner->setContentsMargins(0, 0, 0, 0);
  inner->setSpacing(0);
  scroller_->setWidget(content_);
  // After setWidget, which turns it on: the window's background shows.
  content_->setAutoFillBackground(false);
  box->addWidget(scroller_);
  overlay_ = new DropOverlay(this);
  QCoreApplication::instance()->installEventFilter(this);
}

PaneGridView::~PaneGridView() { QCoreApplication::instance()->removeEventFilter(this); }

bool PaneGridView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType()) return false;
  const auto* press = static_cast<QMouseEvent*>(event);
  if (press->button() != Qt::LeftButton) return false;
  auto* widget = static_cast<QWidget*>(watched);
  if (widget->window() != window()) return false;
  for (const auto& [handle, pane] : shown_) {
    const auto it = panes_.find(pane);
    if (it == panes_.end() || (it->second != widget && !it->second->isAncestorOf(widget))) continue;
    if (press->timestamp() == last_press_time_ && press->globalPosition() == last_press_at_) return false;
    last_press_time_ = press->timestamp();
    last_press_at_ = press->globalPosition();
    sink_(PaneClicked{handle});
    return false;
  }
  return false;
}

std::optional<PaneHandle> PaneGridView::handle_of(PaneRef pane) const {
  for (const auto& [handle, shown] : shown_) {
    if (shown == pane) return handle;
  }
  return std::nullopt;
}

QWidget* PaneGridView::build(const layout::GridTree& tree) {
  if (const auto* pane = std::get_if<layout::GridTree::Pane>(&tree.value)) {
    QWidget*& widget = panes_[pane->pane];
    if (widget == nullptr) widget = factory_(pane->pane);
    cells_[pane->handle] = widget;
    return widget;
  }
  const auto& split = std::get<layout::GridTree::Split>(tree.value);
  auto* splitter = new QSplitter(split.axis == layout::Axis::Vertical ? Qt::Horizontal : Qt::Vertical);
  splitter->setObjectName(QStringLiteral("pane-split-%1").arg(split.id));
  splitter->setChildrenCollapsible(false);
  splitter->setHandleWidth(kSplitterHandle);
  if (split.first) splitter->addWidget(build(*split.first));
  if (split.second) splitter->addWidget(build(*split.second));
  const double ratio = std::clamp(static_cast<double>(split.ratio), 0.0, 1.0);
  splitter->setSizes({static_cast<int>(std::lround(ratio * kSizeUnits)),
                      static_cast<int>(std::lround((1.0 - ratio) * kSizeUnits))});
  const layout::SplitId id = split.id;
  connect(splitter, &QSplitter::splitterMoved, this, [this, splitter, id](int, int) {
    const QList<int> sizes = splitter->sizes();
    if (sizes.size() != 2 || sizes[0] + sizes[1] <= 0) return;
    sink_(PaneResized{id, static_cast<float>(sizes[0]) / static_cast<float>(sizes[0] + sizes[1])});
  });
  return splitter;
}

void PaneGridView::sync(const std::optional<PaneGrid>& grid) {
  const std::vector<std::pair<PaneHandle, PaneRef>> next = grid ? grid->panes : decltype(shown_){};
  // Handles are new after every rebuild, so equal handles mean the same
  // grid: the splitters already show it, moved splits included.
  if (next == shown_ && (root_ != nullptr) == grid.has_value()) return;
  shown_ = next;
  // Hiding the panes to move them would hand the keyboard to the window's
  // next widget (the menu button), and the user's next word with it: the
  // widget they were typing in gets it back.
  QPointer<QWidget> typing = window()->focusWidget();
  if (typing != nullptr && !isAncestorOf(typing)) typing = nullptr;
  // The pane widgets outlive the splitters that held them.
  for (auto& [pane, widget] : panes_) {
    widget->hide();
    widget->setParent(this);
  }
  // A grid of one pane has that pane's widget as its root, now rescued.
  const bool root_is_pane =
      std::ranges::any_of(panes_, [this](const auto& entry) { return entry.second == root_; });
  // Later: the splitters may be inside the handler of the event that led here.
  if (!root_is_pane && root_ != nullptr) {
    root_->hide();
    root_->deleteLater();
  }
  root_ = nullptr;
  cells_.clear();
  std::map<PaneRef, QWidget*> kept;
  if (grid) {
    root_ = build(grid->tree);
    for (const auto& [handle, pane] : shown_) kept[pane] = panes_.at(pane);
    content_->layout()->addWidget(root_);
  }
  for (auto& [pane, widget] : panes_) {
    if (!kept.contains(pane)) widget->deleteLater();
  }
  panes_ = std::move(kept);
  for (auto& [pane, widget] : panes_) widget->show();
  overlay_->raise();
  // Before the new splitters show (at the next turn of the event loop): a
  // widget of an active window takes the keyboard while it is still hidden.
  const bool kept_typing = typing != nullptr && std::ranges::any_of(panes_, [&](const auto& entry) {
    return entry.second == typing || entry.second->isAncestorOf(typing);
  });
  if (kept_typing && window()->focusWidget() != typing) typing->setFocus(Qt::OtherFocusReason);
}

void PaneGridView::begin_drag(PaneHandle pane) {
  if (!cells_.contains(pane)) return;
  dragging_ = pane;
  sink_(PaneDragged{drag::Picked{pane}});
  overlay_->start();
}

void PaneGridView::finish_drag(QPoint point, bool released_inside) {
  const auto pane = std::exchange(dragging_, std::nullopt);
  if (!pane) return;
  const auto target = released_inside ? drop_target_at(point) : std::nullopt;
  if (target) {
    sink_(PaneDragged{drag::Dropped{*pane, *target}});
  } else {
    // Released outside the grid: the application decides where it goes.
    sink_(PaneDragged{drag::Canceled{*pane}});
  }
}

std::optional<GridDropTarget> PaneGridView::drop_target_at(QPoint point) const {
  if (!rect().contains(point) || cells_.empty()) return std::nullopt;
  if (point.x() < kOuterEdgeBand) return layout::DropOnOuterEdge{layout::DropEdge::Left};
  if (point.x() >= width() - kOuterEdgeBand) return layout::DropOnOuterEdge{layout::DropEdge::Right};
  if (point.y() < kOuterEdgeBand) return layout::DropOnOuterEdge{layout::DropEdge::Top};
  if (point.y() >= height() - kOuterEdgeBand) return layout::DropOnOuterEdge{layout::DropEdge::Bottom};
  for (const auto& [handle, cell] : cells_) {
    const QRect r(cell->mapTo(this, QPoint(0, 0)), cell->size());
    if (r.contains(point)) return DropOnPane{handle, region_in(r, point)};
  }
  return std::nullopt;  // on a divider
}

void PaneGridView::reveal(PaneRef pane) {
  revealed_ = pane;
  QTimer::singleShot(0, this, [this] { scroll_to_revealed(); });
}

void PaneGridView::scroll_to_revealed() {
  if (!revealed_) return;
  if (QWidget* widget = pane_widget(*revealed_)) scroller_->ensureWidgetVisible(widget, 0, 0);
}

QWidget* PaneGridView::pane_widget(PaneRef pane) const {
  const auto it = panes_.find(pane);
  return it == panes_.end() ? nullptr : it->second;
}

void PaneGridView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  overlay_->setGeometry(rect());
  if (size_sink_) size_sink_({static_cast<float>(width()), static_cast<float>(height())});
}

}  // namespace korvel::ui::korvel_window
