/*
 * Turns a Qt key press into the three values that hotkeys are matched on: a logical key, a
 * physical key and a set of modifiers. Control starts at key_press_from_event, which takes each
 * value from a different part of the event, so one can be unidentified while the others are still
 * good. Two constant tables drive the work, one from Qt key codes to named keys and one from Linux
 * input codes to physical keys. A press that neither table knows still gets a value: the character
 * it carries, its raw scan code, or an explicit unidentified marker. Nothing here keeps state
 * between presses, so the functions can be called in any order.
 */
#include "ui/hotkeys/qt_keys.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <array>
#include <utility>

#include <QGuiApplication>
#include <QKeyEvent>

namespace korvel::ui::hotkeys {

using keys::KeyCode;
using keys::NamedKey;

namespace {

// Qt key codes to named keys. Qt reports the logo key as Meta or Super;
// both are the Super modifier key here, which the "SUPER" flag matches.
constexpr std::pair<int, NamedKey> kQtNamedKeys[] = {
    {Qt::Key_Alt, NamedKey::Alt},
    {Qt::Key_AltGr, NamedKey::AltGraph},
    {Qt::Key_CapsLock, NamedKey::CapsLock},
    {Qt::Key_Control, NamedKey::Control},
    {Qt::Key_NumLock, NamedKey::NumLock},
    {Qt::Key_ScrollLock, NamedKey::ScrollLock},
    {Qt::Key_Shift, NamedKey::Shift},
    {Qt::Key_Meta, NamedKey::Super},
    {Qt::Key_Super_L, NamedKey::Super},
    {Qt::Key_Super_R, NamedKey::Super},
    {Qt::Key_Hyper_L, NamedKey::Hyper},
    {Qt::Key_Hyper_R, NamedKey::Hyper},
    {Qt::Key_Return, NamedKey::Enter},
    {Qt::Key_Enter, NamedKey::Enter},
    {Qt::Key_Tab, NamedKey::Tab},
    {Qt::Key_Backtab, NamedKey::Tab},
    {Qt::Key_Space, NamedKey::Space},
    {Qt::Key_Down, NamedKey::ArrowDown},
    {Qt::Key_Left, NamedKey::ArrowLeft},
    {Qt::Key_Right, NamedKey::ArrowRight},
    {Qt::Key_Up, NamedKey::ArrowUp},
    {Qt::Key_End, NamedKey::End},
    {Qt::Key_Home, NamedKey::Home},
    {Qt::Key_PageDown, NamedKey::PageDown},
    {Qt::Key_PageUp, NamedKey::PageUp},
    {Qt::Key_Backspace, NamedKey::Backspace},
    {Qt::Key_Clear, NamedKey::Clear},
    {Qt::Key_Copy, NamedKey::Copy},
    {Qt::Key_Cut, NamedKey::Cut},
    {Qt::Key_Delete, NamedKey::Delete},
    {Qt::Key_Insert, NamedKey::Insert},
    {Qt::Key_Paste, NamedKey::Paste},
    {Qt::Key_Redo, NamedKey::Redo},
    {Qt::Key_Undo, NamedKey::Undo},
    {Qt::Key_Cancel, NamedKey::Cancel},
    {Qt::Key_Menu, NamedKey::ContextMenu},
    {Qt::Key_Escape, NamedKey::Escape},
    {Qt::Key_Execute, NamedKey::Execute},
    {Qt::Key_Find, NamedKey::Find},
    {Qt::Key_Help, NamedKey::Help},
    {Qt::Key_Pause, NamedKey::Pause},
    {Qt::Key_Play, NamedKey::Play},
    {Qt::Key_Select, NamedKey::Select},
    {Qt::Key_ZoomIn, NamedKey::ZoomIn},
    {Qt::Key_ZoomOut, NamedKey::ZoomOut},
    {Qt::Key_MonBrightnessDown, NamedKey::BrightnessDown},
    {Qt::Key_MonBrightnessUp, NamedKey::BrightnessUp},
    {Qt::Key_Eject, NamedKey::Eject},
    {Qt::Key_LogOff, NamedKey::LogOff},
    {Qt::Key_PowerOff, NamedKey::PowerOff},
    {Qt::Key_Print, NamedKey::PrintScreen},
    {Qt::Key_Hibernate, NamedKey::Hibernate},
    {Qt::Key_Standby, NamedKey::Standby},
    {Qt::Key_Sleep, NamedKey::Standby},
    {Qt::Key_WakeUp, NamedKey::WakeUp},
    {Qt::Key_Multi_key, NamedKey::Compose},
    {Qt::Key_Codeinput, NamedKey::CodeInput},
    {Qt::Key_Henkan, NamedKey::Convert},
    {Qt::Key_Muhenkan, NamedKey::NonConvert},
    {Qt::Key_Mode_switch, NamedKey::ModeChange},
    {Qt::Key_SingleCandidate, NamedKey::SingleCandidate},
    {Qt::Key_MultipleCandidate, NamedKey::AllCandidates},
    {Qt::Key_PreviousCandidate, NamedKey::PreviousCandidate},
    {Qt::Key_Hangul, NamedKey::HangulMode},
    {Qt::Key_Hangul_Hanja, NamedKey::HanjaMode},
    {Qt::Key_Eisu_toggle, NamedKey::Eisu},
    {Qt::Key_Hankaku, NamedKey::Hankaku},
    {Qt::Key_Hiragana, NamedKey::Hiragana},
    {Qt::Key_Hiragana_Katakana, NamedKey::HiraganaKatakana},
    {Qt::Key_Kana_Lock, NamedKey::KanaMode},
    {Qt::Key_Kanji, NamedKey::KanjiMode},
    {Qt::Key_Katakana, NamedKey::Katakana},
    {Qt::Key_Romaji, NamedKey::Romaji},
    {Qt::Key_Zenkaku, NamedKey::Zenkaku},
    {Qt::Key_Zenkaku_Hankaku, NamedKey::ZenkakuHankaku},
    {Qt::Key_ChannelDown, NamedKey::ChannelDown},
    {Qt::Key_ChannelUp, NamedKey::ChannelUp},
    {Qt::Key_Close, NamedKey::Close},
    {Qt::Key_Forward, NamedKey::BrowserForward},
    {Qt::Key_Reply, NamedKey::MailReply},
    {Qt::Key_Send, NamedKey::MailSend},
    {Qt::Key_MediaPause, NamedKey::MediaPause},
    {Qt::Key_MediaPlay, NamedKey::MediaPlay},
    {Qt::Key_MediaTogglePlayPause, NamedKey::MediaPlayPause},
    {Qt::Key_MediaRecord, NamedKey::MediaRecord},
    {Qt::Key_AudioRewind, NamedKey::MediaRewind},
    {Qt::Key_AudioForward, NamedKey::MediaFastForward},
    {Qt::Key_MediaStop, NamedKey::MediaStop},
    {Qt::Key_MediaNext, NamedKey::MediaTrackNext},
    {Qt::Key_MediaPrevious, NamedKey::MediaTrackPrevious},
    {Qt::Key_New, NamedKey::New},
    {Qt::Key_Open, NamedKey::Open},
    {Qt::Key_Printer, NamedKey::Print},
    {Qt::Key_Save, NamedKey::Save},
    {Qt::Key_Spell, NamedKey::SpellCheck},
    {Qt::Key_VolumeDown, NamedKey::AudioVolumeDown},
    {Qt::Key_VolumeUp, NamedKey::AudioVolumeUp},
    {Qt::Key_VolumeMute, NamedKey::AudioVolumeMute},
    {Qt::Key_BassBoost, NamedKey::AudioBassBoostToggle},
    {Qt::Key_BassUp, NamedKey::AudioBassBoostUp},
    {Qt::Key_BassDown, NamedKey::AudioBassBoostDown},
    {Qt::Key_TrebleUp, NamedKey::AudioTrebleUp},
    {Qt::Key_TrebleDown, NamedKey::AudioTrebleDown},
    {Qt::Key_MicMute, NamedKey::MicrophoneVolumeMute},
    {Qt::Key_MicVolumeUp, NamedKey::MicrophoneVolumeUp},
    {Qt::Key_MicVolumeDown, NamedKey::MicrophoneVolumeDown},
    {Qt::Key_Launch0, NamedKey::LaunchApplication1},
    {Qt::Key_Launch1, NamedKey::LaunchApplication2},
    {Qt::Key_Calendar, NamedKey::LaunchCalendar},
    {Qt::Key_LaunchMail, NamedKey::LaunchMail},
    {Qt::Key_LaunchMedia, NamedKey::LaunchMediaPlayer},
    {Qt::Key_Music, NamedKey::LaunchMusicPlayer},
    {Qt::Key_Phone, NamedKey::LaunchPhone},
    {Qt::Key_ScreenSaver, NamedKey::LaunchScreenSaver},
    {Qt::Key_Excel, NamedKey::LaunchSpreadsheet},
    {Qt::Key_WWW, NamedKey::LaunchWebBrowser},
    {Qt::Key_WebCam, NamedKey::LaunchWebCam},
    {Qt::Key_Word, NamedKey::LaunchWordProcessor},
    {Qt::Key_Back, NamedKey::BrowserBack},
    {Qt::Key_Favorites, NamedKey::BrowserFavorites},
    {Qt::Key_HomePage, NamedKey::BrowserHome},
    {Qt::Key_Refresh, NamedKey::BrowserRefresh},
    {Qt::Key_Search, NamedKey::BrowserSearch},
    {Qt::Key_Stop, NamedKey::BrowserStop},
    {Qt::Key_Call, NamedKey::Call},
    {Qt::Key_Camera, NamedKey::Camera},
    {Qt::Key_CameraFocus, NamedKey::CameraFocus},
    {Qt::Key_Hangup, NamedKey::EndCall},
    {Qt::Key_LastNumberRedial, NamedKey::LastNumberRedial},
    {Qt::Key_VoiceDial, NamedKey::VoiceDial},
    {Qt::Key_Red, NamedKey::ColorF0Red},
    {Qt::Key_Green, NamedKey::ColorF1Green},
    {Qt::Key_Yellow, NamedKey::ColorF2Yellow},
    {Qt::Key_Blue, NamedKey::ColorF3Blue},
    {Qt::Key_Guide, NamedKey::Guide},
    {Qt::Key_Info, NamedKey::Info},
    {Qt::Key_Settings, NamedKey::Settings},
    {Qt::Key_Subtitle, NamedKey::Subtitle},
    {Qt::Key_Exit, NamedKey::Exit},
    {Qt::Key_Zoom, NamedKey::ZoomToggle},
    {Qt::Key_TopMenu, NamedKey::MediaTopMenu},
};

// Linux input event codes to key codes, after the W3C code tables.
constexpr std::pair<std::uint32_t, KeyCode> kEvdevKeyCodes[] = {
    {KEY_GRAVE, KeyCode::Backquote},
    {KEY_BACKSLASH, KeyCode::Backslash},
    {KEY_LEFTBRACE, KeyCode::BracketLeft},
    {KEY_RIGHTBRACE, KeyCode::BracketRight},
    {KEY_COMMA, KeyCode::Comma},
    {KEY_0, KeyCode::Digit0},
    {KEY_1, KeyCode::Digit1},
    {KEY_2, KeyCode::Digit2},
    {KEY_3, KeyCode::Digit3},
    {KEY_4, KeyCode::Digit4},
    {KEY_5, KeyCode::Digit5},
    {KEY_6, KeyCode::Digit6},
    {KEY_7, KeyCode::Digit7},
    {KEY_8, KeyCode::Digit8},
    {KEY_9, KeyCode::Digit9},
    {KEY_EQUAL, KeyCode::Equal},
    {KEY_102ND, KeyCode::IntlBackslash},
    {KEY_RO, KeyCode::IntlRo},
    {KEY_YEN, KeyCode::IntlYen},
    {KEY_A, KeyCode::KeyA},
    {KEY_B, KeyCode::KeyB},
    {KEY_C, KeyCode::KeyC},
    {KEY_D, KeyCode::KeyD},
    {KEY_E, KeyCode::KeyE},
    {KEY_F, KeyCode::KeyF},
    {KEY_G, KeyCode::KeyG},
    {KEY_H, KeyCode::KeyH},
    {KEY_I, KeyCode::KeyI},
    {KEY_J, KeyCode::KeyJ},
    {KEY_K, KeyCode::KeyK},
    {KEY_L, KeyCode::KeyL},
    {KEY_M, KeyCode::KeyM},
    {KEY_N, KeyCode::KeyN},
    {KEY_O, KeyCode::KeyO},
    {KEY_P, KeyCode::KeyP},
    {KEY_Q, KeyCode::KeyQ},
    {KEY_R, KeyCode::KeyR},
    {KEY_S, KeyCode::KeyS},
    {KEY_T, KeyCode::KeyT},
    {KEY_U, KeyCode::KeyU},
    {KEY_V, KeyCode::KeyV},
    {KEY_W, KeyCode::KeyW},
    {KEY_X, KeyCode::KeyX},
    {KEY_Y, KeyCode::KeyY},
    {KEY_Z, KeyCode::KeyZ},
    {KEY_MINUS, KeyCode::Minus},
    {KEY_DOT, KeyCode::Period},
    {KEY_APOSTROPHE, KeyCode::Quote},
    {KEY_SEMICOLON, KeyCode::Semicolon},
    {KEY_SLASH, KeyCode::Slash},
    {KEY_LEFTALT, KeyCode::AltLeft},
    {KEY_RIGHTALT, KeyCode::AltRight},
    {KEY_BACKSPACE, KeyCode::Backspace},
    {KEY_CAPSLOCK, KeyCode::CapsLock},
    {KEY_COMPOSE, KeyCode::ContextMenu},
    {KEY_LEFTCTRL, KeyCode::ControlLeft},
    {KEY_RIGHTCTRL, KeyCode::ControlRight},
    {KEY_ENTER, KeyCode::Enter},
    {KEY_LEFTMETA, KeyCode::SuperLeft},
    {KEY_RIGHTMETA, KeyCode::SuperRight},
    {KEY_LEFTSHIFT, KeyCode::ShiftLeft},
    {KEY_RIGHTSHIFT, KeyCode::ShiftRight},
    {KEY_SPACE, KeyCode::Space},
    {KEY_TAB, KeyCode::Tab},
    {KEY_HENKAN, KeyCode::Convert},
    {KEY_KATAKANAHIRAGANA, KeyCode::KanaMode},
    {KEY_HANGEUL, KeyCode::Lang1},
    {KEY_HANJA, KeyCode::Lang2},
    {KEY_KATAKANA, KeyCode::Lang3},
    {KEY_HIRAGANA, KeyCode::Lang4},
    {KEY_ZENKAKUHANKAKU, KeyCode::Lang5},
    {KEY_MUHENKAN, KeyCode::NonConvert},
    {KEY_DELETE, KeyCode::Delete},
    {KEY_END, KeyCode::End},
    {KEY_HELP, KeyCode::Help},
    {KEY_HOME, KeyCode::Home},
    {KEY_INSERT, KeyCode::Insert},
    {KEY_PAGEDOWN, KeyCode::PageDown},
    {KEY_PAGEUP, KeyCode::PageUp},
    {KEY_DOWN, KeyCode::ArrowDown},
    {KEY_LEFT, KeyCode::ArrowLeft},
    {KEY_RIGHT, KeyCode::ArrowRight},
    {KEY_UP, KeyCode::ArrowUp},
    {KEY_NUMLOCK, KeyCode::NumLock},
    {KEY_KP0, KeyCode::Numpad0},
    {KEY_KP1, KeyCode::Numpad1},
    {KEY_KP2, KeyCode::Numpad2},
    {KEY_KP3, KeyCode::Numpad3},
    {KEY_KP4, KeyCode::Numpad4},
    {KEY_KP5, KeyCode::Numpad5},
    {KEY_KP6, KeyCode::Numpad6},
    {KEY_KP7, KeyCode::Numpad7},
    {KEY_KP8, KeyCode::Numpad8},
    {KEY_KP9, KeyCode::Numpad9},
    {KEY_KPPLUS, KeyCode::NumpadAdd},
    {KEY_KPCOMMA, KeyCode::NumpadComma},
    {KEY_KPJPCOMMA, KeyCode::NumpadComma},
    {KEY_KPDOT, KeyCode::NumpadDecimal},
    {KEY_KPSLASH, KeyCode::NumpadDivide},
    {KEY_KPENTER, KeyCode::NumpadEnter},
    {KEY_KPEQUAL, KeyCode::NumpadEqual},
    {KEY_KPASTERISK, KeyCode::NumpadMultiply},
    {KEY_KPLEFTPAREN, KeyCode::NumpadParenLeft},
    {KEY_KPRIGHTPAREN, KeyCode::NumpadParenRight},
    {KEY_KPMINUS, KeyCode::NumpadSubtract},
    {KEY_ESC, KeyCode::Escape},
    {KEY_SYSRQ, KeyCode::PrintScreen},
    {KEY_SCROLLLOCK, KeyCode::ScrollLock},
    {KEY_PAUSE, KeyCode::Pause},
    {KEY_BACK, KeyCode::BrowserBack},
    {KEY_BOOKMARKS, KeyCode::BrowserFavorites},
    {KEY_FORWARD, KeyCode::BrowserForward},
    {KEY_HOMEPAGE, KeyCode::BrowserHome},
    {KEY_REFRESH, KeyCode::BrowserRefresh},
    {KEY_SEARCH, KeyCode::BrowserSearch},
    {KEY_STOP, KeyCode::BrowserStop},
    {KEY_EJECTCD, KeyCode::Eject},
    {KEY_COMPUTER, KeyCode::LaunchApp1},
    {KEY_CALC, KeyCode::LaunchApp2},
    {KEY_MAIL, KeyCode::LaunchMail},
    {KEY_PLAYPAUSE, KeyCode::MediaPlayPause},
    {KEY_MEDIA, KeyCode::MediaSelect},
    {KEY_STOPCD, KeyCode::MediaStop},
    {KEY_NEXTSONG, KeyCode::MediaTrackNext},
    {KEY_PREVIOUSSONG, KeyCode::MediaTrackPrevious},
    {KEY_POWER, KeyCode::Power},
    {KEY_SLEEP, KeyCode::Sleep},
    {KEY_VOLUMEDOWN, KeyCode::AudioVolumeDown},
    {KEY_MUTE, KeyCode::AudioVolumeMute},
    {KEY_VOLUMEUP, KeyCode::AudioVolumeUp},
    {KEY_WAKEUP, KeyCode::WakeUp},
    {KEY_AGAIN, KeyCode::Again},
    {KEY_COPY, KeyCode::Copy},
    {KEY_CUT, KeyCode::Cut},
    {KEY_FIND, KeyCode::Find},
    {KEY_OPEN, KeyCode::Open},
    {KEY_PASTE, KeyCode::Paste},
    {KEY_PROPS, KeyCode::Props},
    {KEY_FRONT, KeyCode::Select},
    {KEY_UNDO, KeyCode::Undo},
    {KEY_F1, KeyCode::F1},
    {KEY_F2, KeyCode::F2},
    {KEY_F3, KeyCode::F3},
    {KEY_F4, KeyCode::F4},
    {KEY_F5, KeyCode::F5},
    {KEY_F6, KeyCode::F6},
    {KEY_F7, KeyCode::F7},
    {KEY_F8, KeyCode::F8},
    {KEY_F9, KeyCode::F9},
    {KEY_F10, KeyCode::F10},
    {KEY_F11, KeyCode::F11},
    {KEY_F12, KeyCode::F12},
    {KEY_F13, KeyCode::F13},
    {KEY_F14, KeyCode::F14},
    {KEY_F15, KeyCode::F15},
    {KEY_F16, KeyCode::F16},
    {KEY_F17, KeyCode::F17},
    {KEY_F18, KeyCode::F18},
    {KEY_F19, KeyCode::F19},
    {KEY_F20, KeyCode::F20},
    {KEY_F21, KeyCode::F21},
    {KEY_F22, KeyCode::F22},
    {KEY_F23, KeyCode::F23},
    {KEY_F24, KeyCode::F24},
};

// X11 and Wayland both report XKB key codes: the Linux code plus 8.
constexpr std::uint32_t kXkbOffset = 8;

// Says whether the text holds at least one control character, such as the U+0003 that Ctrl+C
// produces. Empty text gives false, because there is nothing to find, so a caller has to test for
// emptiness on its own before taking false to mean printable text.
bool is_control_text(const QString& text) {
  // The test runs over UTF-16 units. Half of a surrogate pair has the category Other_Surrogate,
  // not Other_Control, so text outside the basic plane, an emoji for instance, is not mistaken for
  // a control character.
  return std::any_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

}  // namespace

// Function keys are computed and everything else is looked up. Several Qt codes may share one
// result: Key_Return and Key_Enter both give Enter, and Key_Super_L and Key_Super_R both give
// Super, so the side or the keypad origin of a press can be told only from its physical key.
std::optional<NamedKey> named_key_from_qt(int qt_key) {
  if (qt_key >= Qt::Key_F1 && qt_key <= Qt::Key_F35) {
    // This needs F1 to F35 to be consecutive and in the same order in both enumerations. Key_F5
    // lies 4 above Key_F1 and so becomes the NamedKey 4 above F1. Inserting another enumerator
    // into that run of NamedKey would silently shift the keys after it.
    return static_cast<NamedKey>(static_cast<int>(NamedKey::F1) + (qt_key - Qt::Key_F1));
  }
  // A linear scan in which the first match wins. The table therefore needs no sorting, and a new
  // row can go anywhere as long as its Qt code is not listed already; a second row for the same
  // code would never be reached.
  for (const auto& [qt, named] : kQtNamedKeys) {
    if (qt == qt_key) return named;
  }
  // No result is the normal case for letters, digits and punctuation, which logical_key_from_qt
  // then treats as characters.
  return std::nullopt;
}

// Tries the sources in a fixed order, and the order matters: the named key, then the event text,
// then the key code read as a character. The modifiers count only in the last step, since text
// that Qt delivers already reflects Shift and the keyboard layout.
keys::LogicalKey logical_key_from_qt(int qt_key, const QString& text, Qt::KeyboardModifiers modifiers) {
  // Names go before text because some named keys also produce text. Space carries " " and Return
  // carries a carriage return; with the text tested first, Space would become a character and
  // would no longer equal NamedKey::Space.
  if (auto named = named_key_from_qt(qt_key)) return keys::LogicalKey{*named};
  // Text with a control character in it is passed over as a whole, so Ctrl+C does not become the
  // character U+0003 but goes on to the key code below.
  if (!text.isEmpty() && !is_control_text(text)) {
    return keys::LogicalKey{keys::LogicalKey::Character{text.toStdString()}};
  }
  // Control combinations produce control characters (or nothing); the key
  // then stands for the character it carries, lower case unless Shift is held.
  if (qt_key > 0 && qt_key < 0x01000000 && QChar::isPrint(static_cast<char32_t>(qt_key))) {
    // Qt numbers its non-character keys from 0x01000000 upwards, and below that the code is the
    // Unicode value of the character. That is why the range check above allows the code to be used
    // directly as a code point. Ctrl+C arrives with key code 0x43, which is "C".
    const char32_t ucs4 = static_cast<char32_t>(qt_key);
    // Going through fromUcs4 rather than a single QChar keeps code points above U+FFFF whole,
    // since those need two UTF-16 units.
    QString character = QString::fromUcs4(&ucs4, 1);
    // Qt gives letter keys by their upper case code whether or not Shift is down. Ctrl+C therefore
    // ends as "c" and Ctrl+Shift+C as "C", the same case the letters have when they are typed
    // without Control and with Caps Lock off.
    if (!modifiers.testFlag(Qt::ShiftModifier)) character = character.toLower();
    return keys::LogicalKey{keys::LogicalKey::Character{character.toStdString()}};
  }
  // Reached by keys with neither a name, usable text nor a printable code. A dead accent key is
  // one: its Qt code lies above 0x01000000, it is not in the table, and it has no text of its own
  // until the next key is pressed.
  return keys::LogicalKey{keys::LogicalKey::Unidentified{}};
}

// Takes the bare Linux code, not the scan code of a Qt event. A caller holding a scan code should
// use physical_key_from_scan_code, which removes the offset first; passing 38 here directly would
// look up the wrong key.
std::optional<KeyCode> key_code_from_evdev(std::uint32_t evdev) {
  // As with the named keys, the first match wins and row order is free. Two Linux codes may share
  // a key code, as KEY_KPCOMMA and KEY_KPJPCOMMA do, so the mapping cannot be reversed.
  for (const auto& [code, key_code] : kEvdevKeyCodes) {
    if (code == evdev) return key_code;
  }
  return std::nullopt;
}

// Always returns a key. A known code becomes a layout-independent KeyCode, and an unknown one
// keeps its raw number so that two different unlisted keys still compare as different. For
// example, scan code 38 less 8 is 30, which is KEY_A, and gives KeyCode::KeyA on any keyboard
// layout.
keys::PhysicalKey physical_key_from_scan_code(std::uint32_t scan_code) {
  using Native = keys::NativeKeyCode;
  // Zero is handled apart from the rest so that a press without a scan code is marked Unidentified
  // instead of passing for an XKB key numbered 0.
  if (scan_code == 0) return keys::PhysicalKey{Native{Native::Platform::Unidentified, 0}};
  // The subtraction is unsigned. Without this check a scan code of 3 would wrap round to a huge
  // number instead of going negative; codes 1 to 7 skip the lookup and are kept as native codes.
  if (scan_code >= kXkbOffset) {
    if (auto code = key_code_from_evdev(scan_code - kXkbOffset)) return keys::PhysicalKey{*code};
  }
  // The number stored is the scan code as it came in, with the offset still on it, because the
  // platform tag says Xkb. Storing the Linux code here would put two numberings under one tag.
  return keys::PhysicalKey{Native{Native::Platform::Xkb, scan_code}};
}

// Copies the four modifiers that a hotkey can ask for. Other Qt flags, such as KeypadModifier and
// GroupSwitchModifier, are dropped, so a keypad press has the same modifier set as the same press
// on the main block.
keys::ModifierSet modifiers_from_qt(Qt::KeyboardModifiers modifiers) {
  keys::ModifierSet set;
  set.shift = modifiers.testFlag(Qt::ShiftModifier);
  set.control = modifiers.testFlag(Qt::ControlModifier);
  set.alt = modifiers.testFlag(Qt::AltModifier);
  // Qt calls the logo key Meta on Linux, which agrees with Key_Meta being listed as Super in the
  // table of named keys.
  set.logo = modifiers.testFlag(Qt::MetaModifier);
  return set;
}

// Covers the same four modifiers that modifiers_from_qt fills in. AltGraph, Hyper and the lock
// keys give false, although they also change what other keys do.
bool is_modifier_key(const keys::LogicalKey& key) {
  // The pointer is null when the key holds a character or is unidentified, and the null test below
  // has to come first in the condition because the comparisons after it read through the pointer.
  const auto* named = std::get_if<NamedKey>(&key.value);
  return named != nullptr && (*named == NamedKey::Alt || *named == NamedKey::Control || *named == NamedKey::Shift ||
                              *named == NamedKey::Super);
}

// Reads the event without changing or accepting it, and does not look at whether it is a press, a
// release or an auto-repeat; that choice stays with the caller.
KeyPress key_press_from_event(const QKeyEvent& event) {
  // Backtab is Qt's name for Shift+Tab; the Shift stays in the modifiers.
  return KeyPress{logical_key_from_qt(event.key(), event.text(), event.modifiers()),
                  physical_key_from_scan_code(event.nativeScanCode()), modifiers_from_qt(event.modifiers())};
}

}  // namespace korvel::ui::hotkeys
