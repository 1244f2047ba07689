#include "script/modules/module_facts_json.h"

#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/utf8.h"

namespace korvel::script::modules {
namespace {

using nlohmann::json;
using package::StatementFact;
using package::TextSpan;

// Byte offset of every UTF-16 offset of the text (and of its end). Code
// points above U+FFFF take two units; V8 turns a malformed byte into one
// U+FFFD, as decode_utf8_at does.
std::vector<std::size_t> utf16_to_bytes(std::string_view text) {
  std::vector<std::size_t> map;
  map.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 1;
    const char32_t c = decode_utf8_at(text, i, len);
    map.push_back(i);
    if (c > 0xFFFF) map.push_back(i);
    i += len;
  }
  map.push_back(text.size());
  return map;
}

class Reader {
 public:
  explicit Reader(std::string_view text) : map_(utf16_to_bytes(text)) {}

  std::size_t offset(const json& v) const {
    const auto unit = v.get<std::size_t>();
    return unit < map_.size() ? map_[unit] : map_.back();
  }
  TextSpan span(const json& v) const { return {offset(v.at(0)), offset(v.at(1))}; }
  static std::optional<std::string> text(const json& v) {
    if (v.is_null()) return std::nullopt;
    return v.get<std::string>();
  }

  package::CallFact call(const json& v) const {
    package::CallFact c;
    c.callee = v.at("callee").get<std::string>();
    c.explicit_name = text(v.at("explicit"));
    if (!v.at("first_arg").is_null()) c.first_arg = offset(v.at("first_arg"));
    c.end = offset(v.at("end"));
    if (!v.at("type_arg").is_null()) c.type_arg = span(v.at("type_arg"));
    return c;
  }

  StatementFact statement(const json& v) const {
    StatementFact s;
    const std::string kind = v.at("kind").get<std::string>();
    s.span = span(v.at("span"));
    if (kind == "var") {
      s.kind = StatementFact::Kind::Variable;
      s.exported = v.at("exported").get<bool>();
      s.decl_start = offset(v.at("decl_start"));
      if (!v.at("doc").is_null()) s.doc = span(v.at("doc"));
      for (const auto& d : v.at("declarators")) {
        package::DeclaratorFact fact{text(d.at("name")), std::nullopt};
        if (!d.at("call").is_null()) fact.call = call(d.at("call"));
        s.declarators.push_back(std::move(fact));
      }
    } else if (kind == "list") {
      s.kind = StatementFact::Kind::ExportList;
      for (const auto& e : v.at("specs")) {
        s.specs.push_back({e.at("local").get<std::string>(), e.at("exported").get<std::string>(), span(e.at("span"))});
      }
    } else if (kind == "default") {
      s.kind = StatementFact::Kind::ExportDefault;
      s.default_ident = text(v.at("ident"));
    } else {
      s.kind = StatementFact::Kind::TypeDecl;
      s.type_name = v.at("name").get<std::string>();
      s.exported = v.at("exported").get<bool>();
      s.type_alias = v.at("alias").get<bool>();
      s.typeof_ident = text(v.at("of"));
    }
    return s;
  }

 private:
  std::vector<std::size_t> map_;
};

}  // namespace

Result<package::ModuleFacts> module_facts_from_json(std::string_view answer, std::string_view text) {
  try {
    const json doc = json::parse(answer);
    if (auto error = doc.find("error"); error != doc.end()) return make_error(error->get<std::string>());
    const Reader reader(text);
    package::ModuleFacts facts;
    for (const auto& i : doc.at("imports")) {
      package::ImportFact import{Reader::text(i.at("source")), i.at("type_only").get<bool>(), {}};
      for (const auto& n : i.at("named")) {
        import.named.push_back({Reader::text(n.at("imported")), n.at("local").get<std::string>(),
                                n.at("type_only").get<bool>()});
      }
      facts.imports.push_back(std::move(import));
    }
    for (const auto& s : doc.at("statements")) facts.statements.push_back(reader.statement(s));
    return facts;
  } catch (const json::exception& e) {
    return make_error(fmt::format("malformed module parser answer: {}", e.what()));
  }
}

}  // namespace korvel::script::modules
