#pragma once

// Work that an update hands back instead of doing it: messages to deliver,
// blocking jobs and client calls whose results come back as messages, and
// requests to the windowing layer. A task is plain data, so updates stay
// testable without a display; the Qt runner carries tasks out on the
// user-interface thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "ui/window/resize_edge.h"
#include "ui/window/window_tracker.h"

namespace korvel::ui::window_kit {

using window::WindowId;

// How the windowing layer opens a window.
struct WindowSettings {
  window::Size size{1024.0F, 768.0F};
  window::Size min_size;
  bool decorations = true;  // false: the window draws its own title bar
  std::optional<window::Point> position;  // logical screen pixels; none: where the system puts it
  friend bool operator==(const WindowSettings&, const WindowSettings&) = default;
};

// Requests to the windowing layer.
namespace window_command {
struct Open {
  WindowSettings settings;
};
struct Focus {
  WindowId id = 0;
};
// Answered by three tracking events: the position, the size, the scale.
struct QueryGeometry {
  WindowId id = 0;
};
// Answered by the window's raw platform identifier.
struct QueryRawId {
  WindowId id = 0;
};
struct Drag {
  WindowId id = 0;
};
struct Minimize {
  WindowId id = 0;
};
struct ToggleMaximize {
  WindowId id = 0;
};
struct StartResize {
  WindowId id = 0;
  window::ResizeEdge edge = window::ResizeEdge::SouthEast;
};
struct Close {
  WindowId id = 0;
};
// Answered with whether the window is maximised.
struct QueryMaximized {
  WindowId id = 0;
};
// Moves the keyboard focus to the next or previous focusable widget.
struct FocusNext {
  WindowId id = 0;
};
struct FocusPrevious {
  WindowId id = 0;
};
// Ends the event loop.
struct Exit {};
// Puts the keyboard focus on the text input of that identifier in the
// window, once the window shows it.
struct FocusInput {
  WindowId id = 0;
  std::string input;
};
}  // namespace window_command

using WindowCommand =
    std::variant<window_command::Open, window_command::Focus, window_command::QueryGeometry,
                 window_command::QueryRawId, window_command::Drag, window_command::Minimize,
                 window_command::ToggleMaximize, window_command::StartResize, window_command::Close,
                 window_command::QueryMaximized, window_command::Exit, window_command::FocusInput,
                 window_command::FocusNext, window_command::FocusPrevious>;

// What the windowing layer answers to a command.
struct WindowOpened {
  WindowId id = 0;
};
struct WindowRawId {
  std::uint64_t raw = 0;
};
struct WindowMaximized {
  bool maximized = false;
};
using WindowReply = std::variant<WindowOpened, window::TrackingEvent, WindowRawId, WindowMaximized>;

// What the I/O thread hands a client call as it starts it; defined with the
// builder of such calls (ui/window_kit/awaited.h), so that Asio stays out of
// this header.
struct IoCall;

template <class M>
class Task {
 public:
  // Delivers a message as soon as the current update has returned.
  struct Deliver {
    M message;
  };
  // Runs on the blocking pool; its message, when it has one, comes back on
  // the user-interface thread.
  struct Spawn {
    std::function<std::optional<M>()> work;
  };
  // A windowing request; each reply becomes one message through `reply`
  // (absent for commands that are not answered).
  struct Window {
    WindowCommand command;
    std::function<M(const WindowReply&)> reply;
  };
  // Delivers a message once `delay` has passed, from a timer of the
  // user-interface thread; nothing waits meanwhile.
  struct After {
    std::chrono::milliseconds delay{0};
    M message;
  };
  // A client call (a coroutine of the cloud or registry clients) that runs
  // on the application's I/O thread; built by `awaited` (awaited.h). `start`
  // begins it there and calls `done` once, on that thread, with its message
  // or with none when it has nothing to say. When window `owner` closes the
  // call is cancelled and its message dropped; owner 0 ties it to no window
  // (until `for_window` names one).
  struct Await {
    WindowId owner = 0;
    std::function<void(const IoCall&, std::function<void(std::optional<M>)> done)> start;
  };
  using Effect = std::variant<Deliver, Spawn, Window, After, Await>;

