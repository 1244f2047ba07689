/*
 * Finds interop handles, the variables bound directly to a call of a constructor imported from
 * "korvel:core", and works on them in three ways. extract_handles lists them with diagnostics,
 * inject_handle_names writes missing names into the calls, and scrub_handle_exports takes their
 * exports out of the text. All three start from constructor_bindings and recognise a declaration
 * through handle_call. Offsets in the facts index the text, so both arguments must come from the
 * same version of a module; after an edit the facts no longer fit.
 */
#include "script/package/interop.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/debug_quote.h"
#include "base/utf8.h"

namespace korvel::script::package {
namespace {

using Kind = StatementFact::Kind;

std::optional<InteropKind> binding_kind(const std::vector<std::pair<std::string, InteropKind>>& bindings,
                                        std::string_view local) {
  for (const auto& [name, kind] : bindings) {
    if (name == local) return kind;
  }
  return std::nullopt;
}

// The declarator's call when it declares a handle: a plain identifier bound
// directly to a call of an imported constructor.
const CallFact* handle_call(const std::vector<std::pair<std::string, InteropKind>>& bindings,
                            const DeclaratorFact& d) {
  // The result points into `d`, so it is valid only while the facts are.
  if (!d.name || !d.call || !binding_kind(bindings, d.call->callee)) return nullptr;
  return &*d.call;
}

std::string_view slice(std::string_view text, TextSpan span) {
  // A span that does not fit the text gives an empty view; substr would throw for a start past the
  // end.
  if (span.start > span.end || span.end > text.size()) return {};
  return text.substr(span.start, span.end - span.start);
}

// Tells a bare type reference such as `Vitals` from a type written in place such as `{ hp: number
// }`; type_passes looks up a declaration only for the former.
bool is_ascii_identifier(std::string_view s) {
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; };
  if (s.empty() || !letter(s.front())) return false;
  return std::all_of(s.begin() + 1, s.end(), [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

struct Edit {
  std::size_t start;
  std::size_t end;
  std::string replacement;
};

// Sorted by start, applied from the back so earlier offsets stay valid.
std::string apply_edits(std::string_view text, std::vector<Edit> edits) {
  // Offsets refer to the original text, so edits must not overlap.
  std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.start < b.start; });
  std::string out(text);
  for (auto it = edits.rbegin(); it != edits.rend(); ++it) out.replace(it->start, it->end - it->start, it->replacement);
  return out;
}

// Every character one space but line breaks, so lines keep their places.
std::string blank(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 1;
    // A character of several bytes shrinks to one space, so columns counted in characters stay put
    // while the byte length may drop.
    const char32_t c = decode_utf8_at(text, i, len);
    out.push_back(c == '\n' || c == '\r' ? static_cast<char>(c) : ' ');
    i += len;
  }
  return out;
}

// Collects one entry per handle declaration, in source order. `const hp = createState("health")`
// gives the name "health" and the binding "hp"; without an explicit name both are "hp".
// Declarators of one statement share its doc text. `exported` covers only an export on the
// statement itself; export_pass adds the export lists.
void handle_pass(const ModuleFacts& facts, std::string_view text,
                 const std::vector<std::pair<std::string, InteropKind>>& bindings, std::vector<InteropHandle>& out) {
  for (const auto& s : facts.statements) {
    if (s.kind != Kind::Variable) continue;
    std::optional<std::string> doc;
    if (s.doc) doc = std::string(slice(text, *s.doc));
    for (const auto& d : s.declarators) {
      const CallFact* call = handle_call(bindings, d);
      if (!call) continue;
      InteropHandle h;
      h.name = call->explicit_name.value_or(*d.name);
      h.binding = *d.name;
      h.kind = *binding_kind(bindings, call->callee);
      h.exported = s.exported;
      if (call->type_arg) h.type_text = std::string(slice(text, *call->type_arg));
      h.doc = doc;
      out.push_back(std::move(h));
    }
  }
}

// Fills in type information in two steps. The first links `export type T = typeof hp` to the
// handle bound to hp, the last such alias winning. The second replaces a type argument that is a
// plain name by the text of its declaration.
void type_passes(const ModuleFacts& facts, std::string_view text, std::vector<InteropHandle>& handles) {
  for (const auto& s : facts.statements) {
    if (s.kind != Kind::TypeDecl || !s.exported || !s.type_alias || !s.typeof_ident) continue;
    for (auto& h : handles) {
      if (h.binding == *s.typeof_ident) h.type_alias = s.type_name;
    }
  }
  for (auto& h : handles) {
    // With `createState<Vitals>()` and an exported declaration of Vitals, type_text changes from
    // "Vitals" to the whole declaration and exported_type becomes "Vitals". A name not declared in
    // this module, such as `number`, stays as it is.
    if (!h.type_text || !is_ascii_identifier(*h.type_text)) continue;
    for (const auto& s : facts.statements) {
      if (s.kind != Kind::TypeDecl || s.type_name != *h.type_text) continue;
      if (s.exported) h.exported_type = s.type_name;
      h.type_text = std::string(slice(text, s.span));
      break;
    }
  }
}

// Gathers the names under which a handle leaves the module, from its own statement, export lists
// and the default export. More than one name, or one that differs from the handle's name beyond
// ASCII case, yields a diagnostic and leaves `exported` as handle_pass set it.
void export_pass(const ModuleFacts& facts, std::vector<InteropHandle>& handles, std::vector<std::string>& diagnostics) {
  for (auto& h : handles) {
    std::vector<std::string> names;
    if (h.exported) names.push_back(h.binding);
    for (const auto& s : facts.statements) {
      if (s.kind == Kind::ExportList) {
        for (const auto& spec : s.specs) {
          if (spec.local == h.binding) names.push_back(spec.exported);
        }
      } else if (s.kind == Kind::ExportDefault && s.default_ident == h.binding) {
        names.emplace_back("default");
      }
    }
    if (names.size() > 1) {
      diagnostics.push_back(fmt::format(
          "interop handle {} is exported under more than one name ({}) — one export spelling per handle",
          text::debug_quote(h.name), join(names, ", ")));
    } else if (names.size() == 1) {
      // `const hp = createState("health"); export { hp };` is reported, since "hp" is not
      // "health". `const HP = createState(); export { HP as hp };` passes the comparison, but
      // `exported` is not set because "hp" is not the binding's own spelling.
      if (fold_interop_name(names[0]) != fold_interop_name(h.name)) {
        diagnostics.push_back(fmt::format(
            "interop handle {} is exported as {} — the export spelling must match the handle's name (rename the "
            "binding, or pass the name explicitly to pin the identity)",
            text::debug_quote(h.name), text::debug_quote(names[0])));
      } else if (names[0] == h.binding) {
        h.exported = true;
      }
    }
  }
}

// Reports exported statements that mix handles with other plain names: `export const hp =
// createState(), max = 100;` has two names and one handle. A statement of handles only passes, and
// destructuring patterns are not counted.
void co_declaration_pass(const ModuleFacts& facts, const std::vector<InteropHandle>& handles,
                         std::vector<std::string>& diagnostics) {
  for (const auto& s : facts.statements) {
    if (s.kind != Kind::Variable || !s.exported || s.declarators.size() < 2) continue;
    std::size_t idents = 0;
    std::vector<std::string> handle_bindings;
    for (const auto& d : s.declarators) {
      if (!d.name) continue;
      ++idents;
      const bool is_handle = std::any_of(handles.begin(), handles.end(), [&](const InteropHandle& h) {
        return h.exported && h.binding == *d.name;
      });
      if (is_handle) handle_bindings.push_back(text::debug_quote(*d.name));
    }
    if (!handle_bindings.empty() && handle_bindings.size() < idents) {
      diagnostics.push_back(fmt::format(
          "interop handle(s) {} are co-declared with non-handle exports in one `export const` statement — declare "
          "handles in their own statement (a code-imported copy loses the whole statement's export-ness)",
          join(handle_bindings, ", ")));
    }
  }
}

}  // namespace

