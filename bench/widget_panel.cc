// Script widget panels as a pane draws them, offscreen at 1280 by 720 with
// the program's theme: mounting a 500-element tree until its first paint,
// and a status panel of 20 store-bound gauges and 20 bound labels whose
// values all change every frame, as GMCP vitals at 50 messages a second
// would between two frames. A frame reads the bound cells, applies what
// changed and paints the panel; no script runs for it. Prints the mean and
// the 50th and 99th percentile frame times.
//
// Then the same panel in a whole session: its TypeScript module binds the
// 20 gauges and labels to GMCP's Char.Vitals, a local server sends a
// Char.Vitals message every 20 ms while it floods the main pane with
// 100,000 coloured lines, and the interface loop runs as the program's does
// (the waiting events within the replay budget, then the window view brought
// in line and painted). Prints the frame's 50th and 99th percentile, the
// GMCP messages sent, and the calls the runtime made into the script engine
// meanwhile (besides polling its event loop), which the bound values need
// none of.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include <QLabel>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include "core/config/edits.h"
#include "core/config/home.h"
#include "core/engine/script_engine.h"
#include "core/runtime/registry.h"
#include "core/widgets/element.h"
#include "core/widgets/widget_root.h"
#include "fixture_files.h"
#include "theme/qt_style.h"
#include "theme/theme.h"
#include "ui/app/fonts.h"
#include "ui/app/korvel.h"
#include "ui/app/update.h"
#include "ui/app/window_look.h"
#include "ui/components/session_pane/session_pane_view.h"
#include "ui/script_widgets/widget_layer.h"
#include "ui/sessions/session_pump.h"
#include "ui/windows/korvel_window/korvel_window_view.h"
#include "ui/windows/korvel_window/pane_grid_view.h"

namespace {

using namespace korvel;
using Clock = std::chrono::steady_clock;
using widgets::DynProp;
using widgets::Length;

// Takes the node by value and moves it into the shared element, so children have to be attached
// before the call: callers move their node in and can't add to it afterwards.
template <class Kind>
widgets::ElementPtr element(Kind kind, std::uint32_t count = 1) {
  return std::make_shared<widgets::ElementNode>(widgets::ElementNode{std::move(kind), count, 1});
}

widgets::ElementPtr text(std::string content) {
  widgets::TextNode node;
  node.joined = std::move(content);
  return element(std::move(node));
}

// A null format leaves the property's format unset, which the gauges use to read the cell's plain
// value. The labels pass "HP {}".
std::shared_ptr<const widgets::BoundProp> bound(std::shared_ptr<store::StoreBindingCell> cell, const char* format) {
  auto b = std::make_shared<widgets::BoundProp>();
  b->cell = std::move(cell);
  if (format != nullptr) b->format = format;
  return b;
}

// 100 rows of a label, a gauge, a value and a sign, in a column:
// 501 elements.
widgets::ElementPtr large_tree() {
  // Every row contributes five elements, itself and its four children, so the total is 1 + 100 * 5
  // = 501. The values are constants: no cell is bound, and drawing this tree reads no store.
  widgets::ColumnNode column;
  column.spacing = DynProp<float>::of(2.0F);
  for (int i = 0; i < 100; ++i) {
    widgets::RowNode row;
    row.spacing = DynProp<float>::of(6.0F);
    widgets::ProgressBarNode bar;
    bar.value = DynProp<float>::of(static_cast<float>(i));
    bar.extent = DynProp<Length>::of(Length::fixed(120.0F));
    bar.thickness = DynProp<Length>::of(Length::fixed(6.0F));
    row.children = {text("stat " + std::to_string(i)), element(std::move(bar)), text(std::to_string(i * 7)),
                    text("+")};
    column.children.push_back(element(std::move(row)));
  }
  return element(std::move(column));
}

// An offscreen stand for one widget layer, used by the two benchmarks that run without a session.
// The host widget owns the layer as its Qt parent, which is why the layer is a plain pointer that
// nobody deletes. The host has to stay declared before the layer, because the layer's initializer
// takes its address.
struct Panel {
  widgets::WidgetRoot root;
  theme::Theme look = theme::korvel();
  QWidget host;
  ui::script_widgets::WidgetLayer* layer = new ui::script_widgets::WidgetLayer(&host);
  QImage frame{1280, 720, QImage::Format_ARGB32_Premultiplied};

