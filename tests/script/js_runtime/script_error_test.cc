/*
 * Checks the text shown to a user for a failed script. The small builders make a JsException from
 * chosen parts, make_js_error wraps it in an Error, and format_script_error turns that into a
 * heading, a message and a list of frames. The first test goes through the forms an exception can
 * take, and the second checks errors that wrap another one.
 */
#include "script/js_runtime/script_error.h"

#include <gtest/gtest.h>

namespace korvel::script::js_runtime {
namespace {

// The position parts are optional because a frame may lack a line or a column, and the format
// differs for each case. The fourth field stays empty in these tests.
JsStackFrame frame(std::string file, std::optional<std::uint32_t> line, std::optional<std::uint32_t> column) {
  return {std::move(file), line, column, std::nullopt};
}

struct ErrorCase {
  const char* what;
  JsException exception;
  std::string expected;
};

// The text in uncaught is the whole line as the engine reports it, prefixes included, while name
// and message are the separate parts. Either part may be missing or empty, and the formatter then
// has to take it from the whole line.
JsException exception(std::optional<std::string> name, std::optional<std::string> message, std::string uncaught,
                      std::vector<JsStackFrame> frames) {
  JsException e;
  e.name = std::move(name);
  e.message = std::move(message);
  e.exception_message = std::move(uncaught);
  e.frames = std::move(frames);
  return e;
}

// The heading names the file of the leading frame, or the package and version for a korvel-pkg
// URL, and falls back to "A script" when there are no frames or only internal or unnamed ones. The
// word uncaught appears only if the engine's line had that prefix. For example, "Uncaught (in
// promise) Error: boom" with no name or message loses both prefixes and splits at the colon into
// the name Error and the message boom.
TEST(FormatScriptError, RendersEachKindOfException) {
  std::vector<JsStackFrame> twelve;
  // The lines run from 1 to 12, so the output shows which frames are kept: 1 to 8 appear and 9 to
  // 12 are cut.
  for (std::uint32_t i = 1; i <= 12; ++i) twelve.push_back(frame("file:///mods/a.ts", i, 1));
  const ErrorCase cases[] = {
      {"message derived from the exception message",
       exception("TypeError", std::nullopt, "Uncaught TypeError: x is not a function",
                 {frame("file:///home/u/mods/index.ts", 3, 7)}),
       "index.ts \u2014 uncaught TypeError:\n  x is not a function\n  at index.ts:3:7"},
      {"unhandled rejection without name, message or frames",
       exception(std::nullopt, std::nullopt, "Uncaught (in promise) Error: boom", {}),
       "A script \u2014 uncaught Error:\n  boom"},
      {"caught error", exception("RangeError", "out of range", "RangeError: out of range", {}),
       "A script \u2014 RangeError:\n  out of range"},
      {"package module frame",
       exception("Error", "failed", "Uncaught Error: failed", {frame("korvel-pkg:///demo/tools/1.2.0/src/util.ts", 12, 5)}),
       "tools@1.2.0 \u2014 uncaught Error:\n  failed\n  at util.ts:12:5"},
      {"only internal frames",
       exception("Error", "inside", "Uncaught Error: inside",
                 {frame("ext:korvel_ops/korvel.js", 40, 3), frame("node:fs", 2, 1)}),
       "A script \u2014 uncaught Error:\n  inside\n  at ext:korvel_ops/korvel.js:40"},
      {"at most eight frames", exception("Error", "deep", "Uncaught Error: deep", twelve),
       "a.ts \u2014 uncaught Error:\n  deep\n  at a.ts:1:1\n  at a.ts:2:1\n  at a.ts:3:1\n  at a.ts:4:1\n  at a.ts:5:1\n"
       "  at a.ts:6:1\n  at a.ts:7:1\n  at a.ts:8:1"},
      {"line 0 and no line show the name alone",
       exception("Error", "x", "Uncaught Error: x",
                 {frame("file:///m/a.js", 0, 4), frame("file:///m/b.js", std::nullopt, std::nullopt),
                  frame("file:///m/c.js", 9, std::nullopt)}),
       "a.js \u2014 uncaught Error:\n  x\n  at a.js\n  at b.js\n  at c.js:9"},
      {"message with a line break keeps it",
       exception("Error", "first\nsecond", "Uncaught Error: first", {}),
       "A script \u2014 uncaught Error:\n  first\nsecond"},
      {"file name ending in a slash is shown whole",
       exception("Error", "x", "Error: x", {frame("file:///dir/", 2, 3)}),
       "file:///dir/ \u2014 Error:\n  x\n  at file:///dir/:2:3"},
      {"repeated prefixes are removed", exception("", "", "Uncaught Uncaught (in promise) (in promise) Error: twice", {}),
       "A script \u2014 uncaught Error:\n  twice"},
      {"only unnamed frames, the first without a line",
       exception("Error", "x", "Uncaught Error: x", {frame("", 3, 3)}),
       "A script \u2014 uncaught Error:\n  x"},
  };
  // The case's description is printed on a mismatch, since the cases share one expectation.
  for (const auto& c : cases) {
    EXPECT_EQ(format_script_error(make_js_error(c.exception)), c.expected) << c.what;
  }
}

TEST(FormatScriptError, FindsTheExceptionBehindContextAndShowsOtherErrorsAsTheyAre) {
  auto js = make_js_error(exception("SyntaxError", "Unexpected token '}'", "Uncaught SyntaxError: Unexpected token '}'",
                                    {frame("file:///m/broken.ts", 4, 1)}));
  // The context is added around the exception, as a failed module load does. The formatter looks
  // through it to the exception and leaves the context out, whereas full() keeps both.
  const Error wrapped = Error("failed to load korvel module set", js);
  EXPECT_EQ(format_script_error(wrapped), "broken.ts \u2014 uncaught SyntaxError:\n  Unexpected token '}'\n  at broken.ts:4:1");
  EXPECT_EQ(wrapped.full(), "failed to load korvel module set: Uncaught SyntaxError: Unexpected token '}'");

  // With no script exception in the chain there is no heading or frame to show, so the formatted
  // text is the context and its cause joined by a colon.
  const Error plain = Error("failed to load korvel module set", Error("module not found: file:///x.js"));
  EXPECT_EQ(format_script_error(plain), "failed to load korvel module set: module not found: file:///x.js");
}

}  // namespace
}  // namespace korvel::script::js_runtime
