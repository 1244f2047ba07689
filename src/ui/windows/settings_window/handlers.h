/*
 * Declares the overload set through which the settings window reacts to its messages: the type of
 * the message alone picks the function. Handlers change the window in place and return an Update,
 * which may be empty, carry an event for the application, or stand for a call whose outcome
 * arrives as a further message. Messages are passed as mutable references so that a handler can
 * move text and results out of them, which means a message is spent once handled.
 */
#pragma once

// One handler per message, grouped by the tab they belong to (account.cc,
// security.cc, preferences/handlers.cc, tweaks.cc, settings_window.cc). A
// message without a handler does not compile (settings_window.cc).

#include <type_traits>

#include "ui/windows/settings_window/settings_window.h"

namespace korvel::ui::settings_window {

using Window = SettingsWindow;

// Frame and navigation.
Update handle(Window& w, TabSelected& m);
Update handle(Window& w, LicenseLinkClicked& m);
Update handle(Window& w, Social& m);

// Account.
Update handle(Window& w, CodeTargetChanged& m);
Update handle(Window& w, EmailChanged& m);
Update handle(Window& w, SendCode& m);
// Arrives after SendCode has started its call, and is the step that clears `busy` again;
// VerifyResult, ResendResult and NicknameResult do the same for theirs.
Update handle(Window& w, SendCodeResult& m);
Update handle(Window& w, CodeChanged& m);
Update handle(Window& w, VerifyCode& m);
Update handle(Window& w, VerifyResult& m);
Update handle(Window& w, ResendCode& m);
Update handle(Window& w, ResendResult& m);
Update handle(Window& w, NicknameChanged& m);
Update handle(Window& w, SaveNickname& m);
Update handle(Window& w, NicknameResult& m);
Update handle(Window& w, EditNickname& m);
Update handle(Window& w, Recheck& m);
Update handle(Window& w, SignOut& m);
Update handle(Window& w, SignOutEverywhereToggled& m);

// Security.
Update handle(Window& w, RefreshSecurity& m);
Update handle(Window& w, ApiKeysLoaded& m);
Update handle(Window& w, SessionsLoaded& m);
Update handle(Window& w, CreateApiKey& m);
Update handle(Window& w, ApiKeyCreated& m);
Update handle(Window& w, DismissNewApiKey& m);
Update handle(Window& w, RevokeApiKey& m);
Update handle(Window& w, ApiKeyRevoked& m);
Update handle(Window& w, RevokeSession& m);
Update handle(Window& w, SessionRevoked& m);
Update handle(Window& w, RevokeConfirmed& m);
Update handle(Window& w, RevokeCancelled& m);

// Preferences.
Update handle(Window& w, TerminalFontSelected& m);
Update handle(Window& w, FontSizeInput& m);
// Works on the text the last FontSizeInput stored, not on anything in the message; the other
// Submitted handlers follow the same pattern.
Update handle(Window& w, FontSizeSubmitted& m);
Update handle(Window& w, LineLengthInput& m);
Update handle(Window& w, LineLengthSubmitted& m);
Update handle(Window& w, ThemeSelected& m);
Update handle(Window& w, ScrollbackInput& m);
Update handle(Window& w, ScrollbackSubmitted& m);
Update handle(Window& w, CommandSeparatorInput& m);
Update handle(Window& w, CommandSeparatorSubmitted& m);
Update handle(Window& w, RawLinePrefixInput& m);
Update handle(Window& w, RawLinePrefixSubmitted& m);
Update handle(Window& w, CommandInputBehaviorSelected& m);
Update handle(Window& w, HidePaneHeadersToggled& m);
Update handle(Window& w, SessionLogsToggled& m);
Update handle(Window& w, RawLogsToggled& m);
Update handle(Window& w, AdvancedScriptingToggled& m);
Update handle(Window& w, AutoUpdateCheckToggled& m);
// Fills the list of fonts on offer and saves nothing.
Update handle(Window& w, SystemFontsLoaded& m);

// Theme tweaks.
Update handle(Window& w, TweakTabSelected& m);
Update handle(Window& w, TweakSliderMoved& m);
Update handle(Window& w, TweakSliderReleased& m);
Update handle(Window& w, ColorSlotToggled& m);
Update handle(Window& w, ColorPickerChanged& m);
Update handle(Window& w, ColorSlotReset& m);
Update handle(Window& w, TweakSlidersReset& m);
Update handle(Window& w, TweakColorsReset& m);

// True only if `handle` accepts the message as an lvalue and returns exactly Update; an overload
// returning void counts as none. The answer is fixed when the template is first instantiated for a
// type, so the overload must be declared before that point.
template <class M>
struct HasHandler : std::bool_constant<requires(Window& w, M& m) {
  { handle(w, m) } -> std::same_as<Update>;
}> {};

}  // namespace korvel::ui::settings_window
