#pragma once

// An io_context with a thread of its own, for work that should not share a
// session's runtime thread: the connection task reads the socket and turns
// its bytes into lines there while the runtime handles the lines before.
//
// The thread runs until the object goes: the destructor lets the context run
// dry (the work already posted or waiting finishes) and joins the thread, so
// whatever was given its executor must be told to end before that.

#include <functional>
#include <thread>
#include <utility>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace korvel::sync {

class IoThread {
 public:
  // `on_start` runs first on the new thread (to name it, for one).
  explicit IoThread(std::function<void()> on_start = nullptr)
      : work_(boost::asio::make_work_guard(io_)), thread_([this, on_start = std::move(on_start)] {
          if (on_start) on_start();
          io_.run();
        }) {}

  ~IoThread() {
    work_.reset();
    thread_.join();
  }

  IoThread(const IoThread&) = delete;
  IoThread& operator=(const IoThread&) = delete;

  boost::asio::io_context::executor_type executor() { return io_.get_executor(); }

 private:
  boost::asio::io_context io_{1};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::thread thread_;
};

}  // namespace korvel::sync
