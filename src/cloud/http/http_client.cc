/*
 * Runs HTTP transfers for many callers on one thread per client, which drives a libcurl multi
 * handle. Callers put commands into a locked inbox and wake the thread; it takes them in order,
 * lets curl move data, and completes the transfers that are done. Since the multi handle's
 * transfers and the transfer map are changed on that thread alone, they need no lock. Shutdown is
 * final: running requests are failed, and later ones are refused. A registry of weak pointers lets
 * the whole process shut down its clients at once.
 */
#include "cloud/http/http_client.h"

#include <pthread.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <curl/curl.h>

#include "base/close_on_exec.h"
#include "cloud/http/transfer.h"

namespace korvel::cloud::http {

// The transfer thread and its multi handle. Requests, cancellations and
// shutdowns reach it through the inbox; everything else is its own.
class Engine {
 public:
  explicit Engine(Headers default_headers);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  std::uint64_t start(HttpRequest request, HttpClient::Completion done);
  void cancel(std::uint64_t id);
  void shutdown();

 private:
  struct Command {
    enum class Kind { Start, Cancel, Shutdown, Exit } kind = Kind::Start;
    std::uint64_t id = 0;
    std::unique_ptr<Transfer> transfer;
    // Set for Shutdown and Exit, which report when they have been handled; null for Start and
    // Cancel.
    std::promise<void>* processed = nullptr;
  };

  void push(Command command);
  void run();
  void handle(Command& command);
  void finish_done_transfers();
  void cancel_all(std::string_view reason);

  // Read by start() on the callers' threads without a lock, which works because it never changes.
  const Headers default_headers_;
  CURLM* multi_ = nullptr;
  std::atomic<std::uint64_t> next_id_{1};
  std::atomic<bool> shut_down_{false};

  std::mutex mutex_;
  std::vector<Command> inbox_;

  // The transfer thread's own.
  std::unordered_map<std::uint64_t, std::unique_ptr<Transfer>> transfers_;
  bool exiting_ = false;

  std::thread thread_;
};

namespace {

constexpr std::string_view kCancelled = "request cancelled";
constexpr std::string_view kShutDown = "request cancelled: the HTTP client has shut down";

void ensure_curl_global() {
  // call_once keeps two clients made at the same time from both running curl's global set-up.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The process's clients, for shutdown_all_clients.
struct Registry {
  std::mutex mutex;
  std::vector<std::weak_ptr<Engine>> engines;

  static Registry& get() {
    static Registry registry;
    return registry;
  }
  void add(const std::shared_ptr<Engine>& engine) {
    std::lock_guard lock(mutex);
    // Entries of engines that are gone are swept out whenever a client is added, so the list does
    // not grow with every client ever made.
    std::erase_if(engines, [](const auto& w) { return w.expired(); });
    engines.push_back(engine);
  }
};

}  // namespace

Engine::Engine(Headers default_headers) : default_headers_(std::move(default_headers)) {
  ensure_curl_global();
  // The multi handle's wake-up pair is opened without close-on-exec.
  const std::vector<int> before = open_descriptors();
  multi_ = curl_multi_init();
  close_on_exec_since(before);
  // Started last, because run() uses multi_ at once.
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "korvel-http");
    run();
  });
}

Engine::~Engine() {
  std::promise<void> processed;
  push({Command::Kind::Exit, 0, nullptr, &processed});
  processed.get_future().wait();
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
  curl_multi_cleanup(multi_);
}

std::uint64_t Engine::start(HttpRequest request, HttpClient::Completion done) {
  const std::uint64_t id = next_id_.fetch_add(1);
  if (shut_down_.load()) {
    // Runs on the caller's thread before start() returns. The id handed back then belongs to a
    // finished request, and cancelling it does nothing.
    done(make_error(std::string(kShutDown)));
    return id;
  }
  auto transfer = Transfer::build(id, default_headers_, std::move(request), std::move(done));
  if (!transfer) return id;  // build() has completed it with the reason
  push({Command::Kind::Start, id, std::move(*transfer), nullptr});
  return id;
}

void Engine::cancel(std::uint64_t id) { push({Command::Kind::Cancel, id, nullptr, nullptr}); }

