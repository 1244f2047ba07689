// Markdown for script widgets: which bracketed texts become command links,
// the links a document shows (and so what a click can send), and the
// parse kept per source text.

#include <fmt/format.h>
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

// Metadata at the very start is for tools: neither drawn nor a source of
// links. Anything that is not a closed block at the start stays Markdown.
TEST(MarkdownTest, FrontMatterIsLeftOutAndOnlyFrontMatter) {
  struct Case {
    const char* source;
    const char* shown;   // in the HTML
    const char* absent;  // not in it
    Links links;
  } cases[] = {
      {"---\ntitle: <look>\n---\n# Hall", "<h1>Hall</h1>", "title", {}},
      {"---\r\ntitle: x\r\n---\r\nbody", "<p>body</p>", "title", {}},
      {"---\ntitle: x\n...\nbody", "<p>body</p>", "title", {}},
      {"+++\ntitle = \"<look>\"\n+++\nbody <n>", "<p>body", "title", {{"n", "n"}}},
      {"---  \ntitle: x\n---\t\nbody", "<p>body</p>", "title", {}},
      // Not metadata: not at the start, unclosed, a blank line after the fence, mixed fences.
      {"intro\n\n---\ntitle: x\n---\n", "title: x", "<h1>", {}},
      {"---\ntitle: <look>\n", "<hr />", "<h2>", {{"look", "look"}}},
      {"---\n\ntext\n---\n", "<hr />", "title", {}},
      {"+++\ntitle = 1\n---\n", "+++", "<h1>", {}},
  };
  for (const auto& c : cases) {
    const auto doc = intern_markdown(c.source);
    EXPECT_THAT(doc->html, ::testing::HasSubstr(c.shown)) << c.source;
    EXPECT_THAT(doc->html, ::testing::Not(::testing::HasSubstr(c.absent))) << c.source;
    EXPECT_EQ(extract_markdown_links(c.source), c.links) << c.source;
  }
}

}  // namespace
}  // namespace korvel::widgets

namespace korvel::widgets {
namespace {

std::string repeated(std::string_view chunk, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += chunk;
  return out;
}

std::size_t count_of(std::string_view text, std::string_view chunk) {
  std::size_t n = 0;
  for (auto at = text.find(chunk); at != std::string_view::npos; at = text.find(chunk, at + chunk.size())) ++n;
  return n;
}

// Texts that would hold the interface for minutes are cut to what one
// element may show, end in the marker, and keep the links of what is shown.
TEST(MarkdownTest, AHostileDocumentIsCutToWhatOneElementMayShow) {
  std::string paragraphs;
  for (int i = 0; i < 20'000; ++i) paragraphs += "step <look> here\n\n";
  std::string long_text;
  while (long_text.size() < 10'000'000) long_text += "The cold wind blows. ";
  std::string table = repeated("| c ", 2'000) + "|\n" + repeated("|---", 2'000) + "|\n" + repeated("| 1 ", 2'000) + "|\n";
  struct Case {
    const char* what;
    std::string source;
    std::size_t max_html;
    const char* counted;   // a chunk of the HTML, and
    std::size_t at_most;   // how often it may appear
  } cases[] = {
      {"nested quotes", repeated("> ", 100'000) + "deep\n", 4'000, "<blockquote>", 12},
      {"nested lists", repeated("- ", 5'000) + "deep\n", 4'000, "<li>", 12},
      {"a wide table", table, 20'000, "<td>", 32},
      {"ten megabytes", long_text, 70'000, "\u2026", 1},
      {"emphasis marks", repeated("*a* ", 50'000), 120'000, "<em>", 4'000},
      {"paragraphs", paragraphs, 200'000, "<p>", 4'000},
  };
  for (const auto& c : cases) {
    const auto doc = intern_markdown(c.source);
    EXPECT_LE(doc->html.size(), c.max_html) << c.what;
    EXPECT_LE(count_of(doc->html, c.counted), c.at_most) << c.what;
    EXPECT_THAT(doc->html, ::testing::HasSubstr("\u2026")) << c.what << " ends in the marker";
    EXPECT_EQ(extract_markdown_links(c.source), doc->links) << c.what << ": the links are those shown";
  }
  const auto cut = intern_markdown(paragraphs);
  EXPECT_GT(cut->links.size(), 100u) << "what is shown keeps its links";
  EXPECT_LT(cut->links.size(), 20'000u);
  const auto small = intern_markdown("> > quoted\n\n| a | b |\n|---|---|\n| 1 | 2 |");
  EXPECT_THAT(small->html, ::testing::Not(::testing::HasSubstr("\u2026"))) << "a usual document is whole";
}

// The parsed documents kept per thread stay within a budget: a widget that
// renders a new text every second does not grow the cache for ever.
TEST(MarkdownTest, TheKeptDocumentsAreBoundedAndTheLatestAreReused) {
  const auto first = intern_markdown("the clock says 0");
  const auto kept = intern_markdown("the map legend");
  for (int second = 1; second <= 5'000; ++second) {
    (void)intern_markdown(fmt::format("the clock says {}", second));
    if (second % 100 == 0) {
      EXPECT_EQ(intern_markdown("the map legend"), kept) << "a text in use stays";
    }
  }
  EXPECT_NE(intern_markdown("the clock says 0"), first) << "an old text was let go and parsed again";
  EXPECT_EQ(first->html, intern_markdown("the clock says 0")->html) << "an evicted document still shows";
  const std::string large(9'000'000, 'x');
  const auto big = intern_markdown(large);
  EXPECT_EQ(intern_markdown("the map legend"), kept) << "a text over the whole budget pushes nothing out";
  EXPECT_NE(intern_markdown(large), big) << "nor is it kept";
}

}  // namespace
}  // namespace korvel::widgets
