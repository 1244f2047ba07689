/*
 * Runs the program's message loop on top of Qt's event loop. Messages enter one queue through
 * post; a queued drain feeds them to update, carries out the returned effects, then syncs windows
 * and subscriptions once for the batch. Pool jobs, delays, awaited work and window replies come
 * back as further messages. Session events go straight from their receivers into update under a
 * turn budget, with a frame timer pacing the redraws. The sources computed from the state decide
 * which timers, listeners, runtimes and polls live. exec must set the state first: drains and
 * syncs do nothing without it.
 */
#include "ui/app/application.h"

#include "ui/app/automations_streams.h"

#include <malloc.h>

#include <atomic>
#include <cmath>
#include <set>
#include <utility>

#include <QApplication>
#include <QDesktopServices>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include "base/log.h"
#include "base/overloaded.h"
#include "core/lines/block_pool.h"
#include "ui/app/boot.h"
#include "ui/app/pointer_resize.h"
#include "ui/app/update.h"
#include "ui/app/window_host.h"
#include "ui/app/window_placement.h"
#include "ui/sessions/managed_session.h"
#include "ui/sessions/session_pump.h"
#include "ui/window/window_tracker_feed.h"
#include "ui/window_kit/url_launcher.h"

namespace korvel::ui::app {

// One polled stream, its timer setting the pace for its poller. It is held by unique_ptr because a
// QTimer can be neither copied nor moved; erasing the map entry destroys the timer and so ends the
// polling.
struct Application::AutomationsStreamRun {
  explicit AutomationsStreamRun(const source::AutomationsStream& stream) : poller(stream) {}
  QTimer timer;
  AutomationsStreamPoller poller;
};

using window_kit::WindowSettings;
using window_kit::set_url_launcher;
using window_kit::url_launcher;
using window_kit::UrlLauncher;
using window_kit::WindowCommand;
using window_kit::WindowReply;
using window_kit::WindowOpened;
using window_kit::WindowRawId;
using window_kit::WindowMaximized;
using window::ResizeEdge;
namespace window_command = window_kit::window_command;

namespace {

Qt::Edges edges_of(ResizeEdge edge) {
  switch (edge) {
    case ResizeEdge::North:
      return Qt::TopEdge;
    case ResizeEdge::South:
      return Qt::BottomEdge;
    case ResizeEdge::East:
      return Qt::RightEdge;
    case ResizeEdge::West:
      return Qt::LeftEdge;
    case ResizeEdge::NorthEast:
      return Qt::TopEdge | Qt::RightEdge;
    case ResizeEdge::NorthWest:
      return Qt::TopEdge | Qt::LeftEdge;
    case ResizeEdge::SouthEast:
      return Qt::BottomEdge | Qt::RightEdge;
    case ResizeEdge::SouthWest:
      return Qt::BottomEdge | Qt::LeftEdge;
  }
  // Reached only by a value outside the eight named edges; it then counts as the bottom right
  // corner.
  return Qt::BottomEdge | Qt::RightEdge;
}

}  // namespace

Application::Application(config::Home home, std::vector<std::string> startup_warnings)
    : home_(std::move(home)), early_warnings_(std::move(startup_warnings)) {
  // Opening the download page may wait on the desktop's handler, so it runs
  // on a thread of its own; the desktop's handler itself must run on this
  // thread, and a session's link, opened on this thread, runs it directly.
  QPointer<Application> self(this);
  set_url_launcher([self](const std::string& url) -> Status {
    bool opened = false;
    const auto open = [&] { opened = QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); };
    if (self == nullptr) return make_error("the program is closing");
    // A blocking queued call to the caller's own thread would wait for itself forever, so on this
    // thread the lambda runs directly. From another thread the caller waits until it has run,
    // which keeps the reference to `opened` valid.
    if (QThread::currentThread() == self->thread()) {
      open();
    } else if (!QMetaObject::invokeMethod(self, open, Qt::BlockingQueuedConnection)) {
      return make_error("the program is closing");
    }
    if (!opened) return make_error("no handler for web addresses");
    return {};
  });
}

namespace {
// Set by the destructor, so it lives outside the object and can still be read once the Application
// is gone.
std::atomic<bool> jobs_left_running{false};
}  // namespace

