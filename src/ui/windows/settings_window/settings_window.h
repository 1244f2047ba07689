#pragma once

// The settings window: account (sign-in by an emailed code, nickname,
// sign-out), preferences with the theme tweak editor, security (sign-in
// sessions and API keys), friends and the licence notice. Its state,
// messages and update are plain data and logic; the view draws them
// (view/settings_view.h). The window never changes what the application
// owns: its update hands back a task of its own messages and at most one
// Event, which the application carries out (route_settings.cc).
//
// Neither a sign-in code nor an API key is ever logged.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "base/out_of_line_variant.h"
#include "cloud/api/account_records.h"
#include "cloud/api/cloud_error.h"
#include "core/config/home.h"
#include "core/config/settings.h"
#include "theme/terminal_palette.h"
#include "ui/view_kit/color_picker.h"
#include "ui/window/window_tracker.h"
#include "ui/window_kit/cloud_handles.h"
#include "ui/window_kit/update.h"
#include "ui/windows/settings_window/saving.h"
#include "ui/windows/settings_window/social/social_panel.h"

namespace korvel::ui::settings_window {

using cloud::api::CloudResult;
using cloud::api::CloudStatus;
using window::WindowId;

enum class SettingsTab : std::uint8_t { Account = 0, Preferences = 1, Security = 2, Friends = 3, Licenses = 4 };
using Tab = SettingsTab;
inline constexpr SettingsTab kAllTabs[] = {SettingsTab::Account, SettingsTab::Preferences, SettingsTab::Security,
                                           SettingsTab::Friends, SettingsTab::Licenses};
[[nodiscard]] std::string_view label(SettingsTab tab);

// The Friends tab's panel speaks its own messages, wrapped in `Social`.
using SocialMessage = social::Message;

// Results carry the account epoch (or the security refresh) they were
// started under: one that answers after a sign-out, or after a newer
// refresh, is dropped.
struct TabSelected {
  SettingsTab tab = SettingsTab::Account;
};
struct CodeTargetChanged {
  std::optional<std::string> target;
};
struct EmailChanged {
  std::string text;
};
struct SendCode {};
struct SendCodeResult {
  CloudStatus result;
  std::string email;  // the address the code went to
  std::uint64_t epoch = 0;
};
struct CodeChanged {
  std::string text;
};
struct VerifyCode {};
struct VerifyResult {
  CloudResult<cloud::api::AuthSession> result;
  std::uint64_t epoch = 0;
};
struct ResendCode {};
struct ResendResult {
  CloudStatus result;
  std::uint64_t epoch = 0;
};
struct NicknameChanged {
  std::string text;
};
struct SaveNickname {};
struct NicknameResult {
  CloudResult<cloud::api::UserProfile> result;
  std::uint64_t epoch = 0;
};
struct EditNickname {
  bool on = false;
};
struct Recheck {};
struct SignOut {};
struct SignOutEverywhereToggled {
  bool on = false;
};
struct RefreshSecurity {};
struct ApiKeysLoaded {
  CloudResult<std::vector<cloud::api::ApiKeyInfo>> result;
  std::uint64_t refresh = 0;
};
struct SessionsLoaded {
  CloudResult<std::vector<cloud::api::SessionInfo>> result;
  std::uint64_t refresh = 0;
};
struct CreateApiKey {};
struct ApiKeyCreated {
  CloudResult<cloud::api::CreatedApiKey> result;
  std::uint64_t epoch = 0;
};
struct DismissNewApiKey {};
struct RevokeApiKey {
  boost::uuids::uuid id{};
};
struct ApiKeyRevoked {
  CloudStatus result;
  std::uint64_t epoch = 0;
};
struct RevokeSession {
  boost::uuids::uuid id{};
};
struct SessionRevoked {
  CloudStatus result;
  std::uint64_t epoch = 0;
};
struct TerminalFontSelected {
  std::string family;
};
struct FontSizeInput {
  std::string text;
};
struct FontSizeSubmitted {};
struct LineLengthInput {
  std::string text;
};
struct LineLengthSubmitted {};
struct ThemeSelected {
  std::string name;
};
struct ScrollbackInput {
  std::string text;
};
struct ScrollbackSubmitted {};
struct CommandSeparatorInput {
  std::string text;
};
struct CommandSeparatorSubmitted {};
struct RawLinePrefixInput {
  std::string text;
};
struct RawLinePrefixSubmitted {};
struct CommandInputBehaviorSelected {
  config::CommandInputBehavior behavior = config::CommandInputBehavior::SelectAllClearOnBlur;
};
struct HidePaneHeadersToggled {
  bool on = false;
};
struct SessionLogsToggled {
  bool on = false;
};
struct RawLogsToggled {
  bool on = false;
};
struct AdvancedScriptingToggled {
  bool on = false;
};
struct AutoUpdateCheckToggled {
  bool on = false;
};
struct SystemFontsLoaded {
  std::vector<std::string> families;
};
struct TweakTabSelected {
  int page = 0;  // 0 Adjust, 1 Colors
};
struct TweakSliderMoved {
  float value = 0.0F;
  int slider = 0;  // 0 background, 1 brightness, 2 contrast, 3 saturation
};
struct TweakSliderReleased {};
struct ColorSlotToggled {
  std::string slot;
};
struct ColorPickerChanged {
  view_kit::ColorPickerMessage event;
};
struct ColorSlotReset {};
struct TweakSlidersReset {};
struct TweakColorsReset {};
struct LicenseLinkClicked {
  std::string target;
};
struct Social {
  SocialMessage message;
};
// A revoke waits for the user's yes.
struct RevokeConfirmed {};
struct RevokeCancelled {};

struct Message : std::variant<
    TabSelected, CodeTargetChanged, EmailChanged, SendCode, SendCodeResult, CodeChanged, VerifyCode, VerifyResult,
    ResendCode, ResendResult, NicknameChanged, SaveNickname, NicknameResult, EditNickname, Recheck, SignOut,
    SignOutEverywhereToggled, RefreshSecurity, ApiKeysLoaded, SessionsLoaded, CreateApiKey, ApiKeyCreated,
    DismissNewApiKey, RevokeApiKey, ApiKeyRevoked, RevokeSession, SessionRevoked, TerminalFontSelected, FontSizeInput,
    FontSizeSubmitted, LineLengthInput, LineLengthSubmitted, ThemeSelected, ScrollbackInput, ScrollbackSubmitted,
    CommandSeparatorInput, CommandSeparatorSubmitted, RawLinePrefixInput, RawLinePrefixSubmitted,
    CommandInputBehaviorSelected, HidePaneHeadersToggled, SessionLogsToggled, RawLogsToggled,
    AdvancedScriptingToggled, AutoUpdateCheckToggled, SystemFontsLoaded, TweakTabSelected, TweakSliderMoved,
    TweakSliderReleased, ColorSlotToggled, ColorPickerChanged, ColorSlotReset, TweakSlidersReset, TweakColorsReset,
    LicenseLinkClicked, Social, RevokeConfirmed, RevokeCancelled> {
  KORVEL_VARIANT_MEMBERS_OUT_OF_LINE(Message);
};

// One message as the application carries it (the application's
// settings_messages.h).
struct MessageBox {
  Message message;
};

// What the window asks the application to do.
namespace event {
struct EstablishSession {
  cloud::api::AuthSession session;
};
struct SignOut {
  bool everywhere = false;
};
struct ProfileUpdated {
  cloud::api::UserProfile profile;
};
struct PokeAccount {};
struct SettingsChanged {
  SettingsChange change;
};
}  // namespace event
using Event =
    std::variant<event::EstablishSession, event::SignOut, event::ProfileUpdated, event::PokeAccount,
                 event::SettingsChanged>;

using Task = window_kit::Task<Message>;
using Update = window_kit::Update<Message, Event>;

// The colour slot whose editor is open, with its picker.
struct OpenColorSlot {
  std::string slot;
  view_kit::ColorPicker picker;
};

// A revoke the user is asked to confirm.
struct PendingRevoke {
  enum class Kind : std::uint8_t { ApiKey, Session };
  Kind kind = Kind::ApiKey;
  boost::uuids::uuid id{};
  friend bool operator==(const PendingRevoke&, const PendingRevoke&) = default;
};

// A created key's full text, shown until dismissed; its memory is wiped
// when the window lets it go.
struct ShownApiKey {
  explicit ShownApiKey(cloud::api::CreatedApiKey created) : key(std::move(created)) {}
  ShownApiKey(const ShownApiKey&) = default;
  ShownApiKey& operator=(const ShownApiKey&) = default;
  ~ShownApiKey();
  cloud::api::CreatedApiKey key;
};

// Texts the window shows as they are.
inline constexpr std::string_view kInvalidValue = "invalid value";
inline constexpr std::string_view kSignedOut = "Signed out.";
inline constexpr std::string_view kRevokeSessionWarning = "Revoking the session you're currently using signs you out.";

}  // namespace korvel::ui::settings_window

