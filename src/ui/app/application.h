#pragma once

// The Qt side of the application: owns the state, feeds it one message at a
// time through `update`, carries out the returned tasks, keeps one top-level
// widget per window in step with the state, and runs the subscription's
// timers. Everything here lives on the user-interface thread; blocking jobs
// run on Qt's thread pool and client calls on the I/O bridge's thread, and
// both come back as queued messages.

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "core/widgets/widget_root.h"
#include "ui/app/korvel.h"
#include "ui/app/message.h"
#include "ui/app/subscription.h"
#include "ui/app/timer_schedule.h"
#include "ui/window_kit/io_bridge.h"

class QTimer;

namespace korvel::ui::app {

class WindowHost;

class Application : public QObject {
 public:
  // `startup_warnings`: problems found before the boot (a log that could
  // not be opened) that the first window shows with the boot's own.
  Application(config::Home home, std::vector<std::string> startup_warnings = {});
  ~Application() override;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Boots and runs the event loop until the last main window has closed.
  int exec();

  // How long the end waits for the blocking jobs still on the thread pool.
  static constexpr std::chrono::milliseconds kJobsGrace{3000};
  // Whether an application's end left jobs running past that wait: the
  // process must then end without its static destructors.
  [[nodiscard]] static bool left_jobs_running();

  // Called once, when a main window has painted for the first time.
  void on_first_paint(std::function<void()> callback) { first_paint_ = std::move(callback); }
  // How long the boot took, for the start-up figures.
  [[nodiscard]] std::chrono::nanoseconds boot_time() const { return boot_time_; }

  // Closes every window as the user's close would; the last main window's
  // close ends the event loop.
  void close_all_windows();

  // Queues a message; it is applied after the current one.
  void post(Message message);
  // Carries out a task as if an update had returned it; its messages come
  // back through `post`.
  void run(AppTask task);

  [[nodiscard]] const Korvel* state() const { return state_ ? &*state_ : nullptr; }
  [[nodiscard]] QWidget* window_widget(WindowId id) const;

 private:
  friend class WindowHost;

  void schedule();
  void drain();
  void execute(window_kit::WindowCommand command, std::function<Message(const window_kit::WindowReply&)> reply);
  void reply_later(const std::function<Message(const window_kit::WindowReply&)>& reply, window_kit::WindowReply value);
  void sync_views();
  // Brings the views in line now, or once a frame interval has passed
  // since they last were.
  void request_frame();
  void sync_subscriptions();
  // Hands the heap's free memory back to the system a moment after a
  // session closed.
  void give_back_memory_later();
  static constexpr int kGiveBackDelay = 250;  // ms
  void arm_timers();
  void host_closed(WindowId id);
  void pump_session(session::SessionId id);
  void widgets_changed(session::SessionId id);

  config::Home home_;
  std::optional<Korvel> state_;
  std::vector<std::string> early_warnings_;
  std::deque<Message> queue_;
  bool drain_scheduled_ = false;
  bool draining_ = false;
  WindowId next_window_ = 1;
  std::map<WindowId, std::unique_ptr<WindowHost>> hosts_;
  std::vector<Source> sources_;
  TimerSchedule timers_;
  QTimer* timer_ = nullptr;  // fires at the schedule's next due time
  // The event queues of the running sessions, drained on this thread.
  std::map<session::SessionId, session::EventReceiver> session_events_;
  // The running sessions' script widget registries, listened to here.
  std::map<session::SessionId, widgets::WidgetRoot::Listener> session_widgets_;
  // The session broadcasts Automations windows follow, polled here.
  struct AutomationsStreamRun;
  std::map<source::AutomationsStream, std::unique_ptr<AutomationsStreamRun>> automations_streams_;
  bool tracking_during_drag_ = false;
  QTimer* frame_timer_ = nullptr;
  std::chrono::steady_clock::time_point last_sync_;
  std::function<void()> first_paint_;
  std::chrono::nanoseconds boot_time_{0};
  // Last, so that its calls are cancelled and its thread joined first.
  window_kit::IoBridge io_bridge_;
};

}  // namespace korvel::ui::app
