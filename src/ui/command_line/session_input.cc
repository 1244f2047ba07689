/*
 * Turns each message for a command line into a change of its text and returns in Effects what the
 * runtime and the text input must do next. submit(), history_up(), history_down() and complete()
 * share text_, history_position_ and completion_, so a step in one may end what another began.
 * While server_echoes() holds, submit() keeps the text out of the history and complete() leaves it
 * alone. Hotkeys sit in two maps, by id and by key, that must change together.
 */
#include "ui/command_line/session_input.h"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/overloaded.h"
#include "base/secret_memory.h"
#include "core/config/hotkey_file.h"
#include "ui/terminal/terminal_buffer.h"

namespace korvel::ui::session_input {

namespace {

// The counter starts at 1, so the 0 that SelectAll and SelectRange hold by default names no input.
// Relaxed order is enough, as only the number's uniqueness matters.
InputId next_input_id() {
  static std::atomic<InputId> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

// Calls f(start, end, code point) for every character; malformed bytes
// decode as negative code points, which are no white space.
template <class F>
void for_each_char(std::string_view text, F&& f) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    f(static_cast<std::size_t>(start), static_cast<std::size_t>(i), c);
  }
}

bool is_white_space(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0; }

}  // namespace

std::size_t last_word_start(std::string_view text) {
  std::size_t start = 0;
  for_each_char(text, [&](std::size_t, std::size_t end, UChar32 c) {
    // Takes the character's end, not start + 1, since a white-space character may be several bytes
    // long. "say dr" gives 4; a trailing space gives text.size(), which complete() takes as no
    // word.
    if (is_white_space(c)) start = end;
  });
  return start;
}

bool is_blank(std::string_view text) {
  bool blank = true;
  for_each_char(text, [&](std::size_t, std::size_t, UChar32 c) { blank = blank && is_white_space(c); });
  return blank;
}

SessionInput::SessionInput(std::shared_ptr<const TerminalBuffer> buffer)
    : input_id_(next_input_id()), buffer_(std::move(buffer)) {}

bool SessionInput::server_echoes() const {
  return server_echoes_ != nullptr && server_echoes_->load(std::memory_order_acquire);
}

void SessionInput::register_hotkey(HotkeyId id, const config::HotkeyDefinition& definition) {
  // An id registered again may have moved to another key, so its old entry goes first; else the
  // old key would still lead to it.
  if (auto old = hotkeys_by_id_.find(id); old != hotkeys_by_id_.end()) remove_from_lookup(old->second.key, id);
  keys::HotkeyKeys keys = keys::hotkey_keys(definition);
  hotkey_lookup_[keys.key].push_back(HotkeyEntry{keys.modifiers, id});
  hotkeys_by_id_.insert_or_assign(id, std::move(keys));
}

void SessionInput::unregister_hotkey(HotkeyId id) {
  auto it = hotkeys_by_id_.find(id);
  if (it == hotkeys_by_id_.end()) return;
  // Copied, because erasing the entry destroys the key that remove_from_lookup() still needs.
  const keys::MaybePhysicalKey key = it->second.key;
  hotkeys_by_id_.erase(it);
  remove_from_lookup(key, id);
}

void SessionInput::clear_hotkeys() {
  hotkeys_by_id_.clear();
  hotkey_lookup_.clear();
}

void SessionInput::remove_from_lookup(const keys::MaybePhysicalKey& key, HotkeyId id) {
  auto it = hotkey_lookup_.find(key);
  if (it == hotkey_lookup_.end()) return;
  std::erase_if(it->second, [&](const HotkeyEntry& e) { return e.id == id; });
  if (it->second.empty()) hotkey_lookup_.erase(it);
}

void SessionInput::add_to_history(const std::string& line) {
  if (is_blank(line)) return;
  // A repeated line moves to the front. The history never ends up shorter than before, so a
  // history_position_ kept across a submit stays in range.
  if (auto it = std::find(history_.begin(), history_.end(), line); it != history_.end()) history_.erase(it);
  history_.push_front(line);
  while (history_.size() > history_limit_) history_.pop_back();
}

