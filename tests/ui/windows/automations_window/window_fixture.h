#pragma once

// An Automations window over a temporary home with one server "srv", and
// a way to run a message and everything its task delivers at once, as the
// application would.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_task.h"
#include "support/temp_home.h"
#include "ui/windows/automations_window/update.h"

namespace korvel::ui::automations_window {

class AutomationsWindowTest : public test::TempHome {
 protected:
  AutomationsWindowTest() {
    for (auto kind : {"aliases", "hotkeys", "triggers"}) std::filesystem::create_directories(home() / "srv" / kind);
    w.server = "srv";
    w.home = std::make_shared<const config::Home>(korvel_home());
    w.window = 3;
  }
  std::filesystem::path file(std::string_view kind) const {
    return home() / "srv" / std::string(kind) / (std::string(kind) + ".json");
  }
  // The reload requests met on the way.
  std::vector<event::ReloadServer> settle(Message m) {
    return settle_with(std::move(m), [](window_kit::Task<Message> task) { return test::run_task(std::move(task)).messages; });
  }
  // As settle, with `run` turning a task into the messages it makes.
  template <class Run>
  std::vector<event::ReloadServer> settle_with(Message m, Run run) {
    std::vector<event::ReloadServer> reloads;
    std::vector<Message> queue;
    queue.push_back(std::move(m));
    while (!queue.empty()) {
      Message next = std::move(queue.front());
      queue.erase(queue.begin());
      auto out = update(w, std::move(next));
      if (out.event) reloads.push_back(*out.event);
      for (auto& more : run(std::move(out.task))) {
        // Toast timers would only clear the toast the test looks at.
        if (!holds<message::ClearToast>(more)) queue.push_back(std::move(more));
      }
    }
    return reloads;
  }
  void put(const std::string& name, model::Script script) {
    auto level = model::upsert_script_folder(w.scripts, *script.package());
    std::get<model::ScriptTree*>(level)->insert_or_assign(name, std::move(script));
    // As a message would: the views draw the changed tree.
    ++w.revision;
    // The files hold what the tree holds, as after a load: a save lands on
    // what the files hold.
    const auto files = model::files_of(w.scripts, w.unplaced);
    EXPECT_TRUE(config::save_aliases(korvel_home(), "srv", files.aliases));
    EXPECT_TRUE(config::save_hotkeys(korvel_home(), "srv", files.hotkeys));
    EXPECT_TRUE(config::save_triggers(korvel_home(), "srv", files.triggers));
  }
  static model::Script alias(std::string pattern, std::optional<std::string> folder = std::nullopt) {
    config::AliasDefinition a;
    a.pattern = std::move(pattern);
    a.package = std::move(folder);
    return model::Script{a};
  }
  const ScriptDraft& draft() const { return std::get<pane::ScriptEditor>(w.pane).draft; }

  State w;
};

}  // namespace korvel::ui::automations_window
