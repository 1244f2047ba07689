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
#include "ui/app/window_view_kinds.h"
#include "ui/windows/korvel_window/korvel_window_view.h"

namespace korvel::ui::app {
namespace {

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

// A window whose record is gone, so its kind is unknown (a host can outlive
// the record for a moment): one centred notice, no events.
class NoticeView final : public WindowView {
 public:
  explicit NoticeView(const QString& text) : label_(new QLabel(text)) { label_->setAlignment(Qt::AlignCenter); }
  ~NoticeView() override { delete label_; }
  NoticeView(const NoticeView&) = delete;
  NoticeView& operator=(const NoticeView&) = delete;

  [[nodiscard]] QWidget* widget() const override { return label_; }

  void sync(const Korvel& /*state*/, const theme::Theme& look) override {
    // Under a style sheet the window's palette does not reach the labels:
    // the notice takes the theme's text colour itself.
    const QString colour = QStringLiteral("color: %1;").arg(theme::to_qcolor(look.text).name(QColor::HexArgb));
    if (label_->styleSheet() != colour) label_->setStyleSheet(colour);
  }

  void listen(const Source* /*source*/) override {}
  [[nodiscard]] bool marks_first_paint() const override { return false; }

 private:
  QLabel* label_;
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
    {WindowKind::Automations, make_automations_view},
    {WindowKind::MapEditor, make_map_editor_view},
    {WindowKind::Settings, make_settings_view},
    {WindowKind::Unknown,
     [](ViewContext) -> std::unique_ptr<WindowView> {
       return std::make_unique<NoticeView>(QStringLiteral("No windows open"));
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
