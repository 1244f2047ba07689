#include "ui/window_kit/io_bridge.h"

#include <pthread.h>

#include <future>
#include <thread>
#include <vector>

#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "base/log.h"
#include "ui/window_kit/awaited.h"

#include <QObject>

namespace korvel::ui::window_kit {

namespace asio = boost::asio;

struct IoBridge::Io {
  // Touched on the I/O thread only.
  std::map<std::uint64_t, asio::cancellation_signal> cancellations;
  asio::io_context context{1};
  asio::executor_work_guard<asio::io_context::executor_type> work{asio::make_work_guard(context)};
  std::promise<void> ran_dry;
  std::future<void> ended = ran_dry.get_future();
  // Last, so that it starts once the rest is built.
  std::thread thread{[this] {
    pthread_setname_np(pthread_self(), "korvel-io");
    context.run();
    ran_dry.set_value();
  }};

  [[nodiscard]] asio::io_context::executor_type executor() { return context.get_executor(); }

  // Lets the cancelled calls end within `grace`; what is still running then
  // (a call that ignores its cancellation) is stopped with the context. Only
  // a handler that never returns keeps the thread, which is then left to the
  // process's exit with everything it may touch; false then.
  bool end_within(std::chrono::milliseconds grace) {
    work.reset();
    if (ended.wait_for(grace) != std::future_status::ready) {
      logger("korvel_ui")->warn("I/O calls still running {} ms after they were cancelled; stopping them",
                                grace.count());
      context.stop();
      if (ended.wait_for(grace) != std::future_status::ready) {
        thread.detach();
        return false;
      }
    }
    thread.join();
    return true;
  }

  // Posted after the calls' starts, which run their coroutines up to their
  // first wait at once: the signal always finds the call listening.
  void cancel(const std::vector<std::uint64_t>& ids) {
    asio::post(executor(), [this, ids] {
      for (std::uint64_t id : ids) {
        auto it = cancellations.find(id);
        if (it != cancellations.end()) it->second.emit(asio::cancellation_type::terminal);
      }
    });
  }
};

IoBridge::IoBridge(std::chrono::milliseconds grace)
    : grace_(grace), context_(std::make_unique<QObject>()), io_(std::make_unique<Io>()) {}

IoBridge::~IoBridge() {
  std::vector<std::uint64_t> ids;
  for (const auto& [id, owner] : live_) ids.push_back(id);
  live_.clear();
  if (!ids.empty()) io_->cancel(ids);
  if (!io_->end_within(grace_)) {
    // The stuck handler may still finish into both.
    (void)io_.release();
    (void)context_.release();
  }
  io_.reset();
}

void IoBridge::start_call(WindowId owner, Begin begin) {
  const std::uint64_t id = next_call_++;
  live_.emplace(id, owner);
  Io* io = io_.get();
  asio::post(io->executor(), [this, io, id, begin = std::move(begin)] {
    asio::cancellation_signal& signal = io->cancellations.try_emplace(id).first->second;
    begin(IoCall{io->executor(), signal.slot()}, [this, io, id](std::function<void()> deliver) {
      // Inside the call's completion: the signal goes once that has returned.
      asio::post(io->executor(), [io, id] { io->cancellations.erase(id); });
      QMetaObject::invokeMethod(
          context_.get(),
          [this, id, deliver = std::move(deliver)] {
            if (live_.erase(id) != 0 && deliver) deliver();
          },
          Qt::QueuedConnection);
    });
  });
}

void IoBridge::window_closed(WindowId id) {
  std::vector<std::uint64_t> ids;
  for (auto it = live_.begin(); it != live_.end();) {
    if (it->second == id) {
      ids.push_back(it->first);
      it = live_.erase(it);
    } else {
      ++it;
    }
  }
  if (!ids.empty()) io_->cancel(ids);
}

}  // namespace korvel::ui::window_kit