// Lower-cases ASCII letters only and leaves other bytes alone, so "HP" and "hp" count as the same
// handle name.
std::string fold_interop_name(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A cheap look at the raw text before any parsing. A mention in a comment or string also answers
// true, so true means only that the module is worth a closer look.
bool may_declare_handles(std::string_view text) {
  if (text.find("korvel:core") == std::string_view::npos) return false;
  for (std::string_view name : {"createState", "createEvent", "createProcedure", "createDerived"}) {
    if (text.find(name) != std::string_view::npos) return true;
  }
  return false;
}

// Maps local names to kinds, so renamed imports work: `import { createState as cs }` gives "cs"
// with State. Type-only imports are skipped because they bind nothing at run time. createDerived
// counts as State, so a derived value and a state of the same name collide in extract_handles.
std::vector<std::pair<std::string, InteropKind>> constructor_bindings(const ModuleFacts& facts) {
  static constexpr std::array<std::pair<std::string_view, InteropKind>, 4> kConstructors = {{
      {"createState", InteropKind::State},
      {"createEvent", InteropKind::Event},
      {"createProcedure", InteropKind::Procedure},
      {"createDerived", InteropKind::State},
  }};
  std::vector<std::pair<std::string, InteropKind>> out;
  for (const auto& import : facts.imports) {
    if (import.type_only || import.source != "korvel:core") continue;
    for (const auto& named : import.named) {
      if (named.type_only || !named.imported) continue;
      for (const auto& [name, kind] : kConstructors) {
        if (*named.imported != name) continue;
        auto it = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first == named.local; });
        if (it != out.end()) {
          it->second = kind;
        } else {
          out.emplace_back(named.local, kind);
        }
      }
    }
  }
  return out;
}