bool Application::left_jobs_running() { return jobs_left_running.load(); }

// The wait for the pool is limited to kJobsGrace; waitForDone returns false when that time runs
// out with jobs still active, and the flag then records it for left_jobs_running.
Application::~Application() {
  set_url_launcher({});
  session_events_.clear();
  session_widgets_.clear();
  // A job stuck in a blocking call must not hold the exit.
  if (!QThreadPool::globalInstance()->waitForDone(static_cast<int>(kJobsGrace.count()))) {
    logger("korvel_ui")->warn("Jobs still running {} ms after the windows closed; exiting without them",
                              kJobsGrace.count());
    jobs_left_running = true;
  }
  // The windows were built with a reference to this object, so they are destroyed here in the
  // body, while its members still exist.
  hosts_.clear();
}

// Null for an id that was never opened or whose window has closed.
QWidget* Application::window_widget(WindowId id) const {
  auto it = hosts_.find(id);
  return it == hosts_.end() ? nullptr : it->second.get();
}

int Application::exec() {
  const auto start = std::chrono::steady_clock::now();
  Booted booted = init(home_);
  boot_time_ = std::chrono::steady_clock::now() - start;
  // The state must be in place before the boot task runs: opening a window syncs its view only
  // when there is a state to show.
  state_.emplace(std::move(booted.state));
  // Put in front, so warnings from before the boot are listed ahead of those the boot added.
  state_->startup_warnings.insert(state_->startup_warnings.begin(), early_warnings_.begin(), early_warnings_.end());
  run(std::move(booted.task));
  sync_subscriptions();
  return QApplication::exec();
}

// Never handles the message on the spot, so code inside an update or a widget's event handler can
// post without re-entering update. The queue has no lock: pool jobs first hop to this object's
// thread and post from there.
void Application::post(Message message) {
  queue_.push_back(std::move(message));
  schedule();
}

void Application::schedule() {
  // One pending drain is enough for any number of messages: three posts in a row queue one call.
  // During a drain none is needed, as its loop also takes what is added meanwhile.
  if (drain_scheduled_ || draining_) return;
  drain_scheduled_ = true;
  QMetaObject::invokeMethod(this, [this] { drain(); }, Qt::QueuedConnection);
}

void Application::drain() {
  // Cleared before the early return too; otherwise a drain that ran without a state would block
  // every later one from being scheduled.
  drain_scheduled_ = false;
  if (!state_) return;
  draining_ = true;
  // Both values are taken before the loop, which empties the queue and may close sessions. With
  // three sessions before and two after, the memory is handed back.
  const bool any = !queue_.empty();
  const std::size_t sessions_before = state_->sessions.sessions().size();
  while (!queue_.empty()) {
    Message next = std::move(queue_.front());
    queue_.pop_front();
    // Effects run before the next message is taken. Messages they post go to the back of the queue
    // and are still handled in this drain.
    run(update(*state_, std::move(next)));
  }
  draining_ = false;
  // Once for the whole batch, after the last update, so the windows skip the states in between.
  // Subscriptions follow even when no window changed, since they depend on the state alone.
  sync_views();
  sync_subscriptions();
  if (state_->sessions.sessions().size() < sessions_before) give_back_memory_later();
  // Records reach the file once their message is done, not when the buffer
  // fills: a crash or a kill loses nothing of what led up to it.
  if (any) flush_logs();
}

// A closed session's lines and panes are freed by now or with the widgets'
// deferred deletes; the heap keeps freed memory unless it is handed back.
// That runs on the pool, once those deletes have run.
void Application::give_back_memory_later() {
  QTimer::singleShot(kGiveBackDelay, this, [] {
    QThreadPool::globalInstance()->start([] {
      // The pooled blocks must be released first, since malloc_trim can only hand back memory that
      // is already free.
      lines::release_pooled_blocks();
      ::malloc_trim(0);
    });
  });
}

