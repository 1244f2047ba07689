/*
 * Runs the JSON reader over tables of texts and pins both the values it gives and the exact
 * wording and position of its errors. For the tables, read_all() drives the reader through
 * render(), which calls itself for nested values and writes them back compactly, then asks
 * finish() whether anything is left over. Other tests call the reader directly for its depth
 * limit, raw values, strings and numbers. The pretty writer's file layout is checked here too.
 */
#include "base/json/json_reader.h"

#include <string>

#include <gtest/gtest.h>

#include "base/json/pretty_writer.h"

namespace korvel::json {
namespace {

// Reads one value of any shape and renders it compactly, so a table can show
// what the reader made of a text.
Result<std::string> render(JsonReader& r) {
  // Peeking only tells the kind; the value itself is still unread for whichever branch takes it.
  auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  switch (*kind) {
    case JsonReader::Kind::String: {
      auto s = r.read_string();
      if (!s) return std::unexpected(s.error());
      return quote_json_string(*s);
    }
    case JsonReader::Kind::Array: {
      if (auto st = r.begin_array("a sequence"); !st) return std::unexpected(st.error());
      std::string out = "[";
      for (bool first = true;; first = false) {
        // Must be asked before each element: it deals with the comma and answers false at the
        // closing bracket, which ends the loop. "first" only decides whether the output needs a
        // comma.
        auto more = r.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) return out + "]";
        auto v = render(r);
        if (!v) return v;
        out += (first ? "" : ",") + *v;
      }
    }
    case JsonReader::Kind::Object: {
      if (auto st = r.begin_object("a map"); !st) return std::unexpected(st.error());
      std::string out = "{";
      for (bool first = true;; first = false) {
        // An empty optional marks the end of the object, so an empty string stays usable as a key.
        auto key = r.next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) return out + "}";
        auto v = render(r);
        if (!v) return v;
        out += (first ? "" : ",") + quote_json_string(**key) + ":" + *v;
      }
    }
    case JsonReader::Kind::End: return std::unexpected(r.error("EOF while parsing a value"));
    default: {
      // Scalars other than strings are described the way type errors name them.
      Error e = r.invalid_type("x");
      // InvalidType means the scalar itself was well formed, and its description is the result.
      // Text such as "1." or "nul!" fails with another kind and stays an error.
      if (e.kind() == ErrorKind::InvalidType) return e.message();
      return std::unexpected(std::move(e));
    }
  }
}

// render() stops after one value, so finish() is what refuses the rest: "[] []" gives a complete
// "[]" and then fails at column 4, where the second list starts.
Result<std::string> read_all(std::string_view text) {
  JsonReader r(text);
  auto v = render(r);
  if (!v) return v;
  if (auto st = r.finish(); !st) return std::unexpected(st.error());
  return v;
}

TEST(JsonReaderTest, ReadsValues) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  // The positions in the scalar rows are where the value ends: `-0.5e+3` has seven characters,
  // hence column 7.
  const Case cases[] = {
      {R"( {"a" : [ "b" , {} , [] ] } )", R"({"a":["b",{},[]]})"},
      {R"("\"\\\/\b\f\n\r\t\u0041\u00e9\u20ac\ud83d\ude00")", "\"\\\"\\\\/\\b\\f\\n\\r\\tAé€😀\""},
      {R"("\u0000")", R"("\u0000")"},
      {"\"ü✓\"", "\"ü✓\""},
      {"-0.5e+3", "invalid type: floating point `-0.5e+3`, expected x at line 1 column 7"},
      {"12", "invalid type: integer `12`, expected x at line 1 column 2"},
      {"true", "invalid type: boolean `true`, expected x at line 1 column 4"},
      {"null", "invalid type: null, expected x at line 1 column 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    auto out = read_all(c.in);
    ASSERT_TRUE(out) << out.error().full();
    EXPECT_EQ(*out, c.out);
  }
}

