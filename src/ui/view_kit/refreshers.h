#pragma once

// How the inputs of a part that stays follow the state: each control the
// part is built with leaves a setter that shows the state's value in place,
// and the view runs them all with each new state. A rebuild of the part
// clears them before its controls add their own.

#include <functional>
#include <utility>
#include <vector>

namespace korvel::ui::view_kit {

template <class State>
class Refreshers {
 public:
  using Refresh = std::function<void(const State&)>;

  void add(Refresh refresh) { all_.push_back(std::move(refresh)); }
  void push_back(Refresh refresh) { add(std::move(refresh)); }
  void clear() { all_.clear(); }
  [[nodiscard]] bool empty() const { return all_.empty(); }

  void run(const State& state) const {
    for (const Refresh& refresh : all_) refresh(state);
  }
  void operator()(const State& state) const { run(state); }

  // All of them as one setter, for a part that hands one on to its holder.
  [[nodiscard]] Refresh combined() && {
    return [all = std::move(all_)](const State& state) {
      for (const Refresh& refresh : all) refresh(state);
    };
  }

 private:
  std::vector<Refresh> all_;
};

}  // namespace korvel::ui::view_kit
