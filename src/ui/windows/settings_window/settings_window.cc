/*
 * Turns the settings window's messages into state changes, background tasks and events for the
 * application. `opening` builds the window from stored settings and the account snapshot; after
 * that each message goes through `update` to its `handle` overload, and a task's answer comes back
 * as another message. Answers carry the number they were started under, so raising `account_epoch`
 * or `security_refresh` is enough to make late ones be dropped. Preference edits change
 * `working_settings` first and then leave as an event naming what changed.
 */
#include "ui/windows/settings_window/settings_window.h"

#include <array>
#include <charconv>

#include "base/ascii.h"
#include "base/every_alternative.h"
#include "base/log.h"
#include "base/secret_memory.h"
#include "base/unicode_space.h"
#include "cloud/api/cloud_api_client.h"
#include "theme/palette_tweaks.h"
#include "ui/window_kit/awaited.h"
#include "ui/window_kit/url_launcher.h"
#include "ui/windows/settings_window/handlers.h"
#include "ui/windows/settings_window/licenses.h"
#include "ui/windows/settings_window/preferences/text_rules.h"
#include "ui/windows/settings_window/social/transfer_routes.h"

namespace korvel::ui::settings_window {

// The count is pinned, so adding or removing a message breaks the build until this number is
// changed too.
static_assert(std::variant_size_v<VariantOf<Message>> == 58);
static_assert(kEveryAlternative<HasHandler, Message>, "every settings window message needs a handle()");

std::string_view label(SettingsTab tab) {
  // Indexed by the enum's value, so the order here must follow `SettingsTab`: Security is 2 and
  // finds the third text.
  static constexpr std::array<std::string_view, 5> kLabels = {"Account", "Preferences", "Security", "Friends",
                                                              "Licenses"};
  return kLabels[static_cast<std::size_t>(tab)];
}

// The declared copy operations leave the type without a move, so a vector that grows copies its
// elements. The wipe runs for each discarded copy as well as the last one.
ShownApiKey::~ShownApiKey() { wipe(key.api_key); }

std::optional<std::string_view> nickname_problem(std::string_view nickname) {
  nickname = trim_unicode_space(nickname);
  if (nickname.empty()) return "Enter a nickname.";
  static constexpr std::string_view kRule = "Nickname must be 3-24 characters: letters, digits, '-' or '_'.";
  // Any byte outside ASCII is a character outside the rule, so counting
  // bytes after the character check counts characters.
  for (const char c : nickname) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return kRule;
  }
  // Measured after trimming: " ab " counts as 2 and is refused, "a-b" as 3 and passes.
  if (nickname.size() < 3 || nickname.size() > 24) return kRule;
  return std::nullopt;
}

namespace {

// The panel's requests, their answers wrapped for the window.
Task social_task(social::Task task) {
  return std::move(task).map([](social::Message m) -> Message { return Social{std::move(m)}; });
}

}  // namespace

// Tab contents are fetched on first need, and what is already held is not fetched again. A failed
// key list leaves `api_keys` empty, so choosing Security again retries it.
Update handle(Window& w, TabSelected& m) {
  w.tab = m.tab;
  switch (m.tab) {
    case SettingsTab::Preferences:
      if (!w.system_fonts) {
        return Task::spawn([]() -> std::optional<Message> { return SystemFontsLoaded{enumerate_system_fonts()}; });
      }
      return {};
    case SettingsTab::Security:
      // Signed out there is nothing to ask; the page says to sign in.
      if (!w.api_keys && w.cloud.snapshot->load()->signed_in) return w.refresh_security();
      return {};
    case SettingsTab::Licenses:
      if (!w.licenses) w.licenses = licence_notice();
      return {};
    case SettingsTab::Friends:
      if (w.social && !w.social->friends && w.cloud.snapshot->load()->email_verified) {
        return social_task(social::refresh(*w.social));
      }
      return {};
    case SettingsTab::Account:
      return {};
  }
  return {};
}

// The notices are the program's own text: their web addresses open with the
// desktop's launcher, anything else is left alone.
Update handle(Window& /*w*/, LicenseLinkClicked& m) {
  const std::string scheme = ascii_lower(std::string_view(m.target).substr(0, 8));
  if (!scheme.starts_with("http://") && !scheme.starts_with("https://")) return {};
  // The desktop's handler may block; a failure is only logged.
  return Task::spawn([url = std::move(m.target)]() -> std::optional<Message> {
    const window_kit::UrlLauncher launcher = window_kit::url_launcher();
    const auto opened = launcher ? launcher(url) : make_error("no launcher");
    if (!opened) logger("korvel_ui::settings")->warn("Failed to open {}: {}", url, opened.error().full());
    return std::nullopt;
  });
}

// The panel's answers return by this same route, so one that finds no panel is dropped.
Update handle(Window& w, Social& m) {
  if (!w.social) return {};
  return social_task(social::update(*w.social, std::move(m.message)));
}

}  // namespace korvel::ui::settings_window

