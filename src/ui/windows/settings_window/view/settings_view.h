#pragma once

// The settings window's view: the navigation column, a rule, and the
// selected tab's page. It draws from the window's state and the account
// snapshot alone and turns every user action into a settings message. A
// page is rebuilt only when what gives it its shape changes; otherwise its
// live parts are set in place.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QWidget>

#include "ui/view_kit/region.h"
#include "ui/windows/settings_window/view/pages.h"

class QScrollArea;
class QVBoxLayout;

namespace korvel::ui::settings_window::view {

class SettingsView : public QWidget {
 public:
  explicit SettingsView(Send send, QWidget* parent = nullptr);

  void render(const SettingsWindow& w, const AccountSnapshot& account);

  // The Friends tab's place for the social panel: the panel is put here
  // once, kept across tab changes, and shown while the account may use it.
  void set_social_panel(QWidget* panel);

  bool focus_input(std::string_view id);

 private:
  struct AccountKey {
    bool signed_in = false, email_verified = false, needs_nickname = false, checking = false;
    std::optional<std::string> email, nickname;
    std::optional<bool> code_sent_to_empty;  // none: the email step
    bool editing_nickname = false;
    friend bool operator==(const AccountKey&, const AccountKey&) = default;
  };
  // The font and theme lists change only when the system's fonts arrive or
  // the chosen one is not among them (it is then listed too).
  struct PreferencesKey {
    std::optional<std::size_t> system_fonts;
    std::optional<std::string> unlisted_font, unlisted_theme;
    int tweak_tab = 0;
    std::optional<std::string> open_slot;
    friend bool operator==(const PreferencesKey&, const PreferencesKey&) = default;
  };
  // Whatever the Security page shows: it has no typing to keep.
  struct SecurityKey {
    std::optional<std::vector<cloud::api::ApiKeyInfo>> keys;
    std::optional<std::vector<cloud::api::SessionInfo>> sessions;
    std::vector<std::string> new_keys;
    std::optional<std::string> error;
    std::optional<PendingRevoke> pending;
    bool signed_in = false;
    friend bool operator==(const SecurityKey&, const SecurityKey&) = default;
  };
  struct PageKey {
    SettingsTab tab = SettingsTab::Account;
    std::optional<AccountKey> account;
    std::optional<PreferencesKey> preferences;
    std::optional<SecurityKey> security;
    bool friends_open = false;  // verified: the panel rather than the prompt
    bool signed_in = false;
    bool licenses_loaded = false;
    friend bool operator==(const PageKey&, const PageKey&) = default;
  };

  [[nodiscard]] PageKey key_of(const SettingsWindow& w, const AccountSnapshot& account) const;
  QWidget* build_page(const SettingsWindow& w, const AccountSnapshot& account);
  // Verified, and no answer of the panel's said otherwise: the panel
  // rather than the verification prompt.
  [[nodiscard]] bool friends_open(const SettingsWindow& w, const AccountSnapshot& account) const;
  QWidget* friends_page(bool open, bool signed_in);
  QWidget* licenses_page(const SettingsWindow& w);

  Send send_;
  QVBoxLayout* nav_ = nullptr;
  QVBoxLayout* content_ = nullptr;
  QWidget* nav_buttons_ = nullptr;
  QWidget* page_ = nullptr;
  QWidget* social_panel_ = nullptr;
  view_kit::Region<SettingsTab> nav_region_;
  view_kit::Region<PageKey> page_region_;
  AccountLive account_live_;
  PreferencesLive preferences_live_;
};

}  // namespace korvel::ui::settings_window::view
