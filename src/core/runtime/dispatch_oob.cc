// GMCP and MSDP traffic and its script events.

#include "base/log.h"
#include "core/oob/gmcp_producer.h"
#include "core/oob/msdp_producer.h"
#include "core/runtime/dispatch.h"
#include "core/runtime/dispatch_handlers.h"
#include "core/store/runtime_catalogue.h"
#include "core/store/session_store.h"
#include "core/telnet/connection.h"
#include "core/telnet/telnet_framing.h"

namespace korvel::runtime {
namespace {

using A = session::RuntimeAction;
using handlers::Now;

// Each notice becomes its own Echo at the back of `pending_actions`, in the order the producer
// returned them; nothing is shown here.
void queue_gmcp_echoes(Inner& inner, std::vector<std::string> notices) {
  for (auto& text : notices) inner.pending_actions->push_back(A::Echo{session::share_text(std::move(text))});
}

}  // namespace

// An empty frame means there is nothing to send, so callers can pass a producer's result straight
// in. Without a connection, or when the write fails, the frame is logged and dropped, not kept for
// later, and the caller isn't told.
void write_gmcp_frame(Inner& inner, std::string frame) {
  if (frame.empty()) return;
  if (!inner.connection) {
    dispatch_log()->warn("GMCP frame dropped: no live connection");
    return;
  }
  if (auto st = inner.connection->write_frame(telnet::OutboundFrame(std::move(frame))); !st) {
    dispatch_log()->warn("GMCP frame dropped: {}", st.error().full());
  }
}

namespace handlers {

Now handle(Inner& inner, A::GmcpMessage& a) {
  std::optional<std::string_view> data;
  // The first `*` opens the optional, the second reaches the text. A message without data stays
  // nullopt, which differs from one with empty text.
  if (a.data) data = **a.data;
  queue_gmcp_echoes(inner, inner.gmcp->ingest(*inner.store, *inner.catalogue, *a.package, data));
  return session::ActionResult::Done{};
}

Now handle(Inner& inner, A::GmcpEnabled&) {
  inner.gmcp->on_enabled(*inner.store);
  // Written before `gmcp:ready` is raised, so that whatever the event leads to follows this frame.
  write_gmcp_frame(inner, inner.gmcp->supports_add_frame());
  return run_host_event(inner, "gmcp:ready", "{}");
}

Now handle(Inner& inner, A::GmcpDisabled&) {
  // `on_disabled` decides whether there is a close to report; on false no event is raised.
  if (inner.gmcp->on_disabled()) return run_host_event(inner, "gmcp:closed", "{}");
  return session::ActionResult::Done{};
}

Now handle(Inner& inner, A::GmcpSend& a) {
  auto [open, notice] = inner.gmcp->send_gate();
  // The notice is echoed whether or not the gate is open. A closed gate still ends in Done, so a
  // held-back send is no error.
  if (notice) inner.pending_actions->push_back(A::Echo{session::share_text(std::move(*notice))});
  if (open) {
    std::string frame;
    std::optional<std::string_view> data;
    if (a.data) data = **a.data;
    telnet::frame_message(*a.package, data, frame);
    write_gmcp_frame(inner, std::move(frame));
  }
  return session::ActionResult::Done{};
}

Now handle(Inner& inner, A::GmcpEnableModule& a) {
  write_gmcp_frame(inner, inner.gmcp->enable_module(a.isolate, *a.module, a.version));
  return session::ActionResult::Done{};
}

Now handle(Inner& inner, A::GmcpDisableModule& a) {
  write_gmcp_frame(inner, inner.gmcp->disable_module(a.isolate, *a.module));
  return session::ActionResult::Done{};
}

Now handle(Inner& inner, A::GmcpMergeKeys& a) {
  if (a.keys) inner.gmcp->add_merge_keys(*a.keys);
  return session::ActionResult::Done{};
}

Now handle(Inner& inner, A::MsdpPayload& a) {
  // A missing payload is ingested as empty text.
  queue_gmcp_echoes(inner, inner.msdp->ingest(*inner.store, *inner.catalogue, a.payload ? *a.payload : ""));
  return session::ActionResult::Done{};
}

Now handle(Inner& inner, A::MsdpEnabled&) {
  inner.msdp->on_enabled(*inner.store);
  return run_host_event(inner, "msdp:ready", "{}");
}

Now handle(Inner& inner, A::MsdpDisabled&) {
  if (inner.msdp->on_disabled()) return run_host_event(inner, "msdp:closed", "{}");
  return session::ActionResult::Done{};
}

}  // namespace handlers
}  // namespace korvel::runtime
