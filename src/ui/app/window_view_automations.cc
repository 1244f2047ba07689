#include "ui/app/window_view_kinds.h"

#include "ui/app/automations_messages.h"
#include "ui/sessions/managed_session.h"
#include "ui/windows/automations_window/view/automations_view.h"

namespace korvel::ui::app {
namespace {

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
      : context_(std::move(context)),
        view_(new automations_window::view::AutomationsView([this](automations_window::Message m) {
          context_.post(automations_message(context_.window, std::move(m)));
        })) {}
  ~AutomationsView() override { delete view_; }
  AutomationsView(const AutomationsView&) = delete;
  AutomationsView& operator=(const AutomationsView&) = delete;

  [[nodiscard]] QWidget* widget() const override { return view_; }

  void sync(const Korvel& state, const theme::Theme& /*look*/) override {
    const auto found = state.automations_windows.find(context_.window);
    if (found == state.automations_windows.end() || !found->second.model) return;
    model_ = found->second.model;
    view_->sync(*found->second.model, session_link(state, found->second.model->session));
  }

  void listen(const Source* /*source*/) override {}
  [[nodiscard]] bool marks_first_paint() const override { return false; }

  // Unsaved edits: the window's guard asks (save, discard, keep editing),
  // and its answer closes the window or keeps it. The model read is the
  // latest, not the last synced, so a keystroke just before counts.
  bool holds_close() override {
    const auto model = model_.lock();
    if (!model || !(model->editor_dirty || model->manifest_dirty)) return false;
    context_.post(automations_message(context_.window, automations_window::message::CloseWindow{}));
    return true;
  }

 private:
  ViewContext context_;
  std::weak_ptr<automations_window::State> model_;
  automations_window::view::AutomationsView* view_;
};

}  // namespace

std::unique_ptr<WindowView> make_automations_view(ViewContext context) {
  return std::make_unique<AutomationsView>(std::move(context));
}

}  // namespace korvel::ui::app
