#pragma once

// What the TypeScript parser tells about a module's top level, as far as
// interop handles need it: the imports and the statements that can declare,
// export or type a handle. Offsets are bytes of the module's UTF-8 text.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace korvel::script::package {

struct TextSpan {
  std::size_t start = 0;  // the node's first byte, leading comments excluded
  std::size_t end = 0;    // exclusive
};

struct ImportFact {
  std::optional<std::string> source;  // none when the literal is not valid Unicode
  bool type_only = false;
  struct Named {
    std::optional<std::string> imported;  // the name before "as"; none when not valid Unicode
    std::string local;
    bool type_only = false;
  };
  std::vector<Named> named;  // default and namespace imports are left out
};

struct CallFact {
  std::string callee;                        // a plain identifier
  std::optional<std::string> explicit_name;  // a first argument that is a valid string literal
  std::optional<std::size_t> first_arg;      // where the first argument starts ("..." of a spread)
  std::size_t end = 0;                       // just past the closing parenthesis
  std::optional<TextSpan> type_arg;          // the first type argument
};

struct DeclaratorFact {
  std::optional<std::string> name;  // none for a destructuring pattern
  std::optional<CallFact> call;     // an initializer that is directly a call of a plain identifier
};

struct ExportSpecFact {
  std::string local;
  std::string exported;
  TextSpan span;
};

struct StatementFact {
  enum class Kind { Variable, ExportList, ExportDefault, TypeDecl };
  Kind kind = Kind::Variable;
  TextSpan span;
  bool exported = false;  // Variable and TypeDecl: an "export" modifier
  // Variable
  std::size_t decl_start = 0;  // where "const", "let" or "var" begins
  std::optional<TextSpan> doc;
  std::vector<DeclaratorFact> declarators;
  // ExportList: a local `export { ... }` without "from"
  std::vector<ExportSpecFact> specs;
  // ExportDefault: `export default <identifier>;`
  std::optional<std::string> default_ident;
  // TypeDecl: an interface or a type alias
  std::string type_name;
  bool type_alias = false;
  std::optional<std::string> typeof_ident;  // `type X = typeof <identifier>`
};

struct ModuleFacts {
  std::vector<ImportFact> imports;
  std::vector<StatementFact> statements;  // in source order
};

}  // namespace korvel::script::package