namespace korvel::ui {

using namespace settings_window;

// `cloud` has to be in place before the panel is made, because the panel is built from it. The
// number fields get text buffers of their own, so half-typed input can stand without being a valid
// setting.
SettingsWindow SettingsWindow::opening(WindowId id, config::Home home, window_kit::CloudHandles cloud) {
  SettingsWindow w(std::move(home));
  w.window = id;
  w.working_settings = config::load_settings(w.home);
  w.cloud = std::move(cloud);
  w.social.emplace(w.cloud, social::service_transfer_routes());
  // One loaded snapshot serves both the test and the read, so the nickname cannot vanish between
  // them.
  if (auto snapshot = w.cloud.snapshot->load(); snapshot->nickname) w.nickname_input = *snapshot->nickname;
  const config::Settings& s = w.working_settings;
  std::array<char, 32> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), s.terminal_font_size).ptr;
  // `to_chars` writes no terminating zero, so the text is cut at the end it returned.
  w.font_size_text.assign(digits.data(), end);
  if (s.terminal_line_length) w.line_length_text = std::to_string(*s.terminal_line_length);
  w.scrollback_text = std::to_string(s.scrollback_length);
  w.separator_text = s.command_separator;
  w.raw_prefix_text = s.raw_line_prefix;
  return w;
}

// Handlers get the message as a mutable reference and may move its contents out; it is this call's
// own copy.
settings_window::Update SettingsWindow::update(Message message) {
  return std::visit([this](auto& m) { return handle(*this, m); }, message);
}

void SettingsWindow::clear_feedback() {
  error.reset();
  notice.reset();
}

// The reset leaves the code fields, `error` and `notice` alone, so they are dealt with here.
void SettingsWindow::signed_out_elsewhere(std::string why) {
  reset_account_caches();
  code_sent_to.reset();
  code_input.clear();
  error.reset();
  notice = std::move(why);
}

void SettingsWindow::reset_account_caches() {
  email_input.clear();
  nickname_input.clear();
  editing_nickname = false;
  api_keys.reset();
  sessions.reset();
  new_api_keys.clear();
  security_error.reset();
  pending_revoke.reset();
  session_revoke_checking = false;
  // What was started for the account before this moment answers for it.
  ++account_epoch;
  // List answers are checked against this number and not the epoch, so it has to rise as well.
  ++security_refresh;
  busy.reset();
  // A fresh panel: the old one's lists and its answers still on the way
  // belong to the other account.
  if (social) {
    auto routes = social->transfer_routes;  // emplace ends the old panel first
    social.emplace(cloud, std::move(routes));
  }
}

// Both lists share one number: if refresh 8 starts while 7 is under way, both answers stamped 7
// are ignored. The calls work on a copy of the client, not on the window's.
settings_window::Task SettingsWindow::refresh_security() {
  const std::uint64_t refresh = ++security_refresh;
  cloud::api::CloudApiClient api = *cloud.client;
  Task task = window_kit::awaited<Message>(
      window, [api] { return api.api_keys(); },
      [refresh](CloudResult<std::vector<cloud::api::ApiKeyInfo>> r) {
        return Message(ApiKeysLoaded{std::move(r), refresh});
      });
  task.append(window_kit::awaited<Message>(
      window, [api] { return api.sessions(); },
      [refresh](CloudResult<std::vector<cloud::api::SessionInfo>> r) {
        return Message(SessionsLoaded{std::move(r), refresh});
      }));
  return task;
}

// The address a code was sent to comes first, since the input may have been edited since; then the
// account's own address, then the trimmed input.
std::string SettingsWindow::code_target_email() const {
  if (code_sent_to && !code_sent_to->empty()) return *code_sent_to;
  const auto snapshot = cloud.snapshot->load();
  if (snapshot->email) return *snapshot->email;
  return std::string(trim_unicode_space(email_input));
}

// The key is the found palette's name, the same one `tweaks_changed` and `effective_palette` look
// up. The reference points into `theme_tweaks`, so it must not be used after `tweaks_changed`,
// which may erase the entry.
config::ThemeTweaks& SettingsWindow::tweak_entry() {
  const std::string name(theme::palette_by_name(working_settings.theme).name);
  return working_settings.theme_tweaks[name];
}

settings_window::Event SettingsWindow::tweaks_changed() {
  const std::string name(theme::palette_by_name(working_settings.theme).name);
  if (auto it = working_settings.theme_tweaks.find(name);
      it != working_settings.theme_tweaks.end() && it->second == config::ThemeTweaks{}) {
    working_settings.theme_tweaks.erase(it);
  }
  // No setting key is marked, only the palette name. If the entry was just erased, the copy has
  // none and the application drops its own.
  event::SettingsChanged out{SettingsChange{working_settings, {}, {name}, false}};
  return out;
}

theme::TerminalPalette SettingsWindow::effective_palette() const {
  const theme::TerminalPalette& base = theme::palette_by_name(working_settings.theme);
  if (auto it = working_settings.theme_tweaks.find(std::string(base.name)); it != working_settings.theme_tweaks.end()) {
    return theme::apply_tweaks(base, it->second);
  }
  return base;
}

// The whole working copy travels, but only the marked key is to be written: for `Theme` that is
// bit 3 alone.
settings_window::Event SettingsWindow::settings_changed(SettingKey key, bool typing) const {
  SettingsChange change{working_settings, {}, {}, typing};
  change.add(key);
  return event::SettingsChanged{std::move(change)};
}

}  // namespace korvel::ui