void Engine::shutdown() {
  // The flag is set before the command is queued. A start() that still saw it clear is either
  // cancelled by the Shutdown command or refused when its own command is handled.
  shut_down_.store(true);
  std::promise<void> processed;
  push({Command::Kind::Shutdown, 0, nullptr, &processed});
  if (thread_.get_id() != std::this_thread::get_id()) processed.get_future().wait();
}

void Engine::push(Command command) {
  {
    std::lock_guard lock(mutex_);
    inbox_.push_back(std::move(command));
  }
  // Called after the lock is released. curl remembers a wake-up that comes while the thread is not
  // polling, so the next poll returns at once and the command does not sit out the time-out.
  curl_multi_wakeup(multi_);
}

void Engine::run() {
  for (;;) {
    std::vector<Command> commands;
    {
      std::lock_guard lock(mutex_);
      // Only the swap holds the lock, so callers can go on queueing while commands are handled.
      commands.swap(inbox_);
    }
    for (auto& command : commands) handle(command);
    if (exiting_) return;
    int running = 0;
    curl_multi_perform(multi_, &running);
    finish_done_transfers();
    // Woken early by push(); curl shortens the wait to its own next time-out.
    curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
  }
}

void Engine::handle(Command& command) {
  switch (command.kind) {
    case Command::Kind::Start: {
      // Tested again here because shutdown may have begun after start() looked at the flag.
      if (shut_down_.load()) {
        command.transfer->fail(std::string(kShutDown));
        return;
      }
      Transfer& t = *command.transfer;
      if (curl_multi_add_handle(multi_, t.easy()) != CURLM_OK) {
        t.fail("error sending request: the transfer could not be started");
        return;
      }
      transfers_.emplace(command.id, std::move(command.transfer));
      return;
    }
    case Command::Kind::Cancel: {
      // The request's Start command was queued before its id was returned, so a cancel using that
      // id cannot overtake it.
      auto it = transfers_.find(command.id);
      if (it == transfers_.end()) return;  // already finished
      curl_multi_remove_handle(multi_, it->second->easy());
      it->second->fail(std::string(kCancelled));
      transfers_.erase(it);
      return;
    }
    case Command::Kind::Shutdown:
      cancel_all(kShutDown);
      command.processed->set_value();
      return;
    case Command::Kind::Exit:
      // Takes the easy handles off the multi handle, which curl wants done before
      // curl_multi_cleanup.
      cancel_all(kShutDown);
      exiting_ = true;
      command.processed->set_value();
      return;
  }
}

void Engine::cancel_all(std::string_view reason) {
  // Calls back into the engine only queue commands, so the map does not change under this loop.
  for (auto& [id, transfer] : transfers_) {
    curl_multi_remove_handle(multi_, transfer->easy());
    transfer->fail(std::string(reason));
  }
  transfers_.clear();
}

void Engine::finish_done_transfers() {
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    Transfer* raw = nullptr;
    curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &raw);
    // Copied out first, because curl may discard the message once its handle is removed.
    const CURLcode code = msg->data.result;
    curl_multi_remove_handle(multi_, msg->easy_handle);
    if (raw == nullptr) continue;
    auto it = transfers_.find(raw->id());
    if (it == transfers_.end()) continue;
    it->second->complete(code);
    transfers_.erase(it);
  }
}

HttpClient::HttpClient(Headers default_headers) : engine_(std::make_shared<Engine>(std::move(default_headers))) {
  Registry::get().add(engine_);
}

HttpClient::~HttpClient() = default;

void HttpClient::shutdown() { engine_->shutdown(); }

std::uint64_t HttpClient::start(HttpRequest request, Completion done) {
  return engine_->start(std::move(request), std::move(done));
}

void HttpClient::cancel(const std::weak_ptr<Engine>& engine, std::uint64_t id) {
  // The weak pointer lets a cancel arrive after the client is gone; it then does nothing.
  if (auto e = engine.lock()) e->cancel(id);
}

void shutdown_all_clients() {
  std::vector<std::shared_ptr<Engine>> live;
  {
    Registry& registry = Registry::get();
    std::lock_guard lock(registry.mutex);
    for (const auto& w : registry.engines) {
      // Strong references keep the engines alive past the lock. The shutdowns run after it is
      // released, since each may wait for a transfer thread and would otherwise hold up the making
      // of new clients.
      if (auto e = w.lock()) live.push_back(std::move(e));
    }
  }
  for (const auto& e : live) e->shutdown();
}

}  // namespace korvel::cloud::http