  Panel() {
    host.setPalette(theme::application_palette(look));
    host.resize(1280, 720);
    layer->setGeometry(0, 0, 1280, 720);
    host.show();
  }
  // One whole frame: the layer is brought in line with the root's current snapshot, Qt's pending
  // work is delivered, and the host is painted into the image.
  void draw() {
    layer->sync(root.snapshot(), 0, look, nullptr, [](widgets::WidgetMessage) {});
    // processEvents does not deliver deferred deletions when no event loop is running, so they are
    // sent explicitly. Otherwise widgets that were released with deleteLater would pile up from
    // frame to frame.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    frame.fill(QColor(15, 15, 14));
    // DrawChildren without DrawWindowBackground leaves out the host's own background, so the
    // colour filled in above stays visible behind the panel.
    host.render(&frame, QPoint(), QRegion(), QWidget::DrawChildren);
    benchmark::DoNotOptimize(frame.constBits());
  }
};

void BM_MountA500ElementTreeToFirstPaint(benchmark::State& state) {
  // The element tree is built once, outside the loop, so an iteration measures inserting and
  // drawing it but not creating its nodes.
  const auto tree = large_tree();
  Panel panel;
  for (auto _ : state) {
    panel.root.insert("{\"kind\":\"user\"}", "big", tree, std::nullopt);
    panel.draw();
  }
  state.counters["elements"] = 1 + 100 * 5;
}
BENCHMARK(BM_MountA500ElementTreeToFirstPaint)->Unit(benchmark::kMillisecond);

void BM_TwentyBoundGaugesChangingEveryFrame(benchmark::State& state) {
  Panel panel;
  std::vector<std::shared_ptr<store::StoreBindingCell>> cells;
  widgets::ColumnNode column;
  column.spacing = DynProp<float>::of(4.0F);
  column.padding = DynProp<float>::of(8.0F);
  for (int i = 0; i < 20; ++i) {
    // The vector and the tree's bound properties share each cell. Storing a new value in it is
    // therefore enough to change what the next draw reads, with no further insert.
    cells.push_back(std::make_shared<store::StoreBindingCell>(store::Node::unsigned_number(50)));
    widgets::RowNode row;
    row.spacing = DynProp<float>::of(6.0F);
    widgets::TextNode label;
    label.parts = {widgets::TextPart{"", bound(cells.back(), "HP {}")}};
    widgets::ProgressBarNode bar;
    // The label and the gauge of a row read the same cell. The label formats it as text, while the
    // gauge passes it through f32_from_value to get its float.
    bar.value = DynProp<float>::of(bound(cells.back(), nullptr), &widgets::f32_from_value);
    bar.extent = DynProp<Length>::of(Length::fixed(160.0F));
    bar.thickness = DynProp<Length>::of(Length::fixed(10.0F));
    row.children = {element(std::move(label)), element(std::move(bar))};
    column.children.push_back(element(std::move(row)));
  }
  panel.root.insert("{\"kind\":\"user\"}", "vitals", element(std::move(column)), std::nullopt);
  // Mounts the panel before timing, so the measured frames contain only value changes.
  panel.draw();
  std::vector<double> frames;
  std::uint64_t tick = 0;
  for (auto _ : state) {
    ++tick;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      // From one tick to the next each value moves on by 7 modulo 100, so it never repeats in two
      // successive frames. Cell 3 goes from 46 at tick 1 to 53 at tick 2.
      cells[i]->store(store::Node::unsigned_number((tick * 7 + i * 13) % 100));
    }
    // The stopwatch starts after the cells are written, so the percentiles cover the draw alone.
    // The library's own time per iteration includes the writes.
    const auto t0 = Clock::now();
    panel.draw();
    frames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(frames.begin(), frames.end());
  state.counters["p50_ms"] = frames[frames.size() / 2];
  // With 200 sorted frames this is index 198. A single frame gives index 0.
  state.counters["p99_ms"] = frames[std::min(frames.size() - 1, frames.size() * 99 / 100)];
  // Counts since the panel was made, the mount included. A figure that grew with the number of
  // frames would mean that value changes rebuild the tree instead of updating it.
  state.counters["tree_builds"] = static_cast<double>(panel.layer->builds());
}
BENCHMARK(BM_TwentyBoundGaugesChangingEveryFrame)->Unit(benchmark::kMillisecond);

// A game server on 127.0.0.1 that floods its one client with coloured lines
// in 64 KiB writes and puts a Char.Vitals message with 20 changed values
// between them every 20 ms; once the lines are out it goes on with the
// messages alone until `messages` have gone.
class GmcpFloodServer {
 public:
  // Port 0 lets the system choose a free port, which port() then reports. The thread starts in the
  // initializer list, so every member it uses must be declared before `thread_`; the counters and
  // the acceptor are.
  GmcpFloodServer(std::size_t lines, std::size_t messages)
      : acceptor_(io_, {boost::asio::ip::address_v4::loopback(), 0}),
        thread_([this, lines, messages] { serve(lines, messages); }) {}
  // Blocks until serve() returns, which takes a client that has connected and later closed its
  // end. The owner has to shut the session down before this object is destroyed.
  ~GmcpFloodServer() {
    if (thread_.joinable()) thread_.join();
  }
  GmcpFloodServer(const GmcpFloodServer&) = delete;
  GmcpFloodServer& operator=(const GmcpFloodServer&) = delete;

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  // Read once the client has seen the end.
  std::size_t messages_sent() const { return sent_.load(); }
  std::uint64_t last_value() const { return last_.load(); }

