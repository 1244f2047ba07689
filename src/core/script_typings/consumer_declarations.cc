#include "core/script_typings/consumer_declarations.h"

#include <algorithm>
#include <array>
#include <set>

#include <fmt/format.h>

namespace korvel::script_typings {

namespace {

using script::package::InteropHandle;
using script::package::InteropKind;

constexpr std::string_view kBarrelHeader =
    "// =============================================================================\n"
    "//  korvel installed-package typings barrel  (GENERATED \u2014 DO NOT EDIT)\n"
    "// =============================================================================\n"
    "//  korvel writes and overwrites this file every time a session starts. Each\n"
    "//  reference below pulls an installed `korvel://` package's entry module into\n"
    "//  the TypeScript program so its exported types are discoverable before you\n"
    "//  import it anywhere.\n"
    "//\n"
    "//  Edits here are lost on the next launch.\n"
    "// =============================================================================\n";

constexpr std::string_view kInteropHeader =
    "// =============================================================================\n"
    "//  korvel interop consumer typings  (GENERATED \u2014 DO NOT EDIT)\n"
    "// =============================================================================\n"
    "//  korvel writes and overwrites this file every time a session starts. It types\n"
    "//  the `korvel:state/...` / `korvel:events/...` / `korvel:procedures/...` modules\n"
    "//  for each installed or locally-authored package's declared handles: payload\n"
    "//  types flow from `typeof` the package's exported handle declarations, so\n"
    "//  renaming a field in the producer's source re-types every consumer\n"
    "//  immediately. Each handle is exported as a value AND a same-named payload\n"
    "//  type, so `function f(a: evt)` works without naming anything else.\n"
    "//\n"
    "//  Edits here are lost on the next launch.\n"
    "// =============================================================================\n";

// Words a type alias may not be named, though most are fine as export names.
constexpr std::array<std::string_view, 57> kReservedWords = {
    "break",      "case",    "catch",   "class",     "const",   "continue",   "debugger",  "default",
    "delete",     "do",      "else",    "enum",      "export",  "extends",    "false",     "finally",
    "for",        "function", "if",     "import",    "in",      "instanceof", "new",       "null",
    "return",     "super",   "switch",  "this",      "throw",   "true",       "try",       "typeof",
    "var",        "void",    "while",   "with",      "implements", "interface", "let",     "package",
    "private",    "protected", "public", "static",   "yield",   "await",      "any",       "unknown",
    "never",      "object",  "string",  "number",    "boolean", "symbol",     "bigint",    "undefined",
    "intrinsic"};

bool is_identifier(std::string_view text) {
  if (text.empty()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !(digit && i > 0)) return false;
  }
  return true;
}

bool is_reserved(std::string_view text) {
  return std::find(kReservedWords.begin(), kReservedWords.end(), text) != kReservedWords.end();
}

std::vector<const InstalledPackageTypes*> by_owner_then_name(const std::vector<InstalledPackageTypes>& packages) {
  std::vector<const InstalledPackageTypes*> sorted;
  for (const auto& p : packages) sorted.push_back(&p);
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) {
    if (a->owner != b->owner) return a->owner < b->owner;
    return a->name < b->name;
  });
  return sorted;
}

std::string export_name(const InteropHandle& h) {
  return is_identifier(h.name) ? h.name : json_string_form(h.name);
}

struct KindInfo {
  InteropKind kind;
  std::string_view word;
  std::string_view fallback;
};
constexpr std::array<KindInfo, 3> kKinds = {{
    {InteropKind::State, "state", "import(\"korvel:core\").StateConsumer<unknown>"},
    {InteropKind::Event, "events", "import(\"korvel:core\").EventConsumer<unknown>"},
    {InteropKind::Procedure, "procedures", "import(\"korvel:core\").ProcedureConsumer<unknown>"},
}};

std::string consumer_type(const InteropHandle& h, std::string_view specifier_json, std::string_view fallback) {
  if (h.exported && is_identifier(h.binding)) {
    return fmt::format("import(\"korvel:core\").ConsumerOf<typeof import({}).{}>", specifier_json, h.binding);
  }
  if (h.type_alias) return fmt::format("import(\"korvel:core\").ConsumerOf<import({}).{}>", specifier_json, *h.type_alias);
  return std::string(fallback);
}

void append_doc(std::string& out, const InteropHandle& h) {
  if (h.doc) out += fmt::format("  {}\n", *h.doc);
}

void append_kind_modules(std::string& out, const InstalledPackageTypes& pkg, const KindInfo& kind) {
  std::vector<const InteropHandle*> handles;
  for (const auto& h : pkg.handles) {
    if (h.kind == kind.kind) handles.push_back(&h);
  }
  if (handles.empty()) return;
  const std::string module = fmt::format("korvel:{}/{}/{}", kind.word, pkg.owner, pkg.name);
  const std::string module_json = json_string_form(module);
  const std::string specifier_json = json_string_form(fmt::format("korvel://{}/{}", pkg.owner, pkg.name));
  std::set<std::string> type_names;
  for (const auto* h : handles) {
    if (is_identifier(h->name) && !is_reserved(h->name)) type_names.insert(h->name);
  }

  out += fmt::format("\ndeclare module {} {{\n", module_json);
  std::set<std::string> payload_exports;  // sorted byte-wise, once each
  for (std::size_t i = 0; i < handles.size(); ++i) {
    const auto& h = *handles[i];
    append_doc(out, h);
    out += fmt::format("  const __h{}: {};\n", i, consumer_type(h, specifier_json, kind.fallback));
    out += fmt::format("  export {{ __h{} as {} }};\n", i, export_name(h));
    if (type_names.contains(h.name)) {
      out += fmt::format("  export type {} = import(\"korvel:core\").Payload<typeof __h{}>;\n", h.name, i);
    }
    if (h.exported_type && !type_names.contains(*h.exported_type)) payload_exports.insert(*h.exported_type);
  }
  for (const auto& type : payload_exports) out += fmt::format("  export type {{ {} }} from {};\n", type, specifier_json);
  out += "}\n";

  for (const auto* h : handles) {
    out += fmt::format("\ndeclare module {} {{\n", json_string_form(module + "/" + h->name));
    append_doc(out, *h);
    out += fmt::format("  const __handle: (typeof import({}))[{}];\n", module_json, json_string_form(h->name));
    out += fmt::format("  export {{ __handle as {} }};\n", export_name(*h));
    out += "  export default __handle;\n";
    out += "  export type Payload = import(\"korvel:core\").Payload<typeof __handle>;\n";
    out += "}\n";
  }
}

}  // namespace

std::string json_string_form(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += fmt::format("\\u00{:02x}", c);
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

std::string installed_events_barrel(const std::vector<InstalledPackageTypes>& packages) {
  std::string out(kBarrelHeader);
  for (const auto* pkg : by_owner_then_name(packages)) {
    const std::string base = pkg->local ? fmt::format("../../packages/{}", pkg->name)
                                        : fmt::format("../packages/{}/{}", pkg->owner, pkg->name);
    out += fmt::format("/// <reference path=\"{}/{}\" />\n", base, pkg->types_subpath);
  }
  return out;
}

std::string interop_handles_dts(const std::vector<InstalledPackageTypes>& packages) {
  std::string out(kInteropHeader);
  for (const auto* pkg : by_owner_then_name(packages)) {
    for (const auto& kind : kKinds) append_kind_modules(out, *pkg, kind);
  }
  return out;
}

}  // namespace korvel::script_typings
