// What the frontend's own requests for its files get in korvel_inspector's
// web view: a file of the embedded table, or the asset server's 404 for
// one it lacks (the frontend goes on with a missing locale or module;
// a failed request would stop it). Run through scripts/with_xvfb.sh.

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "inspector/window/frontend_page.h"
#include "script/inspector/inspector_server.h"

namespace {

using namespace korvel::inspector_window;

TEST(InspectorFrontendFiles, AFileTheTableLacksIsAnswered404AndTheOthersAreServed) {
  auto inbox = std::make_shared<korvel::script::inspector::Inbox>();
  auto server = korvel::script::inspector::InspectorServer::start({boost::asio::ip::make_address("127.0.0.1"), 0},
                                                                   {"korvel", "file:///test/main.js"}, inbox);
  ASSERT_TRUE(server) << server.error().full();
  const std::uint16_t page_port = free_port();
  InspectorProgram inspector("127.0.0.1:" + std::to_string((*server)->address().port()), page_port);
  ASSERT_TRUE(inspector.started());
  Page page;
  ASSERT_TRUE(page.open(page_port, 60s)) << "the web view's page never showed on its debugging port";
  // The frontend has started once it opens the target's WebSocket.
  bool connected = false;
  for (const auto end = std::chrono::steady_clock::now() + 60s; !connected && std::chrono::steady_clock::now() < end;) {
    korvel::script::inspector::InspectorEvent event;
    if (inbox->take(event)) {
      connected = event.kind == korvel::script::inspector::InspectorEvent::Kind::Connected;
    } else {
      std::this_thread::sleep_for(20ms);
    }
  }
  ASSERT_TRUE(connected) << "the frontend never started";

  struct Row {
    const char* path;
    int status;
    const char* type;
  };
  const Row rows[] = {
      {"js_app.html", 200, "text/html; charset=utf-8"},
      {"core/sdk/sdk.js", 200, "text/javascript; charset=utf-8"},
      {"panels/no_such_panel/no_such_panel.js", 404, "text/plain; charset=utf-8"},
      {"locales/xx-YY.json", 404, "text/plain; charset=utf-8"},
      {"JS_APP.HTML", 404, "text/plain; charset=utf-8"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    const auto answer = page.evaluate(std::string("(async () => { const r = await fetch('") + row.path +
                                      "'); const t = await r.text(); return {status: r.status, "
                                      "type: r.headers.get('Content-Type'), body: t.length < 20 ? t : ''}; })()");
    ASSERT_TRUE(answer.is_object()) << "the request failed: " << answer.dump();
    EXPECT_EQ(answer.value("status", 0), row.status) << answer.dump();
    EXPECT_EQ(answer.value("type", ""), row.type) << answer.dump();
    if (row.status == 404) {
      EXPECT_EQ(answer.value("body", ""), "Not Found") << answer.dump();
    }
  }
}

}  // namespace
