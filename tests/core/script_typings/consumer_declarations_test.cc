// The reference list and the interop consumer declarations of the editor
// workspace, checked as whole texts where the layout matters.

#include "core/script_typings/consumer_declarations.h"

#include <gtest/gtest.h>

#include <string>

namespace korvel::script_typings {
namespace {

using script::package::InteropHandle;
using script::package::InteropKind;

InteropHandle handle(std::string name, InteropKind kind, bool exported = true) {
  InteropHandle h;
  h.binding = name;
  h.name = std::move(name);
  h.kind = kind;
  h.exported = exported;
  return h;
}

InstalledPackageTypes package(std::string owner, std::string name, std::vector<InteropHandle> handles = {},
                              bool local = false, std::string entry = "index.d.ts") {
  return {std::move(owner), std::move(name), std::move(entry), std::move(handles), local};
}

std::string after_header(const std::string& text) {
  const std::string rule = "// =============================================================================\n";
  const auto end = text.rfind(rule);
  return end == std::string::npos ? text : text.substr(end + rule.size());
}

TEST(ConsumerDeclarations, EmptyListGivesHeadersAlone) {
  const std::string barrel = installed_events_barrel({});
  const std::string interop = interop_handles_dts({});
  EXPECT_TRUE(barrel.starts_with("// ====="));
  EXPECT_NE(barrel.find("(GENERATED \u2014 DO NOT EDIT)"), std::string::npos);
  EXPECT_EQ(after_header(barrel), "");
  EXPECT_EQ(after_header(interop), "");
  EXPECT_NE(interop.find("korvel interop consumer typings"), std::string::npos);
}

TEST(ConsumerDeclarations, ReferencesSortByOwnerThenNameBytewise) {
  const auto text = installed_events_barrel({package("tools", "prompt"), package("local", "prompt", {}, true, "index.ts"),
                                             package("Zed", "b"), package("tools", "Prompt", {}, false, "a.d.ts")});
  EXPECT_EQ(after_header(text),
            "/// <reference path=\"../packages/Zed/b/index.d.ts\" />\n"
            "/// <reference path=\"../../packages/prompt/index.ts\" />\n"
            "/// <reference path=\"../packages/tools/Prompt/a.d.ts\" />\n"
            "/// <reference path=\"../packages/tools/prompt/index.d.ts\" />\n");
}

TEST(ConsumerDeclarations, WorkedExampleOfThreeKinds) {
  auto hp = handle("hp", InteropKind::State);
  hp.doc = "/** Hit points.\n * Current. */";
  auto low = handle("low-hp", InteropKind::Event, false);
  low.binding = "lowHp";
  auto heal = handle("heal", InteropKind::Procedure);
  heal.exported_type = "HealRequest";
  const auto text = interop_handles_dts({package("tools", "prompt", {heal, low, hp})});
  EXPECT_EQ(after_header(text), R"(
declare module "korvel:state/tools/prompt" {
  /** Hit points.
 * Current. */
  const __h0: import("korvel:core").ConsumerOf<typeof import("korvel://tools/prompt").hp>;
  export { __h0 as hp };
  export type hp = import("korvel:core").Payload<typeof __h0>;
}

declare module "korvel:state/tools/prompt/hp" {
  /** Hit points.
 * Current. */
  const __handle: (typeof import("korvel:state/tools/prompt"))["hp"];
  export { __handle as hp };
  export default __handle;
  export type Payload = import("korvel:core").Payload<typeof __handle>;
}

declare module "korvel:events/tools/prompt" {
  const __h0: import("korvel:core").EventConsumer<unknown>;
  export { __h0 as "low-hp" };
}

declare module "korvel:events/tools/prompt/low-hp" {
  const __handle: (typeof import("korvel:events/tools/prompt"))["low-hp"];
  export { __handle as "low-hp" };
  export default __handle;
  export type Payload = import("korvel:core").Payload<typeof __handle>;
}

declare module "korvel:procedures/tools/prompt" {
  const __h0: import("korvel:core").ConsumerOf<typeof import("korvel://tools/prompt").heal>;
  export { __h0 as heal };
  export type heal = import("korvel:core").Payload<typeof __h0>;
  export type { HealRequest } from "korvel://tools/prompt";
}

declare module "korvel:procedures/tools/prompt/heal" {
  const __handle: (typeof import("korvel:procedures/tools/prompt"))["heal"];
  export { __handle as heal };
  export default __handle;
  export type Payload = import("korvel:core").Payload<typeof __handle>;
}
)");
}

TEST(ConsumerDeclarations, NamesThatAreNoTypeNames) {
  // name, expected export, whether a type line follows
  struct Case {
    std::string name;
    std::string exported_as;
    bool type_line;
  };
  for (const auto& c : std::vector<Case>{{"hit-points", "\"hit-points\"", false},
                                         {"string", "string", false},
                                         {"caf\u00e9", "\"caf\u00e9\"", false},
                                         {"9lives", "\"9lives\"", false},
                                         {"$ok_1", "$ok_1", true}}) {
    SCOPED_TRACE(c.name);
    auto h = handle(c.name, InteropKind::State, false);
    const auto text = interop_handles_dts({package("o", "p", {h})});
    EXPECT_NE(text.find("  export { __h0 as " + c.exported_as + " };\n"), std::string::npos);
    EXPECT_EQ(text.find("export type " + c.name + " =") != std::string::npos, c.type_line);
    EXPECT_NE(text.find("declare module " + json_string_form("korvel:state/o/p/" + c.name) + " {"),
              std::string::npos);
    EXPECT_EQ(text.find("declare module \"korvel:events/"), std::string::npos);
  }
}

TEST(ConsumerDeclarations, ConsumerTypeFallsBackThroughAliasToUnknown) {
  auto odd_binding = handle("a", InteropKind::Procedure);
  odd_binding.binding = "default-x";
  auto aliased = handle("b", InteropKind::Procedure, false);
  aliased.type_alias = "BHandle";
  auto derived = handle("c", InteropKind::State);  // createDerived reads as State
  const auto text = interop_handles_dts({package("o", "p", {odd_binding, aliased, derived})});
  EXPECT_NE(text.find("const __h0: import(\"korvel:core\").ProcedureConsumer<unknown>;"), std::string::npos);
  EXPECT_NE(text.find("const __h1: import(\"korvel:core\").ConsumerOf<import(\"korvel://o/p\").BHandle>;"),
            std::string::npos);
  EXPECT_NE(text.find("declare module \"korvel:state/o/p\" {\n  const __h0: "
                      "import(\"korvel:core\").ConsumerOf<typeof import(\"korvel://o/p\").c>;"),
            std::string::npos);
}

TEST(ConsumerDeclarations, PayloadReexportsSkipTypeNamesAndRepeats) {
  auto a = handle("a", InteropKind::Event);
  a.exported_type = "Zeta";
  auto b = handle("b", InteropKind::Event);
  b.exported_type = "Alpha";
  auto c = handle("c", InteropKind::Event);
  c.exported_type = "Zeta";
  auto d = handle("d", InteropKind::Event);
  d.exported_type = "a";  // the type name of handle a already
  const auto text = interop_handles_dts({package("o", "p", {a, b, c, d})});
  EXPECT_NE(text.find("  export type { Alpha } from \"korvel://o/p\";\n"
                      "  export type { Zeta } from \"korvel://o/p\";\n}\n"),
            std::string::npos);
  EXPECT_EQ(text.find("export type { a }"), std::string::npos);
}

TEST(ConsumerDeclarations, SameOwnerAndNameTwiceBothAppear) {
  const auto text = interop_handles_dts(
      {package("b", "x", {handle("one", InteropKind::State)}), package("a", "y", {handle("two", InteropKind::State)}),
       package("b", "x", {handle("three", InteropKind::State)})});
  const auto a = text.find("declare module \"korvel:state/a/y\" {");
  const auto first = text.find("declare module \"korvel:state/b/x\" {\n  const __h0: import(\"korvel:core\").ConsumerOf<"
                               "typeof import(\"korvel://b/x\").one>");
  const auto second = text.find("declare module \"korvel:state/b/x\" {\n  const __h0: import(\"korvel:core\").ConsumerOf<"
                                "typeof import(\"korvel://b/x\").three>");
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(a, first);
  EXPECT_LT(first, second);
}

TEST(ConsumerDeclarations, JsonStringForm) {
  EXPECT_EQ(json_string_form("a\"b\\c/d"), "\"a\\\"b\\\\c/d\"");
  EXPECT_EQ(json_string_form("\b\t\n\f\r\x01\x1f"), "\"\\b\\t\\n\\f\\r\\u0001\\u001f\"");
  EXPECT_EQ(json_string_form("\u00e9\u2014"), "\"\u00e9\u2014\"");
}

}  // namespace
}  // namespace korvel::script_typings