// Carries out a task's effects in order. None of them waits for its outcome: a message is queued,
// work goes to the pool, a delay to a timer, and an awaited operation to the bridge, which posts
// the result.
void Application::run(AppTask task) {
  for (auto& effect : std::move(task).take_effects()) {
    std::visit(Overloaded{
                   [&](AppTask::Deliver& d) { post(std::move(d.message)); },
                   [&](AppTask::Spawn& s) {
                     QPointer<Application> self(this);
                     QThreadPool::globalInstance()->start([self, work = std::move(s.work)] {
                       auto result = work();
                       // Work without a result ends here and posts nothing.
                       if (!result) return;
                       QMetaObject::invokeMethod(
                           self.data(),
                           [self, m = std::move(*result)]() mutable {
                             if (self) self->post(std::move(m));
                           },
                           Qt::QueuedConnection);
                     });
                   },
                   [&](AppTask::Window& w) { execute(std::move(w.command), std::move(w.reply)); },
                   [&](AppTask::After& a) {
                     // The timer fires once, so the message can be moved out of the shared cell.
                     // With this object as context, the timer does not fire after its destruction.
                     auto message = std::make_shared<Message>(std::move(a.message));
                     QTimer::singleShot(a.delay, this, [this, message] { post(std::move(*message)); });
                   },
                   [&](AppTask::Await& a) {
                     io_bridge_.start<Message>(std::move(a), [this](Message m) { post(std::move(m)); });
                   },
               },
               effect);
  }
}

// Despite the name, the reply function runs at once; its message is what waits in the queue. An
// empty function means that nobody asked for an answer.
void Application::reply_later(const std::function<Message(const WindowReply&)>& reply, WindowReply value) {
  if (reply) post(reply(value));
}

namespace {

QSize logical_size(window::Size size) {
  // Rounds to the nearest whole unit, halves away from zero: 800.5 becomes 801, where a plain cast
  // would cut it to 800.
  return {static_cast<int>(std::lround(size.width)), static_cast<int>(std::lround(size.height))};
}

}  // namespace

