#include "ui/app/window_views.h"

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "theme/qt_style.h"
#include "ui/app/automations_messages.h"
#include "ui/app/map_editor_messages.h"
#include "ui/app/settings_messages.h"
#include "ui/windows/automations_window/view/automations_view.h"
#include "ui/windows/korvel_window/korvel_window_view.h"
#include "ui/windows/map_editor_window/qt_keys.h"
#include "ui/windows/map_editor_window/view/window_view.h"
#include "ui/windows/settings_window/social/social_view.h"
#include "ui/windows/settings_window/view/settings_view.h"

namespace korvel::ui::app {
namespace {

// Watches one widget's events while it exists; `handle` returns true for an
// event it has taken.
class EventListener : public QObject {
 public:
  EventListener(QWidget* watched, std::function<bool(QEvent&)> handle) : handle_(std::move(handle)) {
    watched->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override { return handle_(*event); }

 private:
  std::function<bool(QEvent&)> handle_;
};

class MainView final : public WindowView {
 public:
  explicit MainView(ViewContext context)
      : context_(std::move(context)),
        view_(new korvel_window::KorvelWindowView([this](korvel_window::Message m) { post(std::move(m)); })) {}
  ~MainView() override { delete view_; }
  MainView(const MainView&) = delete;
  MainView& operator=(const MainView&) = delete;

  [[nodiscard]] QWidget* widget() const override { return view_; }

  void sync(const Korvel& state, const theme::Theme& look) override {
    // The warnings are the run's, told once: in the first main window only.
    static const std::vector<std::string> none;
    const WindowId id = context_.window;
    const bool first = state.main_windows.begin()->first == id;
    view_->sync(state.main_windows.at(id), state.sessions, first ? state.startup_warnings : none, look);
  }

  // Resizes and state changes reach the window while its source is listed;
  // Escape only while its dialog is open, and is then the dialog's alone.
  void listen(const Source* source) override {
    const auto* events = source == nullptr ? nullptr : std::get_if<source::MainWindowEvents>(source);
    if (events == nullptr) {
      resizes_.reset();
    } else if (!resizes_) {
      resizes_ = std::make_unique<EventListener>(context_.host, [this](QEvent& event) {
        if (event.type() == QEvent::Resize || event.type() == QEvent::WindowStateChange) {
          post(korvel_window::WindowResized{context_.window});
        }
        return false;
      });
    }
    if (events == nullptr || !events->dialog_open) {
      escapes_.reset();
    } else if (!escapes_) {
      escapes_ = std::make_unique<EventListener>(context_.host, [this](QEvent& event) {
        if (event.type() != QEvent::KeyPress || static_cast<QKeyEvent&>(event).key() != Qt::Key_Escape) return false;
        post(korvel_window::EscapePressed{context_.window});
        return true;
      });
    }
  }

  [[nodiscard]] bool marks_first_paint() const override { return true; }

 private:
  void post(korvel_window::Message m) const { context_.post(message::Main{context_.window, std::move(m)}); }

  ViewContext context_;
  korvel_window::KorvelWindowView* view_;
  std::unique_ptr<EventListener> resizes_;
  std::unique_ptr<EventListener> escapes_;
};

class SettingsView final : public WindowView {
 public:
  explicit SettingsView(ViewContext context)
      : context_(std::move(context)),
        view_(new settings_window::view::SettingsView([this](settings_window::Message m) {
          context_.post(settings_message(context_.window, std::move(m)));
        })),
        social_(new settings_window::social::SocialView([this](settings_window::social::Message m) {
          context_.post(settings_message(context_.window, settings_window::Social{std::move(m)}));
        })) {
    view_->set_social_panel(social_);
  }
  ~SettingsView() override {
    // The panel is a child of the Friends page only while that page shows.
    if (social_->parentWidget() == nullptr) delete social_;
    delete view_;
  }
  SettingsView(const SettingsView&) = delete;
  SettingsView& operator=(const SettingsView&) = delete;

  [[nodiscard]] QWidget* widget() const override { return view_; }

  void sync(const Korvel& state, const theme::Theme& look) override {
    auto it = state.settings_windows.find(context_.window);
    if (it == state.settings_windows.end()) return;
    view_->render(it->second, *state.account.snapshot());
    if (it->second.social) social_->sync(*it->second.social, look);
  }

  void listen(const Source* /*source*/) override {}
  [[nodiscard]] bool marks_first_paint() const override { return false; }

