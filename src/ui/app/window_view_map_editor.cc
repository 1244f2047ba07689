#include "ui/app/window_view_kinds.h"

#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/app/map_editor_messages.h"
#include "ui/windows/map_editor_window/qt_keys.h"
#include "ui/windows/map_editor_window/view/window_view.h"

namespace korvel::ui::app {
namespace {

// The map editor over its window's state. While its source is listed the
// window ticks every half second and takes the key presses no widget took.
class MapEditorWindowView final : public WindowView {
 public:
  explicit MapEditorWindowView(ViewContext context) : context_(std::move(context)), holder_(new QWidget) {
    auto* layout = new QVBoxLayout(holder_);
    layout->setContentsMargins(0, 0, 0, 0);
  }
  ~MapEditorWindowView() override { delete holder_; }
  MapEditorWindowView(const MapEditorWindowView&) = delete;
  MapEditorWindowView& operator=(const MapEditorWindowView&) = delete;

  [[nodiscard]] QWidget* widget() const override { return holder_; }

  void sync(const Korvel& state, const theme::Theme& /*look*/) override {
    const auto it = state.map_editor_windows.find(context_.window);
    if (it == state.map_editor_windows.end()) return;
    if (!it->second.model) {
      // No map to edit: the window says so rather than stay an empty page.
      if (no_map_ == nullptr) {
        no_map_ = map_editor_window::view::no_map_view();
        holder_->layout()->addWidget(no_map_);
      }
      return;
    }
    if (view_ == nullptr) {
      // The state exists from the window's first update on: the view
      // joins the window then.
      view_ = new map_editor_window::view::MapEditorView(
          it->second.model, [this](map_editor_window::Message m) { post(std::move(m)); });
      holder_->layout()->addWidget(view_);
    }
    view_->sync();
  }

  void listen(const Source* source) override {
    if (source == nullptr || !std::holds_alternative<source::MapEditorEvents>(*source)) {
      ticks_.reset();
      keys_.reset();
      return;
    }
    if (!ticks_) {
      ticks_ = std::make_unique<QTimer>();
      ticks_->setInterval(500);
      QObject::connect(ticks_.get(), &QTimer::timeout, [this] { post(map_editor_window::message::Tick{}); });
      ticks_->start();
    }
    if (!keys_) {
      // Only presses that reached the window uncaptured get here: a field
      // that takes a key keeps it.
      keys_ = std::make_unique<EventListener>(context_.host, [this](QEvent& event) {
        if (event.type() != QEvent::KeyPress) return false;
        const auto press = map_editor_window::key_press_of(static_cast<QKeyEvent&>(event), false);
        if (!press) return false;
        const auto hotkey = map_editor_window::editor_hotkey(*press);
        if (!hotkey) return false;
        post(map_editor_window::message::Hotkey{context_.window, *hotkey});
        return true;
      });
    }
  }

  [[nodiscard]] bool marks_first_paint() const override { return false; }

 private:
  void post(map_editor_window::Message m) const { context_.post(map_editor_message(context_.window, std::move(m))); }
  ViewContext context_;
  QWidget* holder_;
  map_editor_window::view::MapEditorView* view_ = nullptr;
  QWidget* no_map_ = nullptr;
  std::unique_ptr<QTimer> ticks_;
  std::unique_ptr<EventListener> keys_;
};

}  // namespace

std::unique_ptr<WindowView> make_map_editor_view(ViewContext context) {
  return std::make_unique<MapEditorWindowView>(std::move(context));
}

}  // namespace korvel::ui::app