// The passes run in this order because the later ones work on the handles that handle_pass
// collects, and co_declaration_pass reads their `exported` flag after export_pass has settled it.
InteropExtraction extract_handles(const ModuleFacts& facts, std::string_view text) {
  InteropExtraction out;
  const auto bindings = constructor_bindings(facts);
  if (bindings.empty()) return out;
  std::vector<InteropHandle> handles;
  handle_pass(facts, text, bindings, handles);
  type_passes(facts, text, handles);
  export_pass(facts, handles, out.diagnostics);
  co_declaration_pass(facts, handles, out.diagnostics);
  std::vector<std::pair<InteropKind, std::string>> seen;
  for (auto& h : handles) {
    // Identity is the kind plus the folded name, so a state and an event may both be called "hp".
    // The first declaration is kept and later ones are dropped; a name enters `duplicates` once,
    // however often it recurs. Diagnostics from the passes above still cover dropped handles.
    std::pair<InteropKind, std::string> identity{h.kind, fold_interop_name(h.name)};
    if (std::find(seen.begin(), seen.end(), identity) != seen.end()) {
      if (std::find(out.duplicates.begin(), out.duplicates.end(), identity.second) == out.duplicates.end()) {
        out.duplicates.push_back(identity.second);
      }
      continue;
    }
    seen.push_back(std::move(identity));
    out.handles.push_back(std::move(h));
  }
  return out;
}

// Gives unnamed handle calls their binding's name as first argument. No value means there was
// nothing to insert and the text can be used as it is.
std::optional<std::string> inject_handle_names(const ModuleFacts& facts, std::string_view text) {
  const auto bindings = constructor_bindings(facts);
  if (bindings.empty()) return std::nullopt;
  std::vector<Edit> insertions;
  for (const auto& s : facts.statements) {
    if (s.kind != Kind::Variable) continue;
    for (const auto& d : s.declarators) {
      const CallFact* call = handle_call(bindings, d);
      // The bounds on `end` protect the subtraction below and keep the insertion inside the text.
      if (!call || call->explicit_name || call->end == 0 || call->end > text.size()) continue;
      const std::string literal = text::debug_quote(*d.name);
      // `const hp = createState(100)` becomes `createState("hp", 100)`. Without arguments the name
      // goes just before the closing parenthesis, at end - 1, giving `createState("hp")`.
      if (call->first_arg) {
        insertions.push_back({*call->first_arg, *call->first_arg, literal + ", "});
      } else {
        insertions.push_back({call->end - 1, call->end - 1, literal});
      }
    }
  }
  if (insertions.empty()) return std::nullopt;
  return apply_edits(text, std::move(insertions));
}

// Removes the exports of handles but keeps their declarations, and lists the exported names that
// are gone. The handles are collected first, as an export list may stand above the declaration it
// names. No value means nothing was removed.
std::optional<ScrubbedText> scrub_handle_exports(const ModuleFacts& facts, std::string_view text) {
  const auto bindings = constructor_bindings(facts);
  if (bindings.empty()) return std::nullopt;
  std::vector<std::string> handle_bindings;
  for (const auto& s : facts.statements) {
    if (s.kind != Kind::Variable) continue;
    for (const auto& d : s.declarators) {
      if (handle_call(bindings, d)) handle_bindings.push_back(*d.name);
    }
  }
  const auto is_handle = [&](std::string_view name) {
    return std::find(handle_bindings.begin(), handle_bindings.end(), name) != handle_bindings.end();
  };
  ScrubbedText out;
  std::vector<Edit> edits;
  for (const auto& s : facts.statements) {
    if (s.kind == Kind::Variable && s.exported &&
        std::any_of(s.declarators.begin(), s.declarators.end(), [&](const auto& d) { return d.name && is_handle(*d.name); })) {
      // Blanks only the part ahead of the declaration, so `export const hp` becomes `const hp` at
      // the same column. The whole statement loses its export, so the plain names declared beside
      // the handle are listed as removed too.
      edits.push_back({s.span.start, s.decl_start, blank(slice(text, {s.span.start, s.decl_start}))});
      for (const auto& d : s.declarators) {
        if (d.name) out.removed.push_back(*d.name);
      }
    } else if (s.kind == Kind::ExportList) {
      std::vector<std::string> kept;
      bool removed_any = false;
      for (const auto& spec : s.specs) {
        if (is_handle(spec.local)) {
          out.removed.push_back(spec.exported);
          removed_any = true;
        } else {
          kept.emplace_back(slice(text, spec.span));
        }
      }
      if (!removed_any) continue;
      const std::string_view statement = slice(text, s.span);
      // Rebuilds the list from the specifiers that stay: `export { hp, max as m };` with hp a
      // handle becomes `export { max as m };`, or nothing if none stay.
      std::string replacement = kept.empty() ? std::string() : fmt::format("export {{ {} }};", join(kept, ", "));
      // Appends as many line breaks as the old statement had, so code below keeps its line
      // numbers: a list over three lines is followed by two.
      replacement.append(static_cast<std::size_t>(std::count(statement.begin(), statement.end(), '\n')), '\n');
      edits.push_back({s.span.start, s.span.end, std::move(replacement)});
    } else if (s.kind == Kind::ExportDefault && s.default_ident && is_handle(*s.default_ident)) {
      edits.push_back({s.span.start, s.span.end, blank(slice(text, s.span))});
      out.removed.emplace_back("default");
    }
  }
  if (edits.empty()) return std::nullopt;
  out.text = apply_edits(text, std::move(edits));
  return out;
}

}  // namespace korvel::script::package
