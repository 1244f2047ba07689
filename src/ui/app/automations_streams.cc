/*
 * Turns what a session has broadcast since the last poll into messages for the window that owns
 * the stream. A stream follows either the catalogue or the automation events, and only the latter
 * also watches for writes to the automation files.
 */
#include "ui/app/automations_streams.h"

#include "core/config/automation_lock.h"
#include "ui/app/automations_messages.h"
#include "ui/windows/automations_window/session_stream.h"

namespace korvel::ui::app {

struct AutomationsStreamPoller::Streams {
  explicit Streams(session::SessionId id) : automations(id), catalogue(id) {}
  automations_window::SessionStream<session::AutomationEvent> automations;
  automations_window::SessionStream<session::CatalogueEvent> catalogue;
  // The automation files' writes seen so far: the window looks again when
  // a script or another window wrote some.
  std::uint64_t files_written = config::automation_files_serial();
};

AutomationsStreamPoller::AutomationsStreamPoller(const source::AutomationsStream& stream)
    : stream_(stream), streams_(std::make_unique<Streams>(stream.session)) {}

// Defined here because `Streams` is complete only in this file, and the `unique_ptr` needs the
// whole type to delete it.
AutomationsStreamPoller::~AutomationsStreamPoller() = default;

std::vector<Message> AutomationsStreamPoller::poll() {
  namespace aw = automations_window;
  std::vector<Message> out;
  if (stream_.catalogue) {
    for (auto& e : streams_->catalogue.poll()) {
      out.push_back(automations_message(stream_.owner, aw::message::CatalogueUpdated{std::move(e.snapshot)}));
    }
  } else {
    for (auto& e : streams_->automations.poll()) {
      out.push_back(automations_message(stream_.owner, aw::message::AutomationEventReceived{std::move(e)}));
    }
    // Several writes between two polls give one message: with 7 seen and 10 now, the window is
    // told once and 10 is remembered.
    if (const auto written = config::automation_files_serial(); written != streams_->files_written) {
      streams_->files_written = written;
      out.push_back(automations_message(stream_.owner, aw::message::SavedFilesChanged{}));
    }
  }
  return out;
}

}  // namespace korvel::ui::app
