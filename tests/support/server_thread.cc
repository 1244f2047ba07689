/*
 * Runs a scripted telnet server on its own io_context thread and lets a test on another thread
 * query it. A query is posted to that thread and blocks for the answer, so the server needs no
 * lock. The waits poll such queries until they hold or time runs out. Queries need the thread
 * running, so they come before stop().
 */
#include "support/server_thread.h"

#include <future>

#include <boost/asio/post.hpp>

namespace korvel::test {

namespace asio = boost::asio;

namespace {

template <class F>
auto on_thread(asio::io_context& io, F look) {
  // The lambdas passed in return by value, so the caller gets its own copy of the string, not a
  // reference into the server.
  std::promise<decltype(look())> result;
  asio::post(io, [&] { result.set_value(look()); });
  return result.get_future().get();
}

template <class F>
bool wait_until(std::chrono::milliseconds patience, F done) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!done()) {
    // Tested only after a failed look, so even zero patience looks once.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace

ServerThread::ServerThread(std::vector<ScriptedTelnetServer::Step> script)
    : work_(asio::make_work_guard(io_)), server_(std::in_place, io_.get_executor(), std::move(script)) {
  // Read before the thread starts, so port() needs no posting.
  port_ = server_->port();
  thread_ = std::thread([this] { io_.run(); });
}

ServerThread::~ServerThread() { stop(); }

std::string ServerThread::received() {
  return on_thread(io_, [this] { return server_->received(); });
}

std::string ServerThread::sent_by_client() {
  return on_thread(io_, [this] { return server_->sent_by_client(); });
}

bool ServerThread::finished() {
  return on_thread(io_, [this] { return server_->finished(); });
}

bool ServerThread::wait_sent(const std::string& text, std::chrono::milliseconds patience) {
  return wait_until(patience, [&] { return sent_by_client().find(text) != std::string::npos; });
}

bool ServerThread::wait_finished(std::chrono::milliseconds patience) {
  return wait_until(patience, [&] { return finished(); });
}

void ServerThread::stop() {
  if (!thread_.joinable()) return;
  asio::post(io_, [this] {
    // Destroys the server on its own thread; dropping the work guard then lets run() return,
    // without which join() would block forever.
    server_.reset();
    work_.reset();
  });
  thread_.join();
}

}  // namespace korvel::test
