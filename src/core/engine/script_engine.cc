#include "core/engine/script_engine.h"

#include "script/js_runtime/script_error.h"

namespace korvel::engine {

void ScriptTermination::enter(Terminator terminator) {
  {
    std::lock_guard lock(mutex_);
    if (!terminated_) {
      terminators_.push_back(std::move(terminator));
      return;
    }
  }
  terminator();
}

void ScriptTermination::forget_isolates() {
  std::lock_guard lock(mutex_);
  terminators_.clear();
}

void ScriptTermination::terminate() {
  std::vector<Terminator> ending;
  {
    std::lock_guard lock(mutex_);
    terminated_ = true;
    ending = terminators_;
  }
  // Outside the lock: a terminator runs the isolate's termination listener
  // (which wakes a debugger pause), and the runtime thread may be entering
  // the next isolate meanwhile.
  for (const auto& terminator : ending) terminator();
}

std::string format_script_error(const Error& error) { return script::js_runtime::format_script_error(error); }

}  // namespace korvel::engine