  Task() = default;

  static Task none() { return {}; }
  static Task deliver(M message) { return Task(Deliver{std::move(message)}); }
  static Task spawn(std::function<std::optional<M>()> work) { return Task(Spawn{std::move(work)}); }
  static Task after(std::chrono::milliseconds delay, M message) { return Task(After{delay, std::move(message)}); }
  static Task window(WindowCommand command, std::function<M(const WindowReply&)> reply = {}) {
    return Task(Window{std::move(command), std::move(reply)});
  }
  static Task await(WindowId owner,
                    std::function<void(const IoCall&, std::function<void(std::optional<M>)>)> start) {
    return Task(Await{owner, std::move(start)});
  }
  // The tasks run together; their messages arrive in any order.
  static Task batch(std::vector<Task> tasks) {
    Task all;
    for (Task& t : tasks) all.append(std::move(t));
    return all;
  }

  void append(Task other) {
    for (Effect& e : other.effects_) effects_.push_back(std::move(e));
  }

  // Wraps every message the task produces.
  template <class F>
  auto map(F f) && -> Task<std::invoke_result_t<F, M>> {
    using N = std::invoke_result_t<F, M>;
    Task<N> out;
    auto shared = std::make_shared<F>(std::move(f));
    for (Effect& e : effects_) {
      if (auto* deliver = std::get_if<Deliver>(&e)) {
        out.append(Task<N>::deliver((*shared)(std::move(deliver->message))));
      } else if (auto* spawn = std::get_if<Spawn>(&e)) {
        out.append(Task<N>::spawn([work = std::move(spawn->work), shared]() -> std::optional<N> {
          auto m = work();
          if (!m) return std::nullopt;
          return (*shared)(std::move(*m));
        }));
      } else if (auto* after = std::get_if<After>(&e)) {
        out.append(Task<N>::after(after->delay, (*shared)(std::move(after->message))));
      } else if (auto* await = std::get_if<Await>(&e)) {
        // Like a spawned job's, the message is wrapped on the thread that made it.
        out.append(Task<N>::await(
            await->owner, [start = std::move(await->start), shared](const IoCall& io,
                                                                     std::function<void(std::optional<N>)> done) {
              start(io, [done = std::move(done), shared](std::optional<M> m) {
                if (!m) return done(std::nullopt);
                done((*shared)(std::move(*m)));
              });
            }));
      } else {
        auto& w = std::get<Window>(e);
        std::function<N(const WindowReply&)> reply;
        if (w.reply) reply = [r = std::move(w.reply), shared](const WindowReply& x) { return (*shared)(r(x)); };
        out.append(Task<N>::window(std::move(w.command), std::move(reply)));
      }
    }
    return out;
  }

  // Window ids start at 1, so a command or an awaited call naming window 0
  // means "the window these messages belong to": a part that does not know
  // its window (a dialog) leaves 0, and the window routing the part's tasks
  // fills it here. A task no window routes keeps 0: its calls outlive every
  // window.
  Task for_window(WindowId id) && {
    for (Effect& e : effects_) {
      if (auto* a = std::get_if<Await>(&e); a != nullptr && a->owner == 0) a->owner = id;
      auto* w = std::get_if<Window>(&e);
      if (w == nullptr) continue;
      std::visit(
          [id](auto& command) {
            if constexpr (requires { command.id; }) {
              if (command.id == 0) command.id = id;
            }
          },
          w->command);
    }
    return std::move(*this);
  }

  [[nodiscard]] bool empty() const { return effects_.empty(); }
  [[nodiscard]] const std::vector<Effect>& effects() const { return effects_; }
  [[nodiscard]] std::vector<Effect> take_effects() && { return std::move(effects_); }

 private:
  explicit Task(Effect e) { effects_.push_back(std::move(e)); }
  std::vector<Effect> effects_;
};

}  // namespace korvel::ui::window_kit
