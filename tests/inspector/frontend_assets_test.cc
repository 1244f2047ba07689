// serve_asset over the compiled frontend: which request paths find which
// file, and that nothing outside the table answers.

#include <gtest/gtest.h>

#include <algorithm>

#include "inspector/frontend_assets.h"

namespace korvel_inspector {
namespace {

TEST(FrontendAssets, TheTableIsSortedUniqueAndHoldsTheEntryDocument) {
  const auto table = frontend_assets();
  // Keeps an empty or nearly empty table from passing the checks below, which would hold for it
  // trivially.
  ASSERT_GT(table.size(), 100u);
  // Looks for a neighbouring pair that does not strictly increase, so one search finds both a
  // wrong order and a duplicate path; reaching the end means there is none.
  EXPECT_TRUE(std::adjacent_find(table.begin(), table.end(), [](const FrontendAsset& a, const FrontendAsset& b) {
                return !(a.path < b.path);
              }) == table.end());
  const AssetAnswer entry = serve_asset("/js_app.html", table);
  ASSERT_EQ(entry.status, 200);
  EXPECT_EQ(entry.content_type, "text/html; charset=utf-8");
  EXPECT_NE(entry.body.find("entrypoints/js_app/js_app.js"), std::string_view::npos);
  for (const FrontendAsset& asset : table) {
    // Table paths are relative. serve_asset drops the leading slashes of a request before it
    // looks, so an entry stored with one could not be found.
    EXPECT_FALSE(asset.path.starts_with('/')) << asset.path;
    EXPECT_EQ(asset.path.find(".."), std::string_view::npos) << asset.path;
  }
}

TEST(FrontendAssets, RequestPathsFindTheirFile) {
  const auto table = frontend_assets();
  // These views stay valid after the temporary answers are gone, because they point into the table
  // and not into the answer.
  const std::string_view entry = serve_asset("js_app.html", table).body;
  const std::string_view module = serve_asset("entrypoints/js_app/js_app.js", table).body;
  ASSERT_FALSE(module.empty());
  struct Case {
    const char* path;
    std::string_view body;
  };
  // Leading slashes are dropped however many there are, and an empty rest means the entry
  // document. Backslashes count as slashes.
  const Case cases[] = {
      {"", entry},      {"/", entry},  {"///", entry}, {"//js_app.html", entry},
      {"/entrypoints/js_app/js_app.js", module}, {"/entrypoints\\js_app\\js_app.js", module},
  };
  for (const Case& c : cases) {
    const AssetAnswer answer = serve_asset(c.path, table);
    EXPECT_EQ(answer.status, 200) << c.path;
    EXPECT_EQ(answer.body.data(), c.body.data()) << c.path;  // the table's bytes, not a copy
  }
  EXPECT_EQ(serve_asset("/entrypoints/js_app/js_app.js", table).content_type, "text/javascript; charset=utf-8");
}

TEST(FrontendAssets, UnknownPathsGetNotFoundAndNothingLeavesTheTable) {
  const auto table = frontend_assets();
  // Lookup is by exact text: case matters, `%5F` is not decoded to `_`, and `..` is not resolved,
  // so even `/entrypoints/../js_app.html`, which would lead to an existing file, gets 404. A
  // directory such as `/panels/` has no index.
  for (const char* path : {"/JS_APP.HTML", "/panels/", "/js%5Fapp.html", "/../js_app.html", "/entrypoints/../js_app.html",
                           "/etc/passwd", "/../../../../etc/passwd", "/nope.js", "js_app.htm"}) {
    const AssetAnswer answer = serve_asset(path, table);
    EXPECT_EQ(answer.status, 404) << path;
    EXPECT_EQ(answer.content_type, "text/plain; charset=utf-8") << path;
    EXPECT_EQ(answer.body, "Not Found") << path;
  }
}

TEST(FrontendAssets, ContentTypesFollowTheLastExtension) {
  struct Case {
    const char* path;
    const char* type;
  };
  // Only what follows the last dot counts, so `a.b.js` is a script. A path without a dot is taken
  // as the extension itself, as `js` shows. Case matters: `a.JS` falls back to the same binary
  // type as the unlisted `txt`.
  const Case cases[] = {
      {"a.html", "text/html; charset=utf-8"},     {"a.b.js", "text/javascript; charset=utf-8"},
      {"a.mjs", "text/javascript; charset=utf-8"}, {"a.css", "text/css; charset=utf-8"},
      {"a.json", "application/json; charset=utf-8"}, {"a.md", "text/markdown; charset=utf-8"},
      {"a.svg", "image/svg+xml"},                  {"a.png", "image/png"},
      {"a.avif", "image/avif"},                    {"a.wasm", "application/wasm"},
      {"a.woff2", "font/woff2"},                   {"a.JS", "application/octet-stream"},
      {"js", "text/javascript; charset=utf-8"},    {"a.txt", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

}  // namespace
}  // namespace korvel_inspector