 private:
  void vitals(fmt::memory_buffer& out) {
    const std::uint64_t n = sent_.load() + 1;
    // The literal is split because "C" is a hexadecimal digit: joined together, "\xc9C" would be
    // read as one longer escape. The doubled brace is fmt's escape.
    fmt::format_to(std::back_inserter(out), "\xff\xfa\xc9" "Char.Vitals {{");
    // Message 1 carries s0 = 7, s1 = 20, s2 = 33, and message 2 carries 14, 27 and 40, so every
    // value differs from the one sent just before.
    for (int i = 0; i < 20; ++i) fmt::format_to(std::back_inserter(out), "{}\"s{}\":{}", i ? "," : "", i, (n * 7 + i * 13) % 100);
    fmt::format_to(std::back_inserter(out), "}}\xff\xf0");
    // Repeats the formula above for i = 0, so last_value() is the s0 of the newest message. The
    // two have to change together, or the label check at the end of the session benchmark compares
    // the wrong number.
    last_ = (n * 7) % 100;
    // Set when the message is formatted, before it is written to the socket, which is why the
    // totals are read only after the client has seen the end. The server thread is the only
    // writer.
    sent_ = n;
  }

  void serve(std::size_t lines, std::size_t messages) {
    namespace asio = boost::asio;
    using Clock = std::chrono::steady_clock;
    asio::ip::tcp::socket socket(io_);
    acceptor_.accept(socket);
    boost::system::error_code ec;
    // Offers GMCP to the client before any text goes out. Write errors land in `ec` and end the
    // loops below instead of throwing.
    asio::write(socket, asio::buffer(std::string_view("\xff\xfb\xc9")), ec);
    fmt::memory_buffer chunk;
    auto next = Clock::now();
    // True at most once per 20 ms slot, and at once on the first call. The deadline advances from
    // its previous value and not from the current time, so a slow write delays messages but does
    // not lower their overall number; late ones catch up, one per call.
    const auto due = [&] {
      if (Clock::now() < next) return false;
      next += std::chrono::milliseconds(20);
      return true;
    };
    for (std::size_t i = 0; i < lines && !ec; ++i) {
      fmt::format_to(std::back_inserter(chunk), "\x1b[1;3{}mYou hit the goblin for {} damage.\x1b[0m Room {}\r\n",
                     i % 7 + 1, i % 97, i);
      // Chunks end only after a whole line, so a vitals message never falls inside one. The second
      // condition sends the remainder, however small, with the last line.
      if (chunk.size() >= 64 * 1024 || i + 1 == lines) {
        if (due()) vitals(chunk);
        asio::write(socket, asio::buffer(chunk.data(), chunk.size()), ec);
        chunk.clear();
      }
    }
    // Tops the count up to `messages` if the flood ended sooner. If the flood already sent that
    // many, this loop does nothing, so the argument is a minimum and not a limit.
    while (!ec && sent_.load() < messages) {
      std::this_thread::sleep_until(next);
      if (!due()) continue;
      vitals(chunk);
      asio::write(socket, asio::buffer(chunk.data(), chunk.size()), ec);
      chunk.clear();
    }
    // Closes only the sending side: the client still receives everything written so far and then
    // sees the end of the stream.
    socket.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
    char sink[256];
    // Discards what the client sends until it closes. Closing a TCP socket with unread input can
    // reset the connection and lose data still on its way to the client.
    while (socket.read_some(asio::buffer(sink), ec) > 0) {
    }
  }

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::atomic<std::size_t> sent_{0};
  std::atomic<std::uint64_t> last_{0};
  std::thread thread_;
};

// The session's script engine as the runtime meets it, counting the calls
// that run script: handlers, scripts, callbacks and emitted events.
class CountingEngine final : public engine::ScriptEngine {
 public:
  // Takes ownership of the real engine and forwards every call to it. The counter is shared with
  // the benchmark, which can go on reading it without any access to the engine.
  CountingEngine(std::unique_ptr<engine::ScriptEngine> inner, std::shared_ptr<std::atomic<std::uint64_t>> calls)
      : inner_(std::move(inner)), calls_(std::move(calls)) {}
  engine::EventLoopPoll poll_event_loop() override { return inner_->poll_event_loop(); }
  void set_current_line(std::weak_ptr<const lines::StyledLine> line) override {
    inner_->set_current_line(std::move(line));
  }
  bool has_event_subscribers(std::string_view event) const override { return inner_->has_event_subscribers(event); }
  std::vector<session::RuntimeAction> host_emit(std::string_view event, std::string_view json) override {
    // The count goes up before the call is forwarded, here and in the methods below, so a call
    // that returns an error is counted too.
    ++*calls_;
    return inner_->host_emit(event, json);
  }
  Result<std::uint64_t> add_script(const session::IsolateId& isolate, const engine::InlineScript& script) override {
    // Not counted: this hands a script to the engine, while run_script is the call that executes
    // one.
    return inner_->add_script(isolate, script);
  }
  Result<session::ActionResult> run_script(automation::Manager& manager, const session::IsolateId& isolate,
                                           std::uint64_t script, const session::CaptureList* captures,
                                           std::uint32_t depth) override {
    ++*calls_;
    return inner_->run_script(manager, isolate, script, captures, depth);
  }
  Result<session::ActionResult> call_javascript_function(automation::Manager& manager,
                                                         const session::IsolateId& isolate, std::uint64_t function,
                                                         const session::CaptureList* captures,
                                                         std::uint32_t depth) override {
    ++*calls_;
    return inner_->call_javascript_function(manager, isolate, function, captures, depth);
  }
  Result<session::ActionResult> execute_javascript_function(const session::IsolateId& isolate,
                                                            const session::ScriptFunctionHandle& callback,
                                                            std::uint64_t instance,
                                                            const std::vector<std::string>& args) override {
    ++*calls_;
    return inner_->execute_javascript_function(isolate, callback, instance, args);
  }
  Result<session::ActionResult> invoke_link_callback(const session::IsolateId& isolate, std::uint64_t instance,
                                                     std::uint64_t callback, bool shift, bool ctrl,
                                                     bool alt) override {
    ++*calls_;
    return inner_->invoke_link_callback(isolate, instance, callback, shift, ctrl, alt);
  }
  void set_is_captured(const session::IsolateId& isolate, bool captured) override {
    inner_->set_is_captured(isolate, captured);
  }
  bool get_is_captured(const session::IsolateId& isolate) const override { return inner_->get_is_captured(isolate); }
  std::optional<std::chrono::steady_clock::time_point> next_timer_deadline() const override {
    return inner_->next_timer_deadline();
  }
  void idle() override { inner_->idle(); }