void Application::execute(WindowCommand command, std::function<Message(const WindowReply&)> reply) {
  // Null once the window has closed. Commands can arrive that late, so each one that names a
  // window then does nothing and sends no reply.
  auto host_of = [this](WindowId id) -> WindowHost* {
    auto it = hosts_.find(id);
    return it == hosts_.end() ? nullptr : it->second.get();
  };
  std::visit(
      Overloaded{
          [&](const window_command::Open& c) {
            // Ids only count up, so a late command for a closed window cannot reach a newer one.
            const WindowId id = next_window_++;
            auto host = std::make_unique<WindowHost>(*this, id, c.settings);
            // sync_subscriptions passes this flag on only when it changes, so a window opened in
            // between has to be given the current value here.
            host->feed().set_pane_drag_active(tracking_during_drag_);
            WindowHost* shown = host.get();
            hosts_.emplace(id, std::move(host));
            // Filled before it is placed and shown, so the window does not first appear empty.
            if (state_) shown->sync(*state_);
            std::optional<QPoint> position;
            if (c.settings.position) {
              position = QPoint(static_cast<int>(std::lround(c.settings.position->x)),
                                static_cast<int>(std::lround(c.settings.position->y)));
            }
            place_new_window(*shown, logical_size(c.settings.size), logical_size(c.settings.min_size), position,
                             c.settings.decorations);
            shown->show();
            reply_later(reply, WindowOpened{id});
          },
          [&](const window_command::Focus& c) {
            if (auto* h = host_of(c.id)) {
              h->raise();
              h->activateWindow();
            }
          },
          [&](const window_command::QueryGeometry& c) {
            auto* h = host_of(c.id);
            if (h == nullptr) return;
            std::optional<window::Point> position;
            // Where the platform does not report positions, the reply says so with an empty
            // position instead of passing on Qt's coordinates.
            if (window::platform_reports_window_positions()) {
              position = window::Point{static_cast<float>(h->x()), static_cast<float>(h->y())};
            }
            // One query gives three replies through the same function, queued in the order
            // position, size, scale.
            reply_later(reply, window::TrackingEvent{window::PositionReported{position}});
            reply_later(reply, window::TrackingEvent{window::Resized{
                                   {static_cast<float>(h->width()), static_cast<float>(h->height())}}});
            reply_later(reply,
                        window::TrackingEvent{window::Rescaled{static_cast<float>(h->devicePixelRatioF())}});
          },
          [&](const window_command::QueryRawId& c) {
            if (auto* h = host_of(c.id)) reply_later(reply, WindowRawId{static_cast<std::uint64_t>(h->winId())});
          },
          [&](const window_command::Drag& c) {
            // The native window handle is null until Qt has created the platform window; without
            // it there is nothing to move.
            if (auto* h = host_of(c.id); h != nullptr && h->windowHandle() != nullptr) {
              h->windowHandle()->startSystemMove();
            }
          },
          [&](const window_command::Minimize& c) {
            if (auto* h = host_of(c.id)) h->showMinimized();
          },
          [&](const window_command::ToggleMaximize& c) {
            if (auto* h = host_of(c.id)) h->isMaximized() ? h->showNormal() : h->showMaximized();
          },
          [&](const window_command::StartResize& c) {
            auto* h = host_of(c.id);
            if (h == nullptr || h->windowHandle() == nullptr) return;
            // Window managers without a move-resize protocol (or none at
            // all) leave the resize to the window.
            if (!h->windowHandle()->startSystemResize(edges_of(c.edge))) follow_pointer_resize(h, c.edge);
          },
          [&](const window_command::Close& c) {
            if (auto* h = host_of(c.id)) h->close();
          },
          [&](const window_command::QueryMaximized& c) {
            if (auto* h = host_of(c.id)) reply_later(reply, WindowMaximized{h->isMaximized()});
          },
          [&](const window_command::Exit&) { QCoreApplication::exit(0); },
          [&](const window_command::FocusNext& c) {
            if (auto* h = host_of(c.id)) h->move_focus(true);
          },
          [&](const window_command::FocusPrevious& c) {
            if (auto* h = host_of(c.id)) h->move_focus(false);
          },
          [&](const window_command::FocusInput& c) {
            // The window shows the input only once its view has caught up
            // with the update that asked for it.
            QMetaObject::invokeMethod(
                this,
                [this, c] {
                  auto it = hosts_.find(c.id);
                  if (it == hosts_.end()) return;
                  // A view that rebuilt a part keeps the replaced widget,
                  // hidden, until it is deleted later: the shown one is meant.
                  for (auto* input : it->second->findChildren<QWidget*>(QString::fromStdString(c.input))) {
                    if (!input->isVisible()) continue;
                    input->setFocus(Qt::OtherFocusReason);
                    break;
                  }
                },
                Qt::QueuedConnection);
          },
      },
      command);
}

void Application::close_all_windows() {
  // The ids are copied first and each is looked up again, because closing a window can lead to
  // host_closed, which erases from hosts_ and would break a loop running over the map itself.
  std::vector<WindowId> ids;
  for (const auto& [id, host] : hosts_) ids.push_back(id);
  for (WindowId id : ids) {
    if (auto it = hosts_.find(id); it != hosts_.end()) it->second->close();
  }
}

// Forgets a window that has closed. A second call for the same id finds no entry and returns, so
// WindowClosed is posted once per window.
void Application::host_closed(WindowId id) {
  auto it = hosts_.find(id);
  if (it == hosts_.end()) return;
  // The widget may be inside its own event handler; delete it afterwards.
  it->second.release()->deleteLater();
  // The entry's pointer is already released, so erasing it deletes nothing; from here on, commands
  // and syncs no longer find the window.
  hosts_.erase(it);
  io_bridge_.window_closed(id);
  post(message::WindowClosed{id});
}

void Application::sync_views() {
  if (!state_) return;
  last_sync_ = std::chrono::steady_clock::now();
  // This sync already shows what the pending frame was meant to show, so that frame is dropped.
  if (frame_timer_ != nullptr) frame_timer_->stop();
  for (auto& [id, host] : hosts_) host->sync(*state_);
}

