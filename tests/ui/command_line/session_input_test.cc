/*
 * Drives a command input through its messages and checks what an update can change: the text and
 * state it keeps, the action handed to the session, and the operation asked of the text field.
 * Typing is one InputChanged carrying the whole new text, and Submit then sends what the field
 * holds. History, the position in it and a running completion live in the SessionInput between
 * updates, so the order of the steps within a test matters. Completion words come from a terminal
 * buffer given at construction, and hotkeys are kept in a separate registry reached by id and by
 * key.
 */
#include "ui/command_line/session_input.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/config/hotkey_file.h"
#include "ui/terminal/terminal_buffer.h"

namespace korvel::ui::session_input {
namespace {

using Behavior = CommandInputBehavior;
using keys::MaybePhysicalKey;
using keys::NamedKey;

// Adds the strings as closed lines, oldest first, so the last string is the newest output and the
// first one completion looks at.
std::shared_ptr<const TerminalBuffer> buffer_of(const std::vector<std::string>& lines) {
  auto buffer = std::make_shared<TerminalBuffer>(TerminalBuffer::new_with_max_lines(100));
  for (const auto& text : lines) {
    buffer->extend_line(lines::share(lines::StyledLine::from_role_str(text, lines::StyleColor())));
    buffer->close_line();
  }
  return buffer;
}

// Null means there was no action or one of another kind. The pointer leads to text held by
// effects, so callers keep the effects in a local while they read it.
const std::string* submitted(const Effects& effects) {
  if (!effects.action) return nullptr;
  const auto* submit = std::get_if<session::RuntimeAction::SubmitLine>(&effects.action->value);
  return submit == nullptr ? nullptr : submit->text.get();
}

// Key and modifiers stay plain text, so reading them is part of what the hotkey tests exercise.
config::HotkeyDefinition hotkey(std::string key, std::vector<std::string> modifiers) {
  config::HotkeyDefinition def;
  def.key = std::move(key);
  def.modifiers = std::move(modifiers);
  return def;
}

void type_and_submit(SessionInput& input, const std::string& text, Behavior behavior = Behavior::Clear) {
  input.update(InputChanged{text}, behavior);
  input.update(Submit{}, behavior);
}

TEST(SessionInputTest, HistoryKeepsOneCopyOfEachLineNewestFirst) {
  SessionInput input;
  for (int i = 0; i < 3; ++i) type_and_submit(input, "look");
  type_and_submit(input, "look ");
  type_and_submit(input, "north");
  type_and_submit(input, "look");
  // The three equal lines leave one entry. The trailing space makes "look " a line of its own, and
  // the last "look" moves the older entry to the front rather than adding a second.
  EXPECT_EQ(input.history(), (std::deque<std::string>{"look", "north", "look "}));

  SessionInput full;
  for (int i = 1; i <= 101; ++i) type_and_submit(full, fmt::format("line {}", i));
  ASSERT_EQ(full.history().size(), 100U);
  EXPECT_EQ(full.history().front(), "line 101");
  EXPECT_EQ(full.history().back(), "line 2");
}

TEST(SessionInputTest, BlankLinesAreSentButNotRecorded) {
  // The ideographic space U+3000 and the no-break space U+00A0 count as blank too, so the test for
  // blankness cannot stop at ASCII.
  for (const std::string text : {"", "   ", "\t \u3000", "\u00a0"}) {
    SessionInput input;
    input.update(InputChanged{text}, Behavior::Clear);
    const Effects effects = input.update(Submit{}, Behavior::Clear);
    ASSERT_NE(submitted(effects), nullptr);
    EXPECT_EQ(*submitted(effects), text);
    EXPECT_TRUE(input.history().empty());
  }
  // Untrimmed when sent, and several lines stay one submission.
  SessionInput input;
  input.update(InputChanged{"  say hi \nsmile"}, Behavior::Clear);
  const Effects effects = input.update(Submit{}, Behavior::Clear);
  EXPECT_EQ(*submitted(effects), "  say hi \nsmile");
}

TEST(SessionInputTest, TheThreeBehavioursAfterSubmitAndBlur) {
  struct Case {
    Behavior behavior;
    std::string text_after_submit;
    bool selects_all;
    std::string text_after_blur;
  } cases[] = {
      {Behavior::Clear, "", false, ""},
      {Behavior::SelectAll, "kill rat", true, "kill rat"},
      {Behavior::SelectAllClearOnBlur, "kill rat", true, ""},
  };
  for (const auto& c : cases) {
    SessionInput input;
    input.update(InputChanged{"kill rat"}, c.behavior);
    const Effects effects = input.update(Submit{}, c.behavior);
    EXPECT_EQ(*submitted(effects), "kill rat");
    EXPECT_EQ(input.text(), c.text_after_submit);
    // An empty optional does not equal any operation, so this is false under Clear. The next line
    // then makes sure that no other operation came back in its place.
    EXPECT_EQ(effects.operation == WidgetOperation{SelectAll{input.input_id()}}, c.selects_all);
    EXPECT_FALSE(effects.operation && !c.selects_all);
    EXPECT_EQ(input.update(Blurred{}, c.behavior).operation, std::nullopt);
    EXPECT_EQ(input.text(), c.text_after_blur);
  }
}

TEST(SessionInputTest, WalkingTheHistory) {
  SessionInput input;
  // Empty history: nothing happens.
  EXPECT_FALSE(input.update(HistoryUp{}, Behavior::Clear).operation);
  EXPECT_FALSE(input.history_position());

  // The history is now "three", "two", "one", and position 0 is the newest.
  for (const char* line : {"one", "two", "three"}) type_and_submit(input, line);
  input.update(InputChanged{"typed"}, Behavior::Clear);

  // Walking up stops at position 2, the oldest line, and returns no operation there. Walking down
  // past position 0 leaves an empty field and no position. An edit also ends the walk, so the
  // HistoryUp after "three!" starts again at position 0.
  struct Step {
    Message message;
    std::string text;
    std::optional<std::size_t> position;
    bool selects_all;
  } steps[] = {
      {HistoryUp{}, "three", 0, true},
      {HistoryUp{}, "two", 1, true},
      {HistoryUp{}, "one", 2, true},
      {HistoryUp{}, "one", 2, false},  // the oldest: nothing happens
      {HistoryDown{}, "two", 1, true},
      {HistoryDown{}, "three", 0, true},
      {HistoryDown{}, "", std::nullopt, false},  // the typed text is not kept
      {HistoryDown{}, "", std::nullopt, false},
      {HistoryUp{}, "three", 0, true},
      {InputChanged{"three!"}, "three!", std::nullopt, false},
      {HistoryUp{}, "three", 0, true},
  };
  for (const auto& step : steps) {
    const Effects effects = input.update(step.message, Behavior::Clear);
    EXPECT_EQ(input.text(), step.text);
    EXPECT_EQ(input.history_position(), step.position);
    EXPECT_EQ(effects.operation.has_value(), step.selects_all) << step.text;
    EXPECT_FALSE(effects.action);
  }
}

TEST(SessionInputTest, TabCompletesFromRecentOutputNewestFirst) {
  // "nothing" is the newest line but has no word starting with "sw". "swamp" comes next, and the
  // older "sword" last.
  SessionInput input(buffer_of({"a sword lies here", "the swamp", "nothing"}));
  input.update(InputChanged{"get sw"}, Behavior::Clear);

  // The selection covers just the added part: the word starts at 4, its typed prefix is 2 long, so
  // the range runs from 6 to the end at 9. Typing on then replaces the suggestion.
  struct Step {
    std::string text;
    std::optional<WidgetOperation> operation;
  } steps[] = {
      {"get swamp", SelectRange{input.input_id(), 6, 9}},
      {"get sword", SelectRange{input.input_id(), 6, 9}},
      {"get sword", std::nullopt},  // no more candidates: the last one stays
  };
  for (const auto& step : steps) {
    const Effects effects = input.update(Complete{}, Behavior::Clear);
    EXPECT_EQ(input.text(), step.text);
    EXPECT_EQ(effects.operation, step.operation);
  }
  ASSERT_TRUE(input.completion());
  // The prefix and the saved text are still what the user typed, not the last suggestion. That is
  // how a second Tab could look for "sw" again rather than for "swamp".
  EXPECT_EQ(input.completion()->prefix, "sw");
  EXPECT_EQ(input.completion()->saved_text, "get sw");

  // An edit ends the completion; the next Tab starts from the word then typed.
  input.update(InputChanged{"get swa"}, Behavior::Clear);
  EXPECT_FALSE(input.completion());
  input.update(Complete{}, Behavior::Clear);
  EXPECT_EQ(input.text(), "get swamp");
}

TEST(SessionInputTest, TabDoesNothingWithoutAWordOrBuffer) {
  // Text that ends in white space has no last word to complete, and the wide space U+3000 counts
  // as white space here.
  for (const std::string text : {"", "get ", "get\u3000"}) {
    SessionInput input(buffer_of({"get gold"}));
    input.update(InputChanged{text}, Behavior::Clear);
    const Effects effects = input.update(Complete{}, Behavior::Clear);
    EXPECT_EQ(input.text(), text);
    EXPECT_FALSE(input.completion());
    EXPECT_FALSE(effects.operation);
  }
  SessionInput no_buffer;
  no_buffer.update(InputChanged{"get g"}, Behavior::Clear);
  no_buffer.update(Complete{}, Behavior::Clear);
  EXPECT_EQ(no_buffer.text(), "get g");

  // A word typed in full is offered again without a selection.
  SessionInput whole(buffer_of({"gold"}));
  whole.update(InputChanged{"gold"}, Behavior::Clear);
  // The whole word was typed already, so there is no added part to select.
  EXPECT_FALSE(whole.update(Complete{}, Behavior::Clear).operation);
  EXPECT_EQ(whole.text(), "gold");
}

TEST(SessionInputTest, ArrowDownAfterTabRecordsTheCompletionAndRestoresTheText) {
  SessionInput input(buffer_of({"a sword"}));
  input.update(InputChanged{"get sw"}, Behavior::Clear);
  input.update(Complete{}, Behavior::Clear);
  ASSERT_EQ(input.text(), "get sword");
  // While a completion is active this message does not walk the history. It records the completed
  // line and puts back the text saved before Tab.
  input.update(HistoryDown{}, Behavior::Clear);
  EXPECT_EQ(input.text(), "get sw");
  EXPECT_FALSE(input.completion());
  EXPECT_EQ(input.history(), (std::deque<std::string>{"get sword"}));
}

TEST(SessionInputTest, WhileTheServerEchoesLinesStayOutOfTheHistory) {
  // The input shares this flag, so storing a new value takes effect without telling the input
  // again.
  auto echoes = std::make_shared<std::atomic<bool>>(true);
  for (Behavior behavior : {Behavior::Clear, Behavior::SelectAll, Behavior::SelectAllClearOnBlur}) {
    SessionInput input;
    input.set_server_echoes_flag(echoes);
    echoes->store(true);
    input.update(InputChanged{"hunter2"}, behavior);
    const Effects effects = input.update(Submit{}, behavior);
    EXPECT_EQ(*submitted(effects), "hunter2");
    EXPECT_TRUE(input.history().empty());
    // The password does not linger in the field to be shown once echo ends.
    EXPECT_EQ(input.text(), "");
    // Even the two behaviours that would keep and select the line leave nothing here, since the
    // field has been emptied.
    EXPECT_FALSE(effects.operation);

    echoes->store(false);
    type_and_submit(input, "look", behavior);
    EXPECT_EQ(input.history(), (std::deque<std::string>{"look"}));
  }
}

TEST(SessionInputTest, HotkeysAreLookedUpInRegistrationOrder) {
  SessionInput input;
  const config::HotkeyDefinition f5 = hotkey("F5", {"CTRL"});
  // The modifier is named twice in different case, yet the entry below equals that of a single
  // control modifier.
  const config::HotkeyDefinition f5_other = hotkey("F5", {"CTRL", "ctrl"});
  const MaybePhysicalKey key = MaybePhysicalKey::named(NamedKey::F5);
  input.register_hotkey(1, f5);
  input.register_hotkey(2, f5_other);
  const keys::ModifierSet ctrl{.control = true};
  EXPECT_EQ(input.hotkey_lookup().at(key), (std::vector<HotkeyEntry>{{ctrl, 1}, {ctrl, 2}}));

  // Registering again moves the id behind the others.
  input.register_hotkey(1, f5);
  EXPECT_EQ(input.hotkey_lookup().at(key), (std::vector<HotkeyEntry>{{ctrl, 2}, {ctrl, 1}}));

  // Re-registering under a new key leaves no trace under the old one.
  input.register_hotkey(2, hotkey("Code(KeyA)", {}));
  EXPECT_EQ(input.hotkey_lookup().at(key), (std::vector<HotkeyEntry>{{ctrl, 1}}));
  EXPECT_EQ(input.hotkey_lookup().at(MaybePhysicalKey::code(keys::KeyCode::KeyA)),
            (std::vector<HotkeyEntry>{{keys::ModifierSet{}, 2}}));

  // An unreadable key registers under the unidentified key.
  input.register_hotkey(3, hotkey("Esc", {"META"}));
  // "META" adds nothing to the modifier set here, so the entry is stored with an empty one.
  EXPECT_EQ(input.hotkey_lookup().at(MaybePhysicalKey::unidentified()),
            (std::vector<HotkeyEntry>{{keys::ModifierSet{}, 3}}));

  input.unregister_hotkey(1);
  // Id 1 was the last entry under this key, and the key goes with it instead of staying with an
  // empty list.
  EXPECT_FALSE(input.hotkey_lookup().contains(key));
  // Removing an id that was not registered changes nothing; ids 2 and 3 remain.
  input.unregister_hotkey(99);
  EXPECT_EQ(input.hotkey_lookup().size(), 2U);
  EXPECT_EQ(input.hotkeys_by_id().size(), 2U);

  input.clear_hotkeys();
  EXPECT_TRUE(input.hotkey_lookup().empty());
  EXPECT_TRUE(input.hotkeys_by_id().empty());
}

TEST(SessionInputTest, HotkeyPressSendsTheIdAndChangesNothing) {
  SessionInput input;
  input.update(InputChanged{"half typed"}, Behavior::Clear);
  const Effects effects = input.update(HotkeyPressed{42}, Behavior::Clear);
  ASSERT_TRUE(effects.action);
  const auto* pressed = std::get_if<session::RuntimeAction::HotkeyPressed>(&effects.action->value);
  ASSERT_NE(pressed, nullptr);
  EXPECT_EQ(pressed->hotkey, 42U);
  EXPECT_EQ(input.text(), "half typed");
}

TEST(SessionInputTest, WordsSplitAtUnicodeWhiteSpace) {
  // Offsets count bytes of UTF-8. U+3000 takes three bytes, so "sw" starts at 3 + 3 = 6, and
  // U+00A0 takes two, so "b" starts at 1 + 2 = 3. Bytes that are not valid UTF-8 belong to the
  // word, and a sequence cut short at the end must not be read past.
  struct Case {
    std::string text;
    std::size_t start;
  } cases[] = {
      {"", 0}, {"word", 0}, {"get sw", 4}, {"get\u3000sw", 6}, {"a\u00a0b", 3}, {"x\xff y", 3}, {"\xe2\x80", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(last_word_start(c.text), c.start) << c.text;
}

}  // namespace
}  // namespace korvel::ui::session_input