namespace korvel::ui {

struct SettingsWindow {
  using Tab = settings_window::SettingsTab;
  using WindowId = window::WindowId;

  explicit SettingsWindow(config::Home files) : home(std::move(files)) {}

  WindowId window = 0;  // owns the window's cloud calls
  config::Home home;
  window_kit::CloudHandles cloud;
  std::string email_input;
  std::string code_input;
  std::string nickname_input;
  config::Settings working_settings;
  std::string font_size_text;
  std::string line_length_text;
  std::string scrollback_text;
  std::string separator_text;
  std::string raw_prefix_text;
  std::optional<std::string> code_sent_to;
  std::optional<std::string> error;
  std::optional<std::string> notice;
  std::optional<std::vector<cloud::api::ApiKeyInfo>> api_keys;
  std::optional<std::vector<cloud::api::SessionInfo>> sessions;
  // Keys created since the last dismissal, newest last: one answer never
  // hides another's secret.
  std::vector<settings_window::ShownApiKey> new_api_keys;
  std::optional<std::string> security_error;
  std::optional<std::vector<std::string>> system_fonts;
  std::optional<std::string_view> licenses;  // the notice's Markdown, once shown
  std::optional<std::string_view> busy;
  std::optional<settings_window::OpenColorSlot> open_color_slot;
  std::optional<settings_window::PendingRevoke> pending_revoke;
  // The Friends tab; made with the window.
  std::optional<settings_window::social::SocialPanel> social;
  bool editing_nickname = false;
  bool sign_out_everywhere = false;
  int tweak_tab = 0;
  Tab tab = Tab::Account;
  // The last save's failure, set by the application; shown in Preferences.
  std::optional<std::string> save_error;
  // Rises on every sign-in and sign-out: account and security results of
  // an earlier epoch belong to another account and are dropped.
  std::uint64_t account_epoch = 0;
  // Rises with every security refresh; list answers of an older one are
  // dropped.
  std::uint64_t security_refresh = 0;
  // A revoked session awaits the lists' answer: a refused credential then
  // means it was the one in use.
  bool session_revoke_checking = false;

