/*
 * Builds the JSON bodies for the listing and version requests. The ordered JSON type keeps the
 * fields in the order written here.
 */
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <v8.h>

#include "script/inspector/inspector_server_impl.h"

namespace korvel::script::inspector {

std::string target_list_text(const InspectorServer::Impl& server) {
  const std::string ws = fmt::format("127.0.0.1:{}/{}", server.bound.port(), server.token);
  nlohmann::ordered_json entry = {
      {"description", "korvel"},
      {"devtoolsFrontendUrl", "devtools://devtools/bundled/js_app.html?experiments=true&v8only=true&ws=" + ws},
      {"devtoolsFrontendUrlCompat", "devtools://devtools/bundled/inspector.html?experiments=true&v8only=true&ws=" + ws},
      {"id", server.token},
      {"title", server.target.title},
      {"type", "node"},
      {"url", server.target.url},
      {"webSocketDebuggerUrl", "ws://" + ws},
  };
  // Front ends expect a list, so the single target is wrapped in an array.
  return nlohmann::ordered_json::array({entry}).dump(2);
}

std::string version_text() {
  nlohmann::ordered_json v = {{"Browser", "korvel"}, {"Protocol-Version", "1.3"}, {"V8-Version", v8::V8::GetVersion()}};
  return v.dump(2);
}

}  // namespace korvel::script::inspector