 private:
  std::unique_ptr<engine::ScriptEngine> inner_;
  // Atomic because the runtime has threads of its own, while the benchmark's interface loop reads
  // the value.
  std::shared_ptr<std::atomic<std::uint64_t>> calls_;
};

// Runs one task's work at once, as the blocking pool would, and applies
// the messages it yields.
void carry_out(ui::app::Korvel& state, ui::app::AppTask task) {
  for (auto& effect : std::move(task).take_effects()) {
    if (auto* d = std::get_if<ui::app::AppTask::Deliver>(&effect)) {
      carry_out(state, ui::app::update(state, std::move(d->message)));
    }
    if (auto* sp = std::get_if<ui::app::AppTask::Spawn>(&effect)) {
      // A spawned job that yields no message ends its branch here.
      if (auto m = sp->work()) carry_out(state, ui::app::update(state, std::move(*m)));
    }
  }
}

// The paths s0 to s19 must match the keys that GmcpFloodServer writes, and the "HP " prefix must
// match the text that the benchmark later looks for in the labels.
constexpr std::string_view kVitalsPanel = R"TSX(import { echo } from "korvel:core";
import gmcp from "korvel:state/gmcp";
import { createWidget, Column, Row, Text, ProgressBar } from "korvel:widgets";
const rows = [];
for (let i = 0; i < 20; i++) {
  rows.push(<Row spacing={6}>
    <Text>HP {gmcp.bind(`Char.Vitals.s${i}`)}</Text>
    <ProgressBar value={gmcp.bind(`Char.Vitals.s${i}`)} width={160} height={10} />
  </Row>);
}
createWidget("vitals", <Column spacing={4} padding={8}>{rows}</Column>);
echo("panel mounted");
)TSX";

