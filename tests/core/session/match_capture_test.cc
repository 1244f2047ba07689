#include "core/session/match_capture.h"

#include <gtest/gtest.h>

namespace korvel::session {
namespace {

// A trigger's captures hold their own strings and a watch delivery's share
// the store's text: readers and comparisons must not tell them apart.
TEST(CaptureText, OwnedAndSharedTextsReadAndCompareAlike) {
  const auto whole = std::make_shared<const std::string>(R"({"hp":"400","string":"H:400/450"})");
  const std::string_view view = *whole;
  struct Case {
    const char* what;
    CaptureText a;
    CaptureText b;
    bool equal;
  };
  const Case cases[] = {
      {"own copy and the shared text", CaptureText(std::string(view)), CaptureText(whole), true},
      {"own text and another shared one", CaptureText("\"400\""),
       CaptureText(std::make_shared<const std::string>("\"400\"")), true},
      {"two shared texts", CaptureText(std::make_shared<const std::string>("a")),
       CaptureText(std::make_shared<const std::string>("b")), false},
      {"a shared text and its start", CaptureText(std::string(view.substr(0, 5))), CaptureText(whole), false},
      {"a null share reads empty", CaptureText(std::shared_ptr<const std::string>()), CaptureText(""), true},
      {"empty and a blank", CaptureText(), CaptureText(" "), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.what;
    EXPECT_EQ(c.a == c.b.view(), c.equal) << c.what;
    EXPECT_EQ((MatchCapture{c.a, "n"} == MatchCapture{c.b, "n"}), c.equal) << c.what;
  }
}

// A shared text stays alive with its captures: a copy made from a capture
// list read long after the text's other holders let go still reads it.
TEST(CaptureText, SharedTextOutlivesOtherHolders) {
  CaptureList copy;
  {
    auto text = std::make_shared<const std::string>(std::string(64, 'x') + "tail of a long text");
    const auto list = std::make_shared<const CaptureList>(CaptureList{MatchCapture{CaptureText(text), "snapshot"}});
    text.reset();
    copy = *list;
  }
  // Reuse the freed room, were it freed.
  const auto other = std::make_shared<const std::string>(std::string(83, 'y'));
  ASSERT_EQ(copy.size(), 1u);
  EXPECT_TRUE(copy[0].text.is_shared());
  EXPECT_EQ(copy[0].text, std::string(64, 'x') + "tail of a long text");
  EXPECT_EQ(copy[0].name, "snapshot");
}

// A trigger's group is read where it lies in the shared line it matched
// when it is longer than a string holds in place: the capture keeps the
// line alive, and reads and compares as its own copy would.
TEST(CaptureText, GroupsOfASharedLineOutliveTheLine) {
  CaptureList kept;
  std::string_view long_group;
  {
    auto line = std::make_shared<const std::string>("You get 1234 gold coins from the corpse of the minotaur.");
    const std::string_view text = *line;
    long_group = text.substr(9);
    kept.push_back(MatchCapture{CaptureText(line, long_group), std::nullopt});
    kept.push_back(MatchCapture{CaptureText(line, text.substr(8, 4)), "gold"});
    kept.push_back(MatchCapture{CaptureText(std::shared_ptr<const std::string>(), text.substr(0, 40)), std::nullopt});
  }
  const auto other = std::make_shared<const std::string>(std::string(57, 'y'));  // reuse the room, were it freed
  EXPECT_TRUE(kept[0].text.is_shared());
  EXPECT_EQ(kept[0].text.view().data(), long_group.data()) << "a long group is not copied";
  EXPECT_EQ(kept[0].text, "234 gold coins from the corpse of the minotaur.");
  EXPECT_FALSE(kept[1].text.is_shared()) << "a short group is copied";
  EXPECT_EQ(kept[1].text, "1234");
  EXPECT_FALSE(kept[2].text.is_shared()) << "without an owner the text is copied";
  EXPECT_EQ(kept[2].text, "You get 1234 gold coins from the corpse ");
  const CaptureList copy = kept;
  EXPECT_EQ(copy, kept);
}

// A capture slot reused from fire to fire reads as a new capture made
// from the same text would, whatever the slot held before; clearing it lets
// go of the line an earlier group kept alive.
TEST(CaptureText, AReusedSlotReadsAsANewCapture) {
  const auto first = std::make_shared<const std::string>("The minotaur hits you very hard, tearing your flesh.");
  const auto second = std::make_shared<const std::string>("A rat bites you. You bleed from a wound to the arm.");
  const std::string_view a = *first;
  const std::string_view b = *second;
  struct Step {
    const char* what;
    std::shared_ptr<const std::string> owner;
    std::string_view text;
  };
  const Step steps[] = {
      {"a long group of the first line", first, a.substr(4)},
      {"a short group of the next line", second, b.substr(2, 3)},
      {"a long group after a short one", second, b.substr(17)},
      {"a long group of another line in place of one", first, a.substr(13, 30)},
      {"a group without an owner after a shared one", nullptr, b.substr(0, 40)},
      {"an empty group", second, b.substr(0, 0)},
  };
  CaptureText slot;
  for (const Step& step : steps) {
    slot.assign(step.owner, step.text);
    EXPECT_EQ(slot, CaptureText(step.owner, step.text)) << step.what;
    EXPECT_EQ(slot.is_shared(), CaptureText(step.owner, step.text).is_shared()) << step.what;
  }

  slot.clear();
  const long holders = first.use_count();
  slot.assign(first, a.substr(1));
  ASSERT_EQ(first.use_count(), holders + 1);
  slot.clear();
  EXPECT_EQ(first.use_count(), holders) << "a cleared slot still holds the line";
  EXPECT_TRUE(slot.empty());
  EXPECT_FALSE(slot.is_shared());
}

}  // namespace
}  // namespace korvel::session