TEST(JsonReaderTest, RejectsMalformedText) {
  struct Case {
    std::string_view in;
    std::string_view error;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\": 1 \"b\": 2}", "expected `,` or `}` at line 1 column 9"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{1: 2}", "key must be a string at line 1 column 2"},
      {"x", "expected value at line 1 column 1"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"nul!", "expected ident at line 1 column 4"},
      {"01", "trailing characters at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"-x", "invalid number at line 1 column 2"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {R"("\x")", "invalid escape at line 1 column 3"},
      {R"("\u12G4")", "invalid escape at line 1 column 6"},
      {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\ud800x")", "unexpected end of hex escape at line 1 column 7"},
      {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {"[] []", "trailing characters at line 1 column 4"},
      {"\n\n  [x]", "expected value at line 3 column 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    auto out = read_all(c.in);
    ASSERT_FALSE(out) << *out;
    EXPECT_EQ(out.error().full(), c.error);
  }
}

TEST(JsonReaderTest, NestingIsCapped) {
  // Exactly kMaxReaderDepth open lists are still accepted; the limit is inclusive.
  const std::string ok = std::string(kMaxReaderDepth, '[') + std::string(kMaxReaderDepth, ']');
  JsonReader fits(ok);
  EXPECT_TRUE(fits.skip_value());
  EXPECT_TRUE(fits.finish());

  // Far deeper than any stack could take if it were followed.
  const std::string deep = std::string(1'000'000, '[');
  JsonReader reader(deep);
  auto st = reader.skip_value();
  ASSERT_FALSE(st);
  // The column shows that reading stopped at the first bracket past the cap and left the rest of
  // the million alone.
  EXPECT_EQ(st.error().full(), fmt::format("recursion limit exceeded at line 1 column {}", kMaxReaderDepth + 1));
}

TEST(PrettyWriterTest, WritesTheFileLayout) {
  PrettyWriter w;
  w.begin_object();
  w.key("a\"b");
  w.begin_array();
  w.string("x\x01\x7f\n");
  w.boolean(true);
  w.null();
  // Empty containers stay on one line as {} and [], without a break inside.
  w.begin_object();
  w.end_object();
  w.begin_array();
  w.end_array();
  w.end_array();
  w.key("é");
  w.string("✓/");
  w.end_object();
  // finish() is called on an rvalue, so the writer is given up here and not used again.
  auto out = std::move(w).finish();
  ASSERT_TRUE(out);
  EXPECT_EQ(*out,
            "{\n  \"a\\\"b\": [\n    \"x\\u0001\x7f\\n\",\n    true,\n    null,\n    {},\n    []\n  ],\n"
            "  \"é\": \"✓/\"\n}");

  PrettyWriter bad;
  // 0xff is never valid UTF-8. The bad text is handed over without a check at this point; the
  // failure is reported by finish().
  bad.string("\xff");
  EXPECT_FALSE(std::move(bad).finish());
}

}  // namespace
}  // namespace korvel::json

namespace korvel::json {
namespace {

TEST(JsonReaderRaw, GivesAValueAsWrittenAndMovesPastIt) {
  JsonReader r(R"([ {"a": [1, 2.5e3, "x\"y"]} , null])");
  ASSERT_TRUE(r.begin_array("a sequence"));
  // next_element() has to come before each read, raw ones included, as it steps over the
  // separator.
  ASSERT_TRUE(*r.next_element());
  auto raw = r.read_raw_value();
  ASSERT_TRUE(raw);
  // Spacing inside the value and the spelling 2.5e3 are kept, but the blank between the value and
  // the comma is not part of it.
  EXPECT_EQ(*raw, R"({"a": [1, 2.5e3, "x\"y"]})");
  ASSERT_TRUE(*r.next_element());
  EXPECT_EQ(*r.read_raw_value(), "null");
  EXPECT_FALSE(*r.next_element());
  EXPECT_TRUE(r.finish());

  // Raw reading still checks the grammar: the trailing comma deep inside the value is refused.
  JsonReader bad(R"({"a": [1,]})");
  EXPECT_FALSE(bad.read_raw_value());
}

TEST(JsonReaderStrings, CopiesPlainRunsAndStillStopsAtEscapesAndControls) {
  struct Row {
    const char* text;
    const char* value;  // nullptr: refused
  };
  const Row rows[] = {{R"("plain text that is long enough")", "plain text that is long enough"},
                      {R"("a\nb\u00e9\"")", "a\nb\xc3\xa9\""},
                      {"\"tab\there\"", nullptr},
                      {R"("unterminated)", nullptr}};
  for (const auto& row : rows) {
    JsonReader r(row.text);
    auto s = r.read_string();
    if (!row.value) {
      EXPECT_FALSE(s) << row.text;
      continue;
    }
    ASSERT_TRUE(s) << row.text << ": " << s.error().message();
    EXPECT_EQ(*s, row.value);
  }
}

TEST(JsonReaderNumbers, GivesTheTextAsWritten) {
  JsonReader r(R"([-12, 1.50, 3e+2, "7"])");
  ASSERT_TRUE(r.begin_array("a sequence"));
  for (const char* want : {"-12", "1.50", "3e+2"}) {
    ASSERT_TRUE(*r.next_element());
    // The spelling survives, so 1.50 keeps its last zero and 3e+2 its exponent.
    EXPECT_EQ(r.read_number("a number"), std::string_view(want));
  }
  ASSERT_TRUE(*r.next_element());
  auto not_number = r.read_number("i32");
  ASSERT_FALSE(not_number);
  // Column 21 is the closing quote of "7": the string is read to its end before the mismatch is
  // reported. The "i32" passed in only supplies the wording.
  EXPECT_EQ(not_number.error().message(), "invalid type: string \"7\", expected i32 at line 1 column 21");
  EXPECT_FALSE(JsonReader("-").read_number("a number"));
  EXPECT_FALSE(JsonReader("1.").read_number("a number"));
}

}  // namespace
}  // namespace korvel::json