// Redraws at most once per frame interval when session events stream in. If the last sync is at
// least one interval old it draws at once, otherwise a single timer covers the rest and further
// requests join it. Were the interval 16 ms and the last sync 10 ms ago, the timer would run for 6
// ms.
void Application::request_frame() {
  if (frame_timer_ != nullptr && frame_timer_->isActive()) return;
  const auto since = std::chrono::steady_clock::now() - last_sync_;
  if (since >= sessions::kFrameInterval) {
    sync_views();
    return;
  }
  if (frame_timer_ == nullptr) {
    frame_timer_ = new QTimer(this);
    frame_timer_->setSingleShot(true);
    frame_timer_->setTimerType(Qt::PreciseTimer);
    connect(frame_timer_, &QTimer::timeout, this, [this] { sync_views(); });
  }
  // Rounded up to whole milliseconds, so the timer is not set to end before the interval is over.
  frame_timer_->start(std::chrono::ceil<std::chrono::milliseconds>(sessions::kFrameInterval - since));
}

// One single-shot timer serves all timed sources: it is set for the earliest due time, posts
// whatever is due when it fires, and is armed again for the next. With nothing due it stops.
void Application::arm_timers() {
  const auto next = timers_.next_due();
  if (!next) {
    if (timer_ != nullptr) timer_->stop();
    return;
  }
  if (timer_ == nullptr) {
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    // Qt keeps this timer type to about whole seconds, which spares wake-ups; a source needing
    // finer timing cannot rely on it.
    timer_->setTimerType(Qt::VeryCoarseTimer);
    connect(timer_, &QTimer::timeout, this, [this] {
      for (Message& m : timers_.due(std::chrono::steady_clock::now())) post(std::move(m));
      arm_timers();
    });
  }
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - std::chrono::steady_clock::now());
  // A due time already past gives a negative wait, such as -40 ms; it is raised to 0 and fires on
  // the next turn of the event loop.
  timer_->start(std::max(wait, std::chrono::milliseconds(0)));
}

// Compares what the state now asks for with what is running, then stops what is no longer named
// and starts what is new. Entries named in both lists are left alone, so a call after every batch
// neither restarts a runtime nor resets a poll.
void Application::sync_subscriptions() {
  if (!state_) return;
  std::vector<Source> next = subscription(*state_);
  if (next == sources_) return;
  // A window's own source runs its view's listeners; a window the list no
  // longer names has them stopped.
  std::map<WindowId, const Source*> own;
  // The pointers look into `next`, which must stay unchanged while they are used. If two sources
  // name the same window, the first one is kept.
  for (const Source& s : next) {
    if (const auto window = window_of(s)) own.emplace(*window, &s);
  }
  for (auto& [id, host] : hosts_) {
    const auto it = own.find(id);
    host->listen(it == own.end() ? nullptr : it->second);
  }
  for (const Source& s : next) {
    // Without a tracking source in the list, the last flag stays in force.
    if (const auto* tracking = std::get_if<source::WindowTracking>(&s)) {
      if (tracking->during_drag != tracking_during_drag_) {
        tracking_during_drag_ = tracking->during_drag;
        for (auto& [id, host] : hosts_) host->feed().set_pane_drag_active(tracking_during_drag_);
      }
    }
  }
  // The timer is armed after the list is taken over, as the earliest due time may have moved
  // either way.
  timers_.follow(next, std::chrono::steady_clock::now());
  arm_timers();
  // A session's widget source tells the windows to draw its widget panels
  // again whenever its runtime changed them; listened to before the runtime
  // starts, which empties them first thing.
  std::set<session::SessionId> listened;
  for (const Source& s : next) {
    if (const auto* widgets = std::get_if<source::SessionWidgets>(&s)) listened.insert(widgets->session);
  }
  std::erase_if(session_widgets_, [&](const auto& entry) { return !listened.contains(entry.first); });
  for (session::SessionId id : listened) {
    if (session_widgets_.contains(id)) continue;
    const auto* session = state_->sessions.get_mut(id);
    if (session == nullptr) continue;
    QPointer<Application> self(this);
    // The callback does no work itself; it queues widgets_changed onto this object's thread.
    session_widgets_.emplace(id, session->widgets.listen([self, id] {
      QMetaObject::invokeMethod(
          self.data(), [self, id] { if (self) self->widgets_changed(id); }, Qt::QueuedConnection);
    }));
  }
  // A session's source starts its runtime; a vanished one stops listening
  // (closing the session has already told its runtime to end).
  std::set<session::SessionId> running;
  for (const Source& s : next) {
    if (const auto* events = std::get_if<source::SessionEvents>(&s)) running.insert(events->session);
  }
  std::erase_if(session_events_, [&](const auto& entry) { return !running.contains(entry.first); });
  for (session::SessionId id : running) {
    // An entry means the runtime was already started; start_runtime must not be called again for
    // it.
    if (session_events_.contains(id)) continue;
    auto receiver = state_->sessions.start_runtime(id);
    if (!receiver) continue;
    QPointer<Application> self(this);
    // Set before the entry is stored, which works because the queued pump_session runs only after
    // this function has returned to the event loop, when the map already holds the receiver.
    receiver->set_on_ready([self, id] {
      QMetaObject::invokeMethod(
          self.data(), [self, id] { if (self) self->pump_session(id); }, Qt::QueuedConnection);
    });
    session_events_.emplace(id, std::move(*receiver));
    // The first events may already wait; the queue only signals arrivals
    // into an empty queue.
    QMetaObject::invokeMethod(
        this, [self, id] { if (self) self->pump_session(id); }, Qt::QueuedConnection);
  }
  // An Automations window's session streams: polled until their source
  // goes (the window closed, the Store scene left).
  std::set<source::AutomationsStream> streams;
  for (const Source& s : next) {
    if (const auto* stream = std::get_if<source::AutomationsStream>(&s)) streams.insert(*stream);
  }
  std::erase_if(automations_streams_, [&](const auto& entry) { return !streams.contains(entry.first); });
  for (const auto& stream : streams) {
    if (automations_streams_.contains(stream)) continue;
    auto run = std::make_unique<AutomationsStreamRun>(stream);
    run->timer.setInterval(kAutomationsStreamPollInterval);
    connect(&run->timer, &QTimer::timeout, this, [this, stream] {
      // Looked up by key on each tick instead of holding a pointer to the run, which the map may
      // have dropped.
      auto it = automations_streams_.find(stream);
      if (it == automations_streams_.end()) return;
      // post only queues, so no update can erase this run while its messages are being handed
      // over.
      for (auto& m : it->second->poller.poll()) post(std::move(m));
    });
    run->timer.start();
    automations_streams_.emplace(stream, std::move(run));
  }
  // Stored last; the comparison at the top measures the next call against this list.
  sources_ = std::move(next);
}

