#pragma once

// The network half of the script inspector endpoint: an HTTP and WebSocket
// server on its own thread, speaking what DevTools front ends expect. GET
// "/json" (or "/json/list") lists the one debugger target, "/json/version"
// names the server, and a WebSocket at the target's path carries the
// debugger protocol. The path holds a random token: only who read the list
// can attach. Requests that name another host or come from a foreign page
// are refused (see request_guard.h).

#include <memory>
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "base/error.h"
#include "script/inspector/inbox.h"

namespace korvel::script::inspector {

struct InspectorTarget {
  std::string title;  // shown by front ends
  std::string url;    // the main module's URL
};

class InspectorServer {
 public:
  // Binds `address` and starts serving, the target at the path `token`
  // (a random one when empty). Errors: the bind's, as the system words it.
  [[nodiscard]] static Result<std::unique_ptr<InspectorServer>> start(boost::asio::ip::tcp::endpoint address,
                                                                      InspectorTarget target,
                                                                      std::shared_ptr<Inbox> inbox,
                                                                      std::string token = {});
  // Closes every connection and joins the thread; no event is posted after.
  ~InspectorServer();
  InspectorServer(const InspectorServer&) = delete;
  InspectorServer& operator=(const InspectorServer&) = delete;

  // The address bound, with the port the system chose.
  boost::asio::ip::tcp::endpoint address() const;
  const std::string& token() const;

  struct Impl;

 private:
  explicit InspectorServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvel::script::inspector