void SessionInput::reset_editing() {
  completion_.reset();
  history_position_.reset();
}

Effects SessionInput::update(const Message& message, CommandInputBehavior behavior) {
  return std::visit(Overloaded{
                        [&](const InputChanged& m) {
                          // A password's earlier forms go before it is replaced.
                          if (server_echoes()) wipe(text_);
                          text_ = m.text;
                          reset_editing();
                          return Effects{};
                        },
                        [&](const Submit&) { return submit(behavior); },
                        [&](const HotkeyPressed& m) {
                          return Effects{session::RuntimeAction::HotkeyPressed{m.id}, std::nullopt};
                        },
                        [&](const HistoryUp&) { return history_up(); },
                        [&](const HistoryDown&) { return history_down(); },
                        [&](const Complete&) { return complete(); },
                        [&](const Blurred&) {
                          if (behavior == CommandInputBehavior::SelectAllClearOnBlur) {
                            text_.clear();
                            reset_editing();
                          }
                          return Effects{};
                        },
                    },
                    message);
}

Effects SessionInput::submit(CommandInputBehavior behavior) {
  // Read once, since the flag is atomic and may change midway: skipping the history and wiping the
  // text must follow the same answer.
  const bool secret = server_echoes();
  // A password typed while the server echoes never enters the history.
  if (!secret) add_to_history(text_);
  Effects effects;
  effects.action = session::RuntimeAction::SubmitLine{session::share_text(text_)};
  // Keeping a password selected in the field would show it in the clear
  // once the server stops echoing, so it is always cleared.
  if (behavior == CommandInputBehavior::Clear || secret) {
    if (secret) {
      wipe(text_);
    } else {
      text_.clear();
    }
    ++clears_;
    reset_editing();
  } else {
    effects.operation = SelectAll{input_id_};
  }
  return effects;
}

Effects SessionInput::history_up() {
  if (history_.empty()) return {};
  if (!history_position_) {
    history_position_ = 0;
  } else if (*history_position_ + 1 >= history_.size()) {
    // With three lines the position runs 0, 1, 2; at 2 a further step finds 2 + 1 >= 3 and changes
    // nothing.
    return {};
  } else {
    ++*history_position_;
  }
  text_ = history_[*history_position_];
  completion_.reset();
  return Effects{std::nullopt, SelectAll{input_id_}};
}

Effects SessionInput::history_down() {
  if (history_position_) {
    if (*history_position_ == 0) {
      // Stepping below the newest line ends the browsing with an empty text, not with what was
      // typed before it.
      history_position_.reset();
      text_.clear();
      return {};
    }
    --*history_position_;
    text_ = history_[*history_position_];
    completion_.reset();
    return Effects{std::nullopt, SelectAll{input_id_}};
  }
  // Outside the history, Down takes a completion back: the completed line goes into the history
  // first, then the text from before the first Complete returns.
  if (completion_) {
    if (!server_echoes()) add_to_history(text_);
    text_ = completion_->saved_text;
    completion_.reset();
  }
  return {};
}

Effects SessionInput::complete() {
  // A password is neither completed nor kept as a completion's saved text.
  if (server_echoes()) return {};
  const std::size_t start = last_word_start(text_);
  if (start >= text_.size()) return {};
  // Set only by the first Complete in a row. Later ones keep the typed prefix, although text_ may
  // now end in an offered word, so they go on searching for the same prefix.
  if (!completion_) completion_ = CompletionState{text_, text_.substr(start), {}};
  if (buffer_ == nullptr) return {};
  std::optional<std::string> word = buffer_->find_recent_word_by_prefix(completion_->prefix, completion_->offered);
  if (!word) return {};
  completion_->offered.insert(*word);
  text_.resize(start);
  text_ += *word;
  if (word->size() > completion_->prefix.size()) {
    // Selects only the part the user did not type: "say dr" completed to "say dragon" selects
    // bytes 6 to 10.
    return Effects{std::nullopt, SelectRange{input_id_, start + completion_->prefix.size(), start + word->size()}};
  }
  return {};
}

}  // namespace korvel::ui::session_input
