// Interop declarations and the write gate every publishing op passes
// through, against real V8: what a declaration admits to the catalogue and
// refuses, and how a state write, an emit and a procedure registration fare
// through read-only roots and from a copy that is not the producer's home.

#include <fmt/format.h>

#include "core/store/runtime_catalogue.h"
#include "korvel_ops_fixture.h"
#include "support/log_capture.h"

namespace korvel::ops::testing {
namespace {

using A = session::RuntimeAction;

constexpr std::string_view kTracker = R"({"kind":"package","owner":"alice","name":"tracker","version":"1.2.0"})";

class InteropDeclareTest : public KorvelOpsTest {
 protected:
  void SetUp() override {
    KorvelOpsTest::SetUp();
    auto homes = std::make_shared<store::Homes>();
    (*homes)[{"alice", "tracker"}] = store::HomeIsolate::Package;
    session.homes = homes;
  }
  std::unique_ptr<script::js_runtime::ScriptRuntime> seated(IsolateId isolate, std::string_view descriptor,
                                                            KorvelGrants grants = KorvelGrants::all()) {
    auto rt = make(std::move(isolate), grants);
    if (rt) {
      EXPECT_EQ(run(*rt, fmt::format("globalThis.seat = ops.op_korvel_interop_resolve_creator('{}');"
                                     "globalThis.declare = (k, n) => ops.op_korvel_interop_declare(seat, k, n); 'ok'",
                                     descriptor)),
                "ok");
    }
    return rt;
  }
};

TEST_F(InteropDeclareTest, ADeclarationConfirmsItsHandleAndGrantsNothing) {
  // No capability is needed to declare.
  auto rt = seated(package_isolate(), kTracker, KorvelGrants::none());
  ASSERT_TRUE(rt);
  const std::pair<const char*, const char*> cases[] = {
      {"declare('state', 'Vitals'); declare('state', 'vitals')", "no error"},
      {"declare('event', 'vitals'); declare('procedure', 'heal')", "no error"},
      {"declare('State', 'x')", "Error: korvel: unknown interop handle kind \"State\""},
      {"declare('', 'x')", "Error: korvel: unknown interop handle kind \"\""},
      {"ops.op_korvel_interop_declare(2147483648, 'state', 'x')",
       "Error: korvel: interop id 2147483648 names an event, not a root"},
      {"ops.op_korvel_interop_declare(77, 'state', 'x')", "Error: korvel: unknown interop root id 77"},
      // Any root will do, a consumer's too: the name is all it confirms.
      {"ops.op_korvel_interop_declare(ops.op_korvel_interop_resolve_consumer_root('gmcp', ''), 'state', 'Char')",
       "no error"},
  };
  for (const auto& [code, want] : cases) EXPECT_EQ(thrown(*rt, code), want) << code;

  const auto* vitals = session.catalogue->find("korvel://alice/tracker", store::InteropKind::State, "vitals");
  ASSERT_NE(vitals, nullptr);
  EXPECT_TRUE(vitals->created_at_run_time);
  EXPECT_EQ(*vitals->name, "Vitals");  // the first spelling stays
  EXPECT_NE(session.catalogue->find("korvel://alice/tracker", store::InteropKind::Event, "vitals"), nullptr);
  EXPECT_NE(session.catalogue->find("korvel://alice/tracker", store::InteropKind::Procedure, "heal"), nullptr);
  EXPECT_NE(session.catalogue->find("gmcp", store::InteropKind::State, "char"), nullptr);
  EXPECT_TRUE(session.catalogue->changed());
  // Declaring is not publishing: nothing was queued.
  EXPECT_TRUE(take_actions().empty());
}

TEST_F(InteropDeclareTest, TheWriteGateRefusesReadOnlyRootsAndIgnoresCopiesWithOneNoticePerIsolate) {
  auto home = seated(package_isolate(), kTracker);
  ASSERT_TRUE(home);
  const std::pair<const char*, const char*> refused[] = {
      {"ops.op_korvel_store_set(ops.op_korvel_interop_resolve_previous_root(seat), 'a', '1')",
       "Error: korvel: interop state write through a read-only previous-generation view"},
      {"ops.op_korvel_store_set(ops.op_korvel_interop_resolve_consumer_root('alice/tracker', ''), 'a', '1')",
       "Error: korvel: interop state write through a read-only consumer root"},
      {"ops.op_korvel_procedure_on(ops.op_korvel_interop_resolve_consumer_root('alice/tracker', ''), 'p', () => {})",
       "Error: korvel: interop procedure implement through a read-only consumer root"},
  };
  for (const auto& [code, want] : refused) EXPECT_EQ(thrown(*home, code), want) << code;

  // A copy in the main isolate and one in another package's isolate: every
  // ignored write warns, each isolate hears the notice once, of its first.
  auto main_copy = seated(IsolateId::main(), kTracker);
  auto other_copy = make(IsolateId::package("bob", "mapper", "1.0.0"));
  ASSERT_TRUE(main_copy && other_copy);
  test::LogCapture log;
  const std::string publish =
      "ops.op_korvel_store_set(ops.op_korvel_interop_resolve_producer_root(seat, ''), 'hp', '1');"
      "ops.op_korvel_emit(ops.op_korvel_interop_resolve_event(seat, 'changed'), '1');"
      "ops.op_korvel_procedure_on(seat, 'heal', () => {}); 'ok'";
  ASSERT_EQ(run(*main_copy, "ops.op_korvel_procedure_on(seat, 'first', () => {});" + publish), "ok");
  ASSERT_EQ(take_actions(), std::vector<std::string>{"Echo"});
  EXPECT_EQ(*taken[0].get_if<A::Echo>()->text,
            "[interop] korvel://alice/tracker: procedure implement ignored — this copy of the package is not its "
            "installed (home) instance, so it can read shared state but not publish. If you code-imported it, import "
            "types only or consume its published state instead.");
  ASSERT_EQ(run(*main_copy, publish), "ok");
  EXPECT_TRUE(take_actions().empty());
  const std::string text = log.text();
  for (const char* verb : {"state write", "emit", "procedure implement"}) {
    const std::string warning =
        fmt::format("korvel: interop {} by korvel://alice/tracker ignored in Main: not its home instance", verb);
    std::size_t n = 0;
    for (auto at = text.find(warning); at != std::string::npos; at = text.find(warning, at + 1)) ++n;
    EXPECT_EQ(n, std::string_view(verb) == "procedure implement" ? 3u : 2u) << verb;
  }
  // The other package's isolate may not even name the tracker.
  EXPECT_EQ(thrown(*other_copy, fmt::format("ops.op_korvel_interop_resolve_creator('{}')", kTracker)),
            "Error: korvel: interop creator Package { owner: \"alice\", name: \"tracker\", version: \"1.2.0\" } is not "
            "this package's own: a package's scripts create and publish only as their own package");
  // A second copy in another main-like isolate of the session is told again.
  auto second_main = seated(IsolateId::main(), kTracker);
  ASSERT_TRUE(second_main);
  ASSERT_EQ(run(*second_main, publish), "ok");
  EXPECT_TRUE(take_actions().empty());  // one told set per producer and isolate, and Main was told
  // The home publishes.
  ASSERT_EQ(run(*home, publish), "ok");
  EXPECT_TRUE(take_actions().empty());
}

}  // namespace
}  // namespace korvel::ops::testing
