#include "ui/window_kit/io_bridge.h"

#include <pthread.h>

#include <vector>

#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/post.hpp>

#include "base/sync/io_thread.h"
#include "ui/window_kit/awaited.h"

#include <QObject>

namespace korvel::ui::window_kit {

namespace asio = boost::asio;

struct IoBridge::Io {
  // Touched on the I/O thread only.
  std::map<std::uint64_t, asio::cancellation_signal> cancellations;
  // Last, so that it joins before the signals go.
  sync::IoThread thread{[] { pthread_setname_np(pthread_self(), "korvel-io"); }};

  // Posted after the calls' starts, which run their coroutines up to their
  // first wait at once: the signal always finds the call listening.
  void cancel(const std::vector<std::uint64_t>& ids) {
    asio::post(thread.executor(), [this, ids] {
      for (std::uint64_t id : ids) {
        auto it = cancellations.find(id);
        if (it != cancellations.end()) it->second.emit(asio::cancellation_type::terminal);
      }
    });
  }
};

IoBridge::IoBridge() : context_(std::make_unique<QObject>()), io_(std::make_unique<Io>()) {}

IoBridge::~IoBridge() {
  std::vector<std::uint64_t> ids;
  for (const auto& [id, owner] : live_) ids.push_back(id);
  live_.clear();
  if (!ids.empty()) io_->cancel(ids);
  io_.reset();
}

void IoBridge::start_call(WindowId owner, Begin begin) {
  const std::uint64_t id = next_call_++;
  live_.emplace(id, owner);
  Io* io = io_.get();
  asio::post(io->thread.executor(), [this, io, id, begin = std::move(begin)] {
    asio::cancellation_signal& signal = io->cancellations.try_emplace(id).first->second;
    begin(IoCall{io->thread.executor(), signal.slot()}, [this, io, id](std::function<void()> deliver) {
      // Inside the call's completion: the signal goes once that has returned.
      asio::post(io->thread.executor(), [io, id] { io->cancellations.erase(id); });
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
