// An Automations window's stream as the application polls it: a write of
// saved-automation files anywhere in the process reaches the window once,
// as the message that makes it look at its files again.

#include <gtest/gtest.h>

#include "core/config/automation_lock.h"
#include "ui/app/automations_streams.h"
#include "ui/app/automations_messages.h"

namespace korvel::ui::app {
namespace {

namespace aw = automations_window;

std::size_t files_changed(const std::vector<Message>& polled, WindowId window) {
  std::size_t n = 0;
  for (const auto& m : polled) {
    const auto* a = std::get_if<message::Automations>(&m);
    if (a && a->window == window && a->message && aw::holds<aw::message::SavedFilesChanged>(a->message->message)) ++n;
  }
  return n;
}

TEST(AutomationsStreams, AWriteOfTheFilesReachesTheWindowOnceAndOnlyItsAutomationStream) {
  // A session that is not running: the stream itself has nothing to say.
  AutomationsStreamPoller automations(source::AutomationsStream{7, 424242, false});
  AutomationsStreamPoller catalogue(source::AutomationsStream{7, 424242, true});
  EXPECT_EQ(files_changed(automations.poll(), 7), 0U);
  config::note_automation_files_written();
  config::note_automation_files_written();
  EXPECT_EQ(files_changed(automations.poll(), 7), 1U);
  EXPECT_EQ(files_changed(automations.poll(), 7), 0U);
  EXPECT_EQ(files_changed(catalogue.poll(), 7), 0U);
}

}  // namespace
}  // namespace korvel::ui::app
