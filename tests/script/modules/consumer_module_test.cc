// The consumer modules: what "korvel:state/…", "korvel:events/…" and
// "korvel:procedures/…" export for the platform producers and for a package
// whose entry module declared its handles, and every refusal.

#include <gtest/gtest.h>

#include "script/modules/consumer_module.h"

namespace korvel::script::modules {
namespace {

using package::InteropHandle;
using package::InteropKind;

// Makes an exported handle whose binding equals its name; kind is what decides which of the three
// url schemes finds it.
InteropHandle handle(std::string name, InteropKind kind) {
  InteropHandle h;
  h.name = std::move(name);
  // Reads h.name because the parameter was moved from on the line above and no longer holds the
  // name.
  h.binding = h.name;
  h.kind = kind;
  h.exported = true;
  return h;
}

// The package table for both tests. o/p has handles of all three kinds, so a request for one kind
// also has others to pass over.
ProducerHandles producers() {
  ProducerHandles out;
  // Order matters: the expected text numbers handles by their place among those of the requested
  // kind. HitPoints and mood become __h0 and __h1 of the state module although prompt stands
  // between them, and Heal, fourth here, is __h0 of the procedures module.
  out[{"o", "p"}] = {handle("HitPoints", InteropKind::State), handle("prompt", InteropKind::Event),
                     handle("mood", InteropKind::State), handle("Heal", InteropKind::Procedure)};
  // Present but empty, which differs from being absent: o/quiet yields a module with just the
  // consumer line, while o/absent, which has no entry, is refused as not fetched.
  out[{"o", "quiet"}] = {};
  return out;
}

// Folds success and failure into one string so that a single table can hold both. Generated text
// begins with "const __c", so the "error: " prefix cannot be mistaken for it. The pointer may be
// null.
std::string outcome(std::string_view url, const ProducerHandles* handles) {
  auto text = consumer_module_text(url, handles);
  return text ? *text : "error: " + text.error().message();
}

TEST(ConsumerModules, PlatformProducersExportTheirFixedHandles) {
  const auto all = producers();
  // A state module of the platform is one handle with an empty name, also exported as default. An
  // event module has a default only when ?h= picks a handle, and the picked handle keeps its
  // number from the full list: send is third of four, so it stays __h2.
  const std::pair<const char*, std::string> cases[] = {
      {"korvel-state:///host/gmcp",
       "const __c = globalThis.__korvel_interop_consumer(\"gmcp\");\nconst __h0 = __c.state(\"\");\n"
       "export { __h0 as \"gmcp\" };\nexport default __h0;\n"},
      {"korvel-state:///host/msdp",
       "const __c = globalThis.__korvel_interop_consumer(\"msdp\");\nconst __h0 = __c.state(\"\");\n"
       "export { __h0 as \"msdp\" };\nexport default __h0;\n"},
      {"korvel-events:///host/sys",
       "const __c = globalThis.__korvel_interop_consumer(\"sys\");\n"
       "const __h0 = __c.event(\"connect\");\nexport { __h0 as \"connect\" };\n"
       "const __h1 = __c.event(\"disconnect\");\nexport { __h1 as \"disconnect\" };\n"
       "const __h2 = __c.event(\"send\");\nexport { __h2 as \"send\" };\n"
       "const __h3 = __c.event(\"receive\");\nexport { __h3 as \"receive\" };\n"},
      {"korvel-events:///host/sys?h=send",
       "const __c = globalThis.__korvel_interop_consumer(\"sys\");\n"
       "const __h2 = __c.event(\"send\");\nexport { __h2 as \"send\" };\nexport default __h2;\n"},
      {"korvel-events:///host/map",
       "const __c = globalThis.__korvel_interop_consumer(\"map\");\n"
       "const __h0 = __c.event(\"room\");\nexport { __h0 as \"room\" };\n"},
      {"korvel-events:///host/gmcp?h=ready",
       "const __c = globalThis.__korvel_interop_consumer(\"gmcp\");\n"
       "const __h0 = __c.event(\"ready\");\nexport { __h0 as \"ready\" };\nexport default __h0;\n"},
      {"korvel-state:///host/gmcp?h=char",
       "error: korvel:state/gmcp exports a single handle over the whole gmcp tree; import it bare: import gmcp from "
       "\"korvel:state/gmcp\""},
      {"korvel-events:///host/sys?h=login",
       "error: sys declares no event handle named login (declared: connect, disconnect, send, receive)"},
      {"korvel-state:///host/sys", "error: korvel:state/sys does not exist — sys publishes events; import from korvel:events/sys"},
      {"korvel-procedures:///host/map",
       "error: korvel:procedures/map does not exist — map publishes events; import from korvel:events/map"},
      {"korvel-procedures:///host/gmcp",
       "error: korvel:procedures/gmcp does not exist — gmcp publishes state and events; import from korvel:state/gmcp "
       "or korvel:events/gmcp"},
      {"korvel-events:///host/user", "error: korvel:events/user is reserved for the platform but not published in this build"},
      {"korvel-state:///host/user", "error: korvel:state/user is reserved for the platform but not published in this build"},
      {"korvel-state:///elsewhere/gmcp", "error: invalid kind-scheme url korvel-state:///elsewhere/gmcp"},
      {"korvel-events:///pkg/o", "error: invalid kind-scheme url korvel-events:///pkg/o"},
      {"korvel-events:///host/sys?h=", "error: invalid kind-scheme url korvel-events:///host/sys?h="},
  };
  // The url is streamed so that a failure names its row, and EXPECT lets the remaining rows run.
  for (const auto& [url, want] : cases) EXPECT_EQ(outcome(url, &all), want) << url;
}

TEST(ConsumerModules, APackageExportsEachDeclaredHandleOfTheKindUnderBothSpellings) {
  const auto all = producers();
  // A name with capitals is exported as declared and in lower case. mood is already lower case and
  // appears once, since a module that exports the same name twice is a syntax error. ?h= matches
  // without regard to case, and a name declared under another kind gets a message pointing to that
  // kind.
  const std::pair<const char*, std::string> cases[] = {
      {"korvel-state:///pkg/o/p",
       "const __c = globalThis.__korvel_interop_consumer(\"korvel://o/p\");\n"
       "const __h0 = __c.state(\"HitPoints\");\nexport { __h0 as \"HitPoints\" };\nexport { __h0 as \"hitpoints\" };\n"
       "const __h1 = __c.state(\"mood\");\nexport { __h1 as \"mood\" };\n"},
      {"korvel-state:///pkg/o/p?h=hitpoints",
       "const __c = globalThis.__korvel_interop_consumer(\"korvel://o/p\");\n"
       "const __h0 = __c.state(\"HitPoints\");\nexport { __h0 as \"HitPoints\" };\nexport { __h0 as \"hitpoints\" };\n"
       "export default __h0;\n"},
      {"korvel-procedures:///pkg/o/p?h=heal",
       "const __c = globalThis.__korvel_interop_consumer(\"korvel://o/p\");\n"
       "const __h0 = __c.procedure(\"Heal\");\nexport { __h0 as \"Heal\" };\nexport { __h0 as \"heal\" };\n"
       "export default __h0;\n"},
      // Owner and name come lower-cased from resolution; the table is folded.
      {"korvel-events:///pkg/O/P",
       "const __c = globalThis.__korvel_interop_consumer(\"korvel://O/P\");\n"
       "const __h0 = __c.event(\"prompt\");\nexport { __h0 as \"prompt\" };\n"},
      {"korvel-events:///pkg/o/quiet", "const __c = globalThis.__korvel_interop_consumer(\"korvel://o/quiet\");\n"},
      {"korvel-events:///pkg/o/p?h=hitpoints",
       "error: korvel://o/p declares no event handle named hitpoints — it is declared as a state handle; import it from "
       "korvel:state/…"},
      {"korvel-state:///pkg/o/p?h=hp", "error: korvel://o/p declares no state handle named hp (declared: HitPoints, mood)"},
      {"korvel-procedures:///pkg/o/quiet?h=x", "error: korvel://o/quiet declares no procedure handle named x"},
      {"korvel-state:///pkg/o/absent",
       "error: cannot consume korvel:state/o/absent: the producer package could not be fetched (it is not installed in "
       "this session)"},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(outcome(url, &all), want) << url;
  // No table at all gets its own message, different from the one for a table that lacks the
  // package. It stands outside the loop because the loop passes a table to each row.
  EXPECT_EQ(outcome("korvel-state:///pkg/o/p", nullptr), "error: consuming korvel:state/o/p requires a package provider");
}

}  // namespace
}  // namespace korvel::script::modules
