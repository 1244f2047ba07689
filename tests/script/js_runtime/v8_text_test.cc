// Script strings from text: every form decodes the same UTF-8, and a text
// longer than a script string may be gives nothing rather than an abort.

#include "script/js_runtime/v8_text.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "script/js_runtime/runtime_test_support.h"

namespace korvel::script::js_runtime {
namespace {

class V8TextTest : public testing::RuntimeTest {
 protected:
  std::unique_ptr<ScriptRuntime> rt = make_runtime();
};

std::string utf8_of(v8::Isolate* isolate, v8::Local<v8::String> text) {
  v8::String::Utf8Value utf8(isolate, text);
  return std::string(*utf8, utf8.length());
}

TEST_F(V8TextTest, EveryFormGivesTheSameString) {
  ASSERT_TRUE(rt);
  ScriptRuntime::Scope scope(*rt);
  auto* isolate = scope.isolate();
  struct Case {
    std::string text;
    std::string want;   // as UTF-8
    int length;         // in UTF-16 units
  };
  const Case cases[] = {
      {"", "", 0},
      {"You feel refreshed.", "You feel refreshed.", 19},
      {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac", 6},
      {"\xf0\x9f\x90\x89", "\xf0\x9f\x90\x89", 2},  // a surrogate pair
      // A lone high byte is not Latin-1: the one-byte path must not take it.
      {"a\xe9z", "a\xef\xbf\xbdz", 3},
      {std::string("nul\0inside", 10), std::string("nul\0inside", 10), 10},
  };
  for (const auto& c : cases) {
    for (auto form : {TextForm::Normal, TextForm::Internalized, TextForm::AsciiFirst}) {
      SCOPED_TRACE(c.want + " form " + std::to_string(static_cast<int>(form)));
      v8::Local<v8::String> text;
      ASSERT_TRUE(v8_text(isolate, c.text, form).ToLocal(&text));
      EXPECT_EQ(text->Length(), c.length);
      EXPECT_EQ(utf8_of(isolate, text), c.want);
    }
  }
  EXPECT_EQ(utf8_of(isolate, v8_text(isolate, "a literal")), "a literal");
}

TEST_F(V8TextTest, ATextLongerThanAScriptStringGivesNothingAndThrowsNothing) {
  ASSERT_TRUE(rt);
  ScriptRuntime::Scope scope(*rt);
  auto* isolate = scope.isolate();
  // Never read: the length is refused first, so the pages are never touched.
  const std::size_t size = static_cast<std::size_t>(v8::String::kMaxLength) + 1;
  std::unique_ptr<char[]> bytes(new char[size]);
  const std::string_view huge(bytes.get(), size);
  v8::TryCatch caught(isolate);
  for (auto form : {TextForm::Normal, TextForm::Internalized, TextForm::AsciiFirst}) {
    EXPECT_TRUE(v8_text(isolate, huge, form).IsEmpty());
  }
  EXPECT_EQ(v8_text_or_empty(isolate, huge)->Length(), 0);
  EXPECT_FALSE(caught.HasCaught());
}

}  // namespace
}  // namespace korvel::script::js_runtime
