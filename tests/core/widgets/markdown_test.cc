// Markdown for script widgets: which bracketed texts become command links,
// the links a document shows (and so what a click can send), and the
// parse kept per source text.

#include <gmock/gmock.h>

#include "core/widgets/markdown.h"

namespace korvel::widgets {
namespace {

using Links = std::vector<MarkdownLink>;

TEST(MarkdownTest, CommandTagsBecomeLinksAndNothingElseDoes) {
  struct Case {
    const char* source;
    Links links;
  } cases[] = {
      {"no links here", {}},
      {"a lone < sign", {}},
      {"walk <go north> now", {{"go north", "go north"}}},
      {"<Look>", {{"Look", "Look"}}},
      {"<look>\nand more text", {{"look", "look"}}},
      {"`<look>` in code", {}},
      {"```\n<look>\n```", {}},
      {"\\<look>", {}},
      {"<https://example.com/x>", {{"https://example.com/x", "https://example.com/x"}}},
      {"<say hi!>", {}},
      {"<a href=\"x\">", {}},
      {"<9 lives>", {}},
      {"<kill 2 rats>", {}},
      {"<b>bold</b>", {{"b", "b"}}},
      {"[north gate](<go north gate>)", {{"north gate", "go north gate"}}},
      {"[north gate](go north gate)", {}},
      {"[](<look>)", {{"look", "look"}}},
      {"[north *gate*](<n>)", {{"north gate", "n"}}},
      {"[north\ngate](<n>)", {{"north gate", "n"}}},
      {"[![map](m.png)](<map>)", {{"map", "map"}}},
      {"<look> then [north gate](<go north gate>)", {{"look", "look"}, {"north gate", "go north gate"}}},
      {"| exit | go |\n|---|---|\n| north | <n> |", {{"n", "n"}}},
      {"~~<flee>~~", {{"flee", "flee"}}},
      {"- [ ] <look>", {{"look", "look"}}},
      {"www.example.com", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_markdown_links(c.source), c.links) << c.source;
}

TEST(MarkdownTest, AShownLinkCarriesOnlyItsIndexAndRawHtmlAndImagesLoadNothing) {
  const auto doc = intern_markdown("# Room\n<look> or [flee](<flee>)\n\n<script>x</script>\n\n![i](/etc/passwd)");
  ASSERT_EQ(doc->links.size(), 2u);
  EXPECT_THAT(doc->html, ::testing::HasSubstr("href=\"" + markdown_link_address(0) + "\""));
  EXPECT_THAT(doc->html, ::testing::HasSubstr("href=\"" + markdown_link_address(1) + "\""));
  EXPECT_THAT(doc->html, ::testing::Not(::testing::HasSubstr("<script>")));
  EXPECT_THAT(doc->html, ::testing::Not(::testing::HasSubstr("/etc/passwd")));
  EXPECT_EQ(markdown_link_index(markdown_link_address(1)), 1u);
  EXPECT_EQ(markdown_link_index("korvel-link:1;look"), std::nullopt);
  EXPECT_EQ(markdown_link_index("look"), std::nullopt);
  EXPECT_EQ(intern_markdown("# Room\n<look> or [flee](<flee>)\n\n<script>x</script>\n\n![i](/etc/passwd)"), doc)
      << "one parse per source text";
}

TEST(MarkdownTest, TablesStrikethroughAndTaskListsAreShownAndOtherExtensionsStayOff) {
  struct Case {
    const char* source;
    const char* shown;  // in the HTML
    const char* absent;
  } cases[] = {
      {"| hp | sp |\n|---|---|\n| 10 | 4 |", "<td>10</td>", "| hp"},
      {"~~gone~~", "<del>gone</del>", "~~"},
      {"- [x] fed the cat\n- [ ] slept", "checked", "[x]"},
      {"see www.example.com", "www.example.com", "<a"},
      {"a note[^1]\n\n[^1]: the footnote", "[^1]", "footnote-ref"},
  };
  for (const auto& c : cases) {
    const auto doc = intern_markdown(c.source);
    EXPECT_THAT(doc->html, ::testing::HasSubstr(c.shown)) << c.source;
    EXPECT_THAT(doc->html, ::testing::Not(::testing::HasSubstr(c.absent))) << c.source;
  }
}

}  // namespace
}  // namespace korvel::widgets
