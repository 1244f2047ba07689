#pragma once

// A scripted telnet server on a thread of its own, for tests whose client
// runs on another thread (a session's runtime thread). Every look at the
// server is made on its own thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "support/scripted_telnet_server.h"

namespace korvel::test {

class ServerThread {
 public:
  explicit ServerThread(std::vector<ScriptedTelnetServer::Step> script);
  ~ServerThread();
  ServerThread(const ServerThread&) = delete;
  ServerThread& operator=(const ServerThread&) = delete;

  std::uint16_t port() const { return port_; }
  // What the steps have read from the client.
  std::string received();
  // What the client has written, read by a step or not.
  std::string sent_by_client();
  bool finished();

  // Whether `text` arrived from the client within `patience`.
  bool wait_sent(const std::string& text, std::chrono::milliseconds patience = std::chrono::seconds(20));
  // The server sees the client's close on its own thread, some time after
  // the client has gone.
  bool wait_finished(std::chrono::milliseconds patience = std::chrono::seconds(20));

  // Ends the server and joins its thread; the destructor does it too.
  void stop();

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::optional<ScriptedTelnetServer> server_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace korvel::test
