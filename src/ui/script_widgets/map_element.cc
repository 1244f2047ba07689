/*
 * Shows one stored map view on a canvas and drives its animations from a timer. Messages from the
 * canvas go to the store, which updates the view and calls back to repaint it and, if something
 * moves, start the clock. The view is only borrowed, and is let go when the store says so.
 */
#include "ui/script_widgets/map_element.h"

#include <chrono>

#include <QTimer>
#include <QVBoxLayout>

#include "map_widget/map_view_canvas.h"
#include "ui/script_widgets/rich_views.h"

namespace korvel::ui::script_widgets {
namespace {

namespace mv = map_widget::map_view;

constexpr std::chrono::milliseconds kFrame{16};

class MapElement : public QWidget {
 public:
  MapElement(std::uint64_t id, MapViewStore& store, const mapper::Mapper& mapper)
      : view_(&store.view(id, mapper)),
        canvas_(new map_widget::MapViewCanvas(
            *view_, [id, store = &store](mv::Message m) { store->apply(id, std::move(m)); }, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(canvas_);
    canvas_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    clock_.setInterval(kFrame);
    connect(&clock_, &QTimer::timeout, this, [this] { tick(); });
    // Comes after store.view() above, because watch() ignores an id that has no entry yet.
    store.watch(id, this, [this] { changed(); }, [this] { released(); });
    // A stored view may still be in mid-pan from an earlier element, and no change would be
    // reported to start the clock.
    if (moving()) clock_.start();
  }

 private:
  [[nodiscard]] bool moving() const { return view_ != nullptr && (!view_->pan.at_rest() || !view_->fade.at_rest()); }
  void changed() {
    if (canvas_ == nullptr) return;
    canvas_->update();
    // Starting a running QTimer begins its interval anew, so changes less than 16 ms apart would
    // keep putting off the next frame.
    if (moving() && !clock_.isActive()) clock_.start();
  }
  // One animation frame; the clock stops once both values rest.
  void tick() {
    if (view_ == nullptr) return;
    // Both animations get the same instant. The ticks go straight to the view, not through the
    // store, so changed() is not called and the repaint is asked for here.
    const map_widget::Instant now = std::chrono::steady_clock::now();
    using Pan = map_widget::AnimationEvent<map_widget::Vec2>;
    using Fade = map_widget::AnimationEvent<float>;
    (void)view_->update(mv::message::PanAnimation{{Pan::Tick{now}}});
    (void)view_->update(mv::message::FadeAnimation{{Fade::Tick{now}}});
    canvas_->update();
    if (!moving()) clock_.stop();
  }
  // The store, and the view with it, is going: show nothing from now on.
  void released() {
    clock_.stop();
    // The canvas was built on a reference to the view, so it must go before the store frees that
    // view.
    delete canvas_;
    canvas_ = nullptr;
    view_ = nullptr;
  }

  mv::MapView* view_;
  map_widget::MapViewCanvas* canvas_;
  QTimer clock_;
};

}  // namespace

QWidget* map_view_element(std::uint64_t id, const mapper::Mapper& mapper, ViewContext& ctx) {
  auto* element = new MapElement(id, *ctx.maps, mapper);
  set_length(element, Qt::Horizontal, widgets::Length::fill(), true);
  set_length(element, Qt::Vertical, widgets::Length::fill(), true);
  return element;
}

}  // namespace korvel::ui::script_widgets
