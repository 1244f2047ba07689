/*
 * Builds the JavaScript source of the program's own modules as strings. The core and widgets texts
 * share one template, which passes the importer's creator record to a global hook and re-exports a
 * fixed list of members; the JSX and params texts are written out directly. Nothing is evaluated
 * here: the hooks are looked up on globalThis when the generated module runs, so they must be
 * installed by then.
 */
#include "script/modules/virtual_modules.h"

#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace korvel::script::modules {
namespace {

// Export names of a module are static, so a member can be imported by name only if it is listed
// here. Keep the array size equal to the list: a spare slot would be an empty name and generate an
// invalid export line.
constexpr std::array<std::string_view, 35> kCoreMembers = {
    "createAlias", "createTrigger",   "createTriggers", "createTimer",   "createHotkey", "triggers",
    "aliases",     "timers",          "hotkeys",        "send",          "sendRaw",      "echo",
    "style",       "link",            "reload",         "capture",       "line",         "buffer",
    "vars",        "byName",          "getSessions",    "getProfile",    "getSettings",  "getDataDir",
    "userAutomations", "session",     "currentSession", "mapper",        "id",           "createState",
    "createEvent", "createProcedure", "createDerived",  "events",        "gmcp",
};

constexpr std::array<std::string_view, 15> kWidgetMembers = {
    "createWidget", "removeWidget", "extractMarkdownLinks", "Column", "Row", "Stack", "Container", "Text",
    "ProgressBar",  "Scrollable",   "Markdown",             "Modal",  "TextEditor", "Button", "MapView",
};

template <std::size_t N>
std::string reexport_text(std::string_view creator_json, std::string_view object, std::string_view hook,
                          const std::array<std::string_view, N>& members) {
  // The JSON is pasted in unquoted as a JavaScript expression, so it must be complete and valid. A
  // member "echo" then becomes `export const echo = __api.echo;`.
  std::string text = fmt::format("const __creator = {};\nconst {} = globalThis.{}(__creator);\n", creator_json,
                                 object, hook);
  for (auto member : members) text += fmt::format("export const {0} = {1}.{0};\n", member, object);
  text += fmt::format("export default {};\n", object);
  return text;
}

}  // namespace

std::string core_module_text(std::string_view creator_json) {
  return reexport_text(creator_json, "__api", "__korvel_create_api", kCoreMembers);
}

std::string widgets_module_text(std::string_view creator_json) {
  return reexport_text(creator_json, "__widgets", "__korvel_make_widgets", kWidgetMembers);
}

std::string_view jsx_runtime_text() {
  return "const __w = globalThis.__korvel_make_widgets({\"kind\": \"user\"});\n"
         "export const jsx = __w.jsx;\n"
         "export const jsxs = __w.jsxs;\n"
         "export const Fragment = __w.Fragment;\n";
}

std::string params_module_text(std::optional<std::string_view> package_specifier) {
  // dump() quotes and escapes the specifier into a string literal, and throws if it is not valid
  // UTF-8. Without a package the literal is null, and get() answers undefined without calling the
  // hook.
  const std::string spec = package_specifier ? nlohmann::json(std::string(*package_specifier)).dump() : "null";
  return fmt::format(
      "const __spec = {};\n"
      "export function get(key) {{\n"
      "  return __spec === null ? undefined : globalThis.__korvel_param_get(__spec, key);\n"
      "}}\n"
      "export default {{ get }};\n",
      spec);
}

}  // namespace korvel::script::modules
