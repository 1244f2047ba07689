/*
 * Builds a session's runtime state and moves what a turn produced to where it goes. Output takes
 * one path: text is written into `output`, `flush_and_deliver` takes the pending updates as one
 * batch, and `deliver` tags it with the session's id for the user interface. Script calls caused
 * by store writes go back into the runtime's own queue instead of running here, while those caused
 * by a lost connection are returned to the caller. Used lines are freed on a thread of their own.
 */
#include "core/runtime/inner.h"

#include <boost/asio/post.hpp>
#include <fmt/format.h>

#include "base/log.h"
#include "base/sync/channel_await.h"
#include "base/sync/io_thread.h"
#include "core/automation/automation_registry.h"
#include "core/automation/manager.h"
#include "core/config/settings.h"
#include "core/engine/script_engine.h"
#include "core/oob/gmcp_producer.h"
#include "core/oob/msdp_producer.h"
#include "core/process/crash_handler.h"
#include "core/runtime/pane_registry.h"
#include "core/store/runtime_catalogue.h"
#include "core/store/session_store.h"
#include "core/telnet/connection.h"

namespace korvel::runtime {
namespace {

const std::shared_ptr<spdlog::logger>& runtime_log() {
  static const auto l = logger("korvel_core::session::runtime");
  return l;
}

}  // namespace

Inner::Inner(session::SessionId id_, config::Home home_, session::SharedText server_, session::SharedText character_)
    : id(id_),
      home(std::move(home_)),
      server(std::move(server_)),
      character(std::move(character_)),
      panes(std::make_shared<PaneRegistry>()),
      store(std::make_shared<store::SessionStore>()),
      catalogue(std::make_shared<store::RuntimeCatalogue>()),
      gmcp(std::make_unique<oob::GmcpProducer>(oob::make_gmcp_enabled())),
      msdp(std::make_unique<oob::MsdpProducer>()),
      log(home, *server, *character, {}, {}, log_handover) {
  // The callback holds a bare `this`, which stays valid because `output` is a member and `Inner`
  // can be neither copied nor moved.
  output.set_line_release([this](std::vector<lines::SharedStyledLine> lines) { release_lines(std::move(lines)); });
}

void Inner::release_lines(std::vector<lines::SharedStyledLine> lines) {
  // A few batches may wait; past that the thread is behind (a machine under
  // load) and the runtime drops them itself, so memory stays bounded.
  constexpr int kMostWaiting = 4;
  // Returning here frees the batch on the calling thread, since `lines` was passed by value: with
  // four batches waiting, the fifth goes this way. The thread only lowers the count, so a stale
  // read can at worst drop a batch here too early.
  if (line_releases_waiting->load(std::memory_order_relaxed) >= kMostWaiting) return;
  if (!line_release) {
    line_release = std::make_unique<sync::IoThread>(
        [name = fmt::format("korvel-drop-{}", id)] { process::set_thread_name(name); });
  }
  line_releases_waiting->fetch_add(1, std::memory_order_relaxed);
  // The task owns the lines and its own share of the counter, so it never reaches back into
  // `Inner`. Clearing comes before the decrement so that a batch counts as waiting until its lines
  // are really gone.
  boost::asio::post(line_release->executor(), [lines = std::move(lines), waiting = line_releases_waiting]() mutable {
    lines.clear();
    waiting->fetch_sub(1, std::memory_order_relaxed);
  });
}

// Defaulted here and not in the header, where the parts held by `unique_ptr` are only declared:
// deleting them needs their full types.
Inner::~Inner() = default;

void apply_settings(Inner& inner, const config::Settings& settings) {
  inner.command_separator = session::share_text(settings.command_separator);
  inner.raw_line_prefix = session::share_text(settings.raw_line_prefix);
  // A new object replaces the old one instead of being written over it, so anyone still holding
  // the earlier pointer keeps the values it had.
  inner.script_settings = std::make_shared<config::ScriptSettings>(config::ScriptSettings::from(settings));
  inner.logging_enabled = settings.logging.enabled;
}

boost::asio::awaitable<Status> Inner::deliver(session::SessionEvent event) {
  if (!ui_events) co_return make_error("channel closed", ErrorKind::ChannelClosed);
  // Named, not a temporary inside the co_await: g++ 12 mishandles the
  // lifetime of such temporaries.
  session::TaggedSessionEvent tagged{id, std::move(event)};
  Status st = co_await sync::send(*ui_events, std::move(tagged));
  co_return st;
}

boost::asio::awaitable<Status> Inner::flush_and_deliver(std::shared_ptr<session::ReadTicket> reads) {
  // The commands sent since the last flush go out with the output.
  if (connection) connection->flush_frames();
  auto batch = output.flush_buffer_updates();
  // No output is a success, not an error. The frames were flushed above, so a turn that only sent
  // commands does not hold them back.
  if (!batch) co_return Status{};
  session::SessionEvent event = session::SessionEvent::BufferUpdates{std::move(*batch), std::move(reads)};
  Status st = co_await deliver(std::move(event));
  co_return st;
}

// The body starts only once the awaitable is awaited, so the characters `text` views must live
// until then.
boost::asio::awaitable<Status> Inner::echo_str(std::string_view text) {
  output.echo_str_sync(text);
  co_return co_await flush_and_deliver();
}

boost::asio::awaitable<Status> Inner::echo_warn_str(std::string_view text) {
  output.echo_warn_str_sync(text);
  co_return co_await flush_and_deliver();
}

bool Inner::session_store_written() const { return store->journal_size() != 0; }

void Inner::flush_session_store() {
  // Runs after every action: a turn that wrote nothing costs one test.
  if (store->journal_size() == 0) return;
  // Each watch becomes a queued call. What its function writes is therefore committed by a later
  // flush, and watches that set off one another pass through the queue instead of recursing here.
  auto outcome = store->flush();
  for (auto& d : outcome.deliveries) {
    session::RuntimeAction call = session::RuntimeAction::CallJsFunction{std::move(d.matches), std::move(d.isolate), d.function,
                                                       std::nullopt, d.depth};
    if (!own_sender.try_send(std::move(call))) {
      runtime_log()->warn("Dropping session-store watch delivery: runtime channel closed");
    }
  }
  // The mark is what `drain_point_bookkeeping` checks before it builds a snapshot for viewers
  // already present.
  if (outcome.published) catalogue->mark_changed();
  if (outcome.wake_bindings) {
    if (!ui_events) {
      // This is no coroutine, so it cannot wait for room as `deliver` does.
      runtime_log()->warn("Failed to send store-bindings wake: {}", "channel closed");
    } else if (auto st = ui_events->try_send({id, session::SessionEvent::StoreBindingsWake{}}); !st) {
      // A full queue drops the wake silently: the next one carries the state.
      if (st.error().kind() != ErrorKind::ChannelFull) runtime_log()->warn("Failed to send store-bindings wake: {}", st.error().full());
    }
  }
}

// The calls are returned, not queued, so the caller has to run them; GMCP's come before MSDP's.
std::vector<session::RuntimeAction> Inner::on_disconnected() {
  std::vector<session::RuntimeAction> calls;
  if (gmcp->on_disabled()) {
    for (auto& c : engine->host_emit("gmcp:closed", "{}")) calls.push_back(std::move(c));
  }
  if (msdp->on_disabled()) {
    for (auto& c : engine->host_emit("msdp:closed", "{}")) calls.push_back(std::move(c));
  }
  return calls;
}

const FrameWriter* Inner::frame_writer() {
  if (!connection) return nullptr;
  // The writer captures the bare connection pointer and is rebuilt on every call. Ask for it anew
  // instead of keeping it, as it must not be used after its connection is gone.
  writer_ = [conn = connection.get()](std::shared_ptr<const std::string> bytes) -> Status {
    return conn->queue_frame(telnet::OutboundFrame(std::move(bytes)));
  };
  return &writer_;
}

bool Inner::server_echoes() const { return connection && connection->server_echoes()->load(); }

}  // namespace korvel::runtime
