/*
 * Shows a settings window from the application state and posts what the user does there back as
 * messages.
 */
#include "ui/app/window_view_kinds.h"

#include "ui/app/settings_messages.h"
#include "ui/windows/settings_window/social/social_view.h"
#include "ui/windows/settings_window/view/settings_view.h"

namespace korvel::ui::app {
namespace {

class SettingsView final : public WindowView {
 public:
  explicit SettingsView(ViewContext context)
      : context_(std::move(context)),
        view_(new settings_window::view::SettingsView([this](settings_window::Message m) {
          context_.post(settings_message(context_.window, std::move(m)));
        })),
        social_(new settings_window::social::SocialView([this](settings_window::social::Message m) {
          // Social messages are wrapped as settings messages, so both widgets post along one
          // route.
          context_.post(settings_message(context_.window, settings_window::Social{std::move(m)}));
        })) {
    view_->set_social_panel(social_);
  }
  ~SettingsView() override {
    // The panel is a child of the Friends page only while that page shows.
    if (social_->parentWidget() == nullptr) delete social_;
    // Comes after the check above: deleting the view first would take a panel it holds along and
    // leave `social_` dangling.
    delete view_;
  }
  // A copy would delete both widgets a second time, and their callbacks would still point at the
  // first object.
  SettingsView(const SettingsView&) = delete;
  SettingsView& operator=(const SettingsView&) = delete;

  [[nodiscard]] QWidget* widget() const override { return view_; }

  void sync(const Korvel& state, const theme::Theme& look) override {
    auto it = state.settings_windows.find(context_.window);
    // With no entry for the window, the widgets keep what they last showed.
    if (it == state.settings_windows.end()) return;
    view_->render(it->second, *state.account.snapshot());
    // The panel is left as it is until the window has social state.
    if (it->second.social) social_->sync(*it->second.social, look);
  }

  void listen(const Source* /*source*/) override {}
  [[nodiscard]] bool marks_first_paint() const override { return false; }

 private:
  ViewContext context_;
  settings_window::view::SettingsView* view_;
  settings_window::social::SocialView* social_;
};

}  // namespace

std::unique_ptr<WindowView> make_settings_view(ViewContext context) {
  return std::make_unique<SettingsView>(std::move(context));
}

}  // namespace korvel::ui::app
