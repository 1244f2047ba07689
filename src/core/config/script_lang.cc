#include "core/config/script_lang.h"

#include <fmt/format.h>

#include "base/json/json_reader.h"

namespace korvel::config {
namespace {

constexpr std::string_view kExpected = "enum ScriptLang";

Result<ScriptLang> variant_from_text(json::JsonReader& reader, const std::string& text) {
  if (auto lang = parse_script_lang(text)) return *lang;
  return std::unexpected(
      reader.error(fmt::format("unknown variant `{}`, expected one of `Plaintext`, `JS`, `TS`", text)));
}

}  // namespace

std::string_view script_lang_text(ScriptLang lang) {
  switch (lang) {
    case ScriptLang::Plaintext: return "Plaintext";
    case ScriptLang::JS: return "JS";
    case ScriptLang::TS: return "TS";
  }
  return "Plaintext";
}

std::optional<ScriptLang> parse_script_lang(std::string_view text) {
  if (text == "Plaintext") return ScriptLang::Plaintext;
  if (text == "JS") return ScriptLang::JS;
  if (text == "TS") return ScriptLang::TS;
  return std::nullopt;
}

Result<ScriptLang> read_script_lang(json::JsonReader& reader) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind == json::JsonReader::Kind::String) {
    auto text = reader.read_string();
    if (!text) return std::unexpected(text.error());
    return variant_from_text(reader, *text);
  }
  if (*kind != json::JsonReader::Kind::Object) return std::unexpected(reader.invalid_type(kExpected));

  if (auto st = reader.begin_object(kExpected); !st) return std::unexpected(st.error());
  auto key = reader.next_key();
  if (!key) return std::unexpected(key.error());
  if (!*key) return std::unexpected(reader.error("invalid length 0, expected a map with one variant name"));
  auto lang = variant_from_text(reader, **key);
  if (!lang) return lang;
  if (auto st = reader.read_null(); !st) return std::unexpected(st.error());
  auto more = reader.next_key();
  if (!more) return std::unexpected(more.error());
  if (*more) return std::unexpected(reader.error("invalid length, expected a map with one variant name"));
  return lang;
}

}  // namespace korvel::config