  // The window as it opens: settings read afresh, buffers filled from them.
  [[nodiscard]] static SettingsWindow opening(WindowId id, config::Home home, window_kit::CloudHandles cloud);

  [[nodiscard]] settings_window::Update update(settings_window::Message message);

  void clear_feedback();
  void reset_account_caches();
  // The account was signed out elsewhere (the service refused its sign-in):
  // what was shown for it goes, and `why` says what happened.
  void signed_out_elsewhere(std::string why);
  [[nodiscard]] settings_window::Task refresh_security();
  // The address a sign-in code is for; empty when none is known.
  [[nodiscard]] std::string code_target_email() const;
  // The current theme's tweak entry, made neutral when missing.
  config::ThemeTweaks& tweak_entry();
  // Drops a neutral entry, then saves.
  [[nodiscard]] settings_window::Event tweaks_changed();
  [[nodiscard]] theme::TerminalPalette effective_palette() const;
  [[nodiscard]] settings_window::Event settings_changed(settings_window::SettingKey key, bool typing = false) const;
};

namespace settings_window {
// "Enter a nickname." or the length-and-characters line; none when valid.
[[nodiscard]] std::optional<std::string_view> nickname_problem(std::string_view nickname);
}  // namespace settings_window

}  // namespace korvel::ui