void BM_TwentyGmcpBoundGaugesDuringAFlood(benchmark::State& state) {
  using namespace korvel::ui;
  constexpr std::size_t kLines = 100'000;
  // 100 messages at 20 ms each take about two seconds. A longer flood sends more, so the counter
  // reports the real number.
  constexpr std::size_t kMessages = 100;  // two seconds at 50 a second, at least
  char tmpl[] = "/tmp/korvel-bench-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) {
    state.SkipWithError("no temporary home");
    return;
  }
  const auto home = config::Home::resolve(std::filesystem::path(tmpl));
  std::vector<double> frames;
  std::uint64_t script_calls = 0, builds = 0;
  std::size_t messages = 0, lines = 0;
  bool label_follows = false;
  for (auto _ : state) {
    // Declared first in the iteration, so it is destroyed last, after the application state. Its
    // port is known at once, because the acceptor is already bound when the constructor returns.
    GmcpFloodServer server(kLines, kMessages);
    (void)config::create_server(home, "bench", {"127.0.0.1", server.port(), {}, false});
    (void)config::create_profile(home, "bench", "hero", {"", ""});
    // The module has to be in the profile's server folder before the runtime starts and loads it.
    bench::write_file(std::filesystem::path(tmpl) / "bench" / "modules" / "main.tsx", kVitalsPanel);
    app::Korvel korvel(home, app::CloudAccount(app::CloudAccount::Init{home}));
    korvel.main_windows.emplace(1, KorvelWindow(1, korvel.account.handles(), home));
    KorvelWindow& window = korvel.main_windows.at(1);
    // The opener yields messages for the window. The map wraps each one with window number 1, the
    // key used above, so that the application's update can route it.
    carry_out(korvel, window.session_opener->open_session(window, {"bench", "hero", true}, korvel.sessions)
                          .map([](korvel_window::Message m) -> app::Message {
                            return app::message::Main{1, std::move(m)};
                          }));
    // This state has had just one session opened in it, so the first entry is the one wanted. The
    // reference taken next is used until the session is removed below.
    const session::SessionId id = korvel.sessions.sessions().begin()->first;
    auto& live = *korvel.sessions.get_mut(id);
    auto calls = std::make_shared<std::atomic<std::uint64_t>>(0);
    // The parameters are copied and the copy replaces the session's own, so the shared original
    // stays untouched. This must happen before start_runtime, so that the runtime is started with
    // the wrapped engine factory.
    auto params = std::make_shared<runtime::SessionParams>(*live.params);
    // The capture copies the existing factory by value, so the new one calls the old one and not
    // itself. An error from it is passed on unchanged.
    params->engine_factory = [inner = params->engine_factory,
                              calls](runtime::Inner& in) -> Result<std::unique_ptr<engine::ScriptEngine>> {
      auto made = inner(in);
      if (!made) return std::unexpected(made.error());
      return std::make_unique<CountingEngine>(std::move(*made), calls);
    };
    live.params = params;
    // Replaces the layout by a single cluster that holds the session's main pane and closes the
    // menu, so the flooded pane gets the window's space. The grid has to be rebuilt afterwards to
    // pick up the new layout.
    window.layout = {};
    window.layout.clusters.push_back({layout::LayoutNode(layout::PaneRef{id, 0}), 1.0F});
    window.menu_open = false;
    window.active_session = id;
    window.rebuild_grid();

    const theme::Theme look = app::theme(korvel, 1);
    // Only grid size changes are passed back to the window's state. Other messages from the view
    // are dropped, since nobody operates the window here.
    korvel_window::KorvelWindowView view([&](korvel_window::Message m) {
      if (std::holds_alternative<korvel_window::GridResized>(m)) (void)window.update(std::move(m), korvel.sessions);
    });
    view.setPalette(theme::application_palette(look));
    view.setAutoFillBackground(true);
    view.setStyleSheet(theme::application_style_sheet(look));
    view.resize(1280, 720);
    view.show();
    // A first sync and a round of events before the runtime starts create the pane widget that is
    // looked up below and let the layout settle.
    view.sync(window, korvel.sessions, {}, look);
    QApplication::processEvents();

    auto receiver = korvel.sessions.start_runtime(id);
    std::mutex mutex;
    std::condition_variable wake;
    bool woken = false;
    // The flag is set under the same mutex that the wait uses, so a notification arriving between
    // the empty check and the wait is not lost.
    receiver->set_on_ready([&] {
      std::lock_guard lock(mutex);
      woken = true;
      wake.notify_one();
    });
    auto* pane = dynamic_cast<session_pane::SessionPaneView*>(view.pane_grid()->pane_widget({id, 0}));
    // Events move from the receiver into this queue at once but are applied only as the turn's
    // budget allows. What is left over stays at the front, so the order is kept from turn to turn.
    std::deque<session::TaggedSessionEvent> backlog;
    bool was_connected = false;
    std::uint64_t calls_at_mount = 0;
    bool mounted = false;
    while (true) {
      while (auto e = receiver->try_receive()) backlog.push_back(std::move(*e));
      if (backlog.empty()) {
        // The loop ends once no event is waiting and a connection that had existed is gone.
        // `was_connected` is needed because `connected` is also false before the session first
        // connects.
        if (was_connected && !live.connected) break;
        std::unique_lock lock(mutex);
        // Wakes on the receiver's signal, or after 50 ms at the latest, so the end condition is
        // checked again even without a new event.
        wake.wait_for(lock, std::chrono::milliseconds(50), [&] { return woken; });
        woken = false;
        continue;
      }
      const auto turn = Clock::now();
      std::size_t taken = 0;
      // Stops applying events when the budget for the turn is used up, so a flood can't hold back
      // the next frame. The budget depends on the time since `turn` and on the number already
      // taken.
      while (!backlog.empty() && sessions::within_turn_budget(turn, taken)) {
        carry_out(korvel, app::update(korvel, app::message::SessionEvent{id, std::move(backlog.front().event)}));
        backlog.pop_front();
        ++taken;
      }
      // Only the sync and the posted events count as the frame. The time spent applying session
      // events lies before this point and is not in the percentiles.
      const auto frame = Clock::now();
      view.sync(window, korvel.sessions, {}, look);
      QApplication::sendPostedEvents();
      const auto end = Clock::now();
      // The first widget in the snapshot marks the mount. Engine calls made up to then, such as
      // those for loading the module, are remembered here and subtracted later.
      if (!mounted && !live.widgets.snapshot()->empty()) {
        mounted = true;
        calls_at_mount = calls->load();
      }
      // Frames from the panel's mount on.
      if (mounted) frames.push_back(std::chrono::duration<double, std::milli>(end - frame).count());
      was_connected |= live.connected;
    }
    script_calls += calls->load() - calls_at_mount;
    messages += server.messages_sent();
    // Taken from the pane's buffer, so it tells how much of the flood really arrived on the client
    // side.
    lines += live.main_buffer->newest_line();
    auto* layer = pane->main_body()->widget_layer();
    builds += layer->builds();
    // The panel's first label is bound to s0. With all labels up to date no other row can show
    // this number, since i * 13 is a multiple of 100 only for i = 0 among the 20 rows.
    const QString last = QStringLiteral("HP %1").arg(server.last_value());
    for (auto* label : layer->findChildren<QLabel*>()) label_follows = label_follows || label->text() == last;
    // Everything read through `live` and the pane comes before this, because the session goes away
    // here. Its threads are then joined, so none of them still runs when the locals of this
    // iteration are destroyed or the temporary home is deleted.
    korvel.sessions.shutdown_and_remove(id);
    for (auto& t : runtime::registry::take_runtime_threads()) t.join();
  }
  std::filesystem::remove_all(tmpl);
  // Without a frame the percentile lookups below would index an empty vector.
  if (frames.empty()) {
    state.SkipWithError("the panel was never mounted");
    return;
  }
  std::sort(frames.begin(), frames.end());
  state.counters["frames"] = static_cast<double>(frames.size());
  state.counters["p50_ms"] = frames[frames.size() / 2];
  state.counters["p99_ms"] = frames[std::min(frames.size() - 1, frames.size() * 99 / 100)];
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["gmcp_messages"] = static_cast<double>(messages);
  state.counters["script_calls"] = static_cast<double>(script_calls);
  state.counters["tree_builds"] = static_cast<double>(builds);
  // A 1 shows that the last value sent really reached a label, so the frame times belong to a
  // panel that kept up with the messages and not to one that stood still.
  state.counters["label_follows"] = label_follows ? 1 : 0;
}
// One iteration is a whole session from connect to disconnect, so the figures of interest are the
// counters and not the library's time.
BENCHMARK(BM_TwentyGmcpBoundGaugesDuringAFlood)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

// Written out instead of BENCHMARK_MAIN because the widgets need a QApplication, which has to
// exist before any of them and outlive them all. The one here lives until every benchmark has
// returned.
int main(int argc, char** argv) {
  // Qt picks its platform plugin when the QApplication is constructed, so the variable must be set
  // before that. A value already in the environment wins, which allows a run on a real display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  (void)korvel::ui::app::register_embedded_fonts();
  // Comes after the embedded fonts are registered and before any benchmark creates a widget, so
  // all text is measured and painted in the program's own font.
  korvel::ui::app::apply_default_font();
  // Qt has already taken its own options out of the arguments by now, and the benchmark library
  // parses what remains.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