 private:
  ViewContext context_;
  settings_window::view::SettingsView* view_;
  settings_window::social::SocialView* social_;
};

// Where an Automations window's session stands: the window state keeps
// only its number.
automations_window::dashboard::SessionLink session_link(const Korvel& state, session::SessionId id) {
  using automations_window::dashboard::SessionLink;
  const auto* session = state.sessions.get(id);
  if (!session) return SessionLink::None;
  if (session->connected) return SessionLink::Connected;
  return session->want_connected || session->connect_sent ? SessionLink::Connecting : SessionLink::Disconnected;
}

// An Automations window: its view follows the window's model.
class AutomationsView final : public WindowView {
 public:
  explicit AutomationsView(ViewContext context)
      : context_(std::move(context)), view_(new automations_window::view::AutomationsView([this](automations_window::Message m) {
          context_.post(automations_message(context_.window, std::move(m)));
        })) {}
  ~AutomationsView() override { delete view_; }
  AutomationsView(const AutomationsView&) = delete;
  AutomationsView& operator=(const AutomationsView&) = delete;

  [[nodiscard]] QWidget* widget() const override { return view_; }

  void sync(const Korvel& state, const theme::Theme& /*look*/) override {
    const auto found = state.automations_windows.find(context_.window);
    if (found == state.automations_windows.end() || !found->second.model) return;
    view_->sync(*found->second.model, session_link(state, found->second.model->session));
  }

  void listen(const Source* /*source*/) override {}
  [[nodiscard]] bool marks_first_paint() const override { return false; }

 private:
  ViewContext context_;
  automations_window::view::AutomationsView* view_;
};

// A window whose view is not available yet: one centred notice, no events.
class PlaceholderView final : public WindowView {
 public:
  explicit PlaceholderView(const QString& text) : label_(new QLabel(text)) { label_->setAlignment(Qt::AlignCenter); }
  ~PlaceholderView() override { delete label_; }
  PlaceholderView(const PlaceholderView&) = delete;
  PlaceholderView& operator=(const PlaceholderView&) = delete;

  [[nodiscard]] QWidget* widget() const override { return label_; }

  void sync(const Korvel& /*state*/, const theme::Theme& look) override {
    // Under a style sheet the window's palette does not reach the labels:
    // the placeholder text takes the theme's text colour itself.
    const QString colour = QStringLiteral("color: %1;").arg(theme::to_qcolor(look.text).name(QColor::HexArgb));
    if (label_->styleSheet() != colour) label_->setStyleSheet(colour);
  }

  void listen(const Source* /*source*/) override {}
  [[nodiscard]] bool marks_first_paint() const override { return false; }

 private:
  QLabel* label_;
};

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
    if (it == state.map_editor_windows.end() || !it->second.model) return;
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
  std::unique_ptr<QTimer> ticks_;
  std::unique_ptr<EventListener> keys_;
};

using MakeView = std::unique_ptr<WindowView> (*)(ViewContext context);

struct ViewRow {
  WindowKind kind;
  MakeView make;
};

template <class View>
std::unique_ptr<WindowView> make(ViewContext context) {
  return std::make_unique<View>(std::move(context));
}

// One row per kind, in the kinds' order.
constexpr ViewRow kViews[] = {
    {WindowKind::Main, make<MainView>},
    {WindowKind::Automations, make<AutomationsView>},
    {WindowKind::MapEditor, make<MapEditorWindowView>},
    {WindowKind::Settings, make<SettingsView>},
    {WindowKind::Unknown,
     [](ViewContext) -> std::unique_ptr<WindowView> {
       return std::make_unique<PlaceholderView>(QStringLiteral("No windows open"));
     }},
};

constexpr bool rows_in_kind_order() {
  for (std::size_t i = 0; i < std::size(kViews); ++i) {
    if (static_cast<std::size_t>(kViews[i].kind) != i) return false;
  }
  return true;
}
// `Unknown` is the last kind: a kind added without its row does not compile.
static_assert(std::size(kViews) == static_cast<std::size_t>(WindowKind::Unknown) + 1);
static_assert(rows_in_kind_order());

}  // namespace

std::unique_ptr<WindowView> make_window_view(WindowKind kind, ViewContext context) {
  return kViews[static_cast<std::size_t>(kind)].make(std::move(context));
}

}  // namespace korvel::ui::app