// Posts only if take_change reports a change, so a queued call that comes after the change was
// already taken adds no message. The drain that handles the posted message ends in sync_views,
// which brings the windows up to date.
void Application::widgets_changed(session::SessionId id) {
  auto it = session_widgets_.find(id);
  if (it == session_widgets_.end() || !it->second.take_change()) return;
  post(message::Session{id, sessions::None{}});
}

void Application::pump_session(session::SessionId id) {
  // A bounded share per turn of the event loop, so a flooding session never
  // holds the windows still; the rest follows in the next turn.
  if (!state_) return;
  const auto turn = std::chrono::steady_clock::now();
  std::size_t taken = 0;
  bool more = false;
  while (true) {
    // Looked up afresh for each event, since handling the previous one may have removed the
    // session's receiver.
    auto it = session_events_.find(id);
    if (it == session_events_.end()) break;
    // Tested before an event is taken, so one that no longer fits the budget stays in its queue
    // for the next turn.
    if (!sessions::within_turn_budget(turn, taken)) {
      more = true;
      break;
    }
    auto event = it->second.try_receive();
    if (!event) break;
    ++taken;
    // Goes past the message queue, but effects that post messages still use it and are handled in
    // a later drain.
    run(update(*state_, message::SessionEvent{id, std::move(event->event)}));
  }
  if (taken > 0) {
    // Asks for a paced frame where drain syncs at once, so a fast session does not redraw the
    // windows for each share it hands over.
    request_frame();
    sync_subscriptions();
  }
  // Queued rather than looped, so input, painting and other sessions get their turn before this
  // one goes on.
  if (more) {
    QPointer<Application> self(this);
    QMetaObject::invokeMethod(
        this, [self, id] { if (self) self->pump_session(id); }, Qt::QueuedConnection);
  }
}

}  // namespace korvel::ui::app
