#pragma once

// The debugger endpoint of one script runtime: V8's inspector attached to
// the runtime's context, served to DevTools front ends by an
// InspectorServer on the loopback interface. Every front end that connects
// gets its own inspector session. Protocol messages are dispatched on the
// runtime's thread: at once when a script is running (through an isolate
// interrupt), at the runtime's next event-loop turn when it idles, and from
// a wait of their own while the debugger holds the runtime paused.
//
// Created and destroyed on the runtime's thread, outside any scope of the
// runtime; it must go before the runtime does.

#include <memory>
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "base/error.h"

namespace korvel::script::js_runtime {
class ScriptRuntime;
}

namespace korvel::script::inspector {

class InspectorServer;

struct InspectorOptions {
  boost::asio::ip::tcp::endpoint address;  // 127.0.0.1 with port 0 picks a free port
  std::string name = "korvel";             // the target's title
  std::string url;                         // the runtime's main module URL
};

class ScriptInspector {
 public:
  // The target is served at the path `token`, a random one when empty.
  // Errors: "failed to start script inspector server at {}" (the address
  // asked for) with the system's error as cause.
  [[nodiscard]] static Result<std::unique_ptr<ScriptInspector>> start(js_runtime::ScriptRuntime& runtime,
                                                                       InspectorOptions options,
                                                                       std::string token = {});
  ~ScriptInspector();
  ScriptInspector(const ScriptInspector&) = delete;
  ScriptInspector& operator=(const ScriptInspector&) = delete;

  // Where the endpoint listens, with the port the system chose.
  boost::asio::ip::tcp::endpoint address() const;
  // The secret path of the debugger target.
  const std::string& token() const;

  class Agent;

 private:
  ScriptInspector() = default;
  std::shared_ptr<Agent> agent_;
  std::unique_ptr<InspectorServer> server_;
};

}  // namespace korvel::script::inspector
