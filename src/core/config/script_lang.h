#pragma once

#include <optional>
#include <string_view>

#include "base/error.h"

namespace korvel::json {
class JsonReader;
}

namespace korvel::config {

// The language of a saved automation's body.
enum class ScriptLang {
  Plaintext,  // a command template sent as text
  JS,
  TS,
};

// "Plaintext", "JS" or "TS".
std::string_view script_lang_text(ScriptLang lang);
// The exact, case-sensitive text forms only.
std::optional<ScriptLang> parse_script_lang(std::string_view text);

// Reads a ScriptLang from JSON: a string holding one of the text forms, or an
// object with exactly one member named by a text form whose value is null.
[[nodiscard]] Result<ScriptLang> read_script_lang(json::JsonReader& reader);

}  // namespace korvel::config
