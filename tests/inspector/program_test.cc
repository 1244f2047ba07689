// The korvel_inspector program in print-only mode against a session's real
// inspector endpoint, and its refusals, run as a user would run it.

#include <sys/wait.h>

#include <cstdio>
#include <memory>

#include <gtest/gtest.h>

#include "script/inspector/inspector_server.h"

namespace {

struct ProgramRun {
  // Stays -1 if the program could not be started or did not exit by itself, for instance when a
  // signal ended it.
  int status = -1;
  std::string out;
};

// Runs the program with `arguments` (already shell-quoted) and the
// environment prefix `env`, standard error folded into the output.
ProgramRun run_program(const std::string& arguments, const std::string& env = "") {
  // The shell runs this line, so an assignment in `env` holds for this one run and does not change
  // the test's own environment.
  const std::string command = env + " '" KORVEL_INSPECTOR_PROGRAM "' " + arguments + " 2>&1";
  ProgramRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  // Reads to the end before pclose waits for the exit; a program blocked on a full pipe would
  // never get there.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class InspectorProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the system choose, so the address is known only after the start and is read back
    // below. A failed ASSERT in SetUp keeps the test body from running without a server.
    auto started = korvel::script::inspector::InspectorServer::start(
        {boost::asio::ip::make_address("127.0.0.1"), 0}, {"korvel", "file:///test/main.js"},
        std::make_shared<korvel::script::inspector::Inbox>());
    ASSERT_TRUE(started) << started.error().full();
    server_ = std::move(*started);
    address_ = "127.0.0.1:" + std::to_string(server_->address().port());
  }
  std::unique_ptr<korvel::script::inspector::InspectorServer> server_;
  std::string address_;
};

TEST_F(InspectorProgram, PrintsTheSessionsTargetAndTheEmbeddedFrontendUrl) {
  const ProgramRun run = run_program("--print-url " + address_);
  ASSERT_EQ(run.status, 0) << run.out;
  const std::string prefix = "korvel_inspector: ws target  = " + address_ + "/";
  ASSERT_TRUE(run.out.starts_with(prefix)) << run.out;
  // The token is whatever stands between the prefix and the end of the first line; the length
  // subtracts the prefix because `find` counts from the start of the output.
  const std::string token = run.out.substr(prefix.size(), run.out.find('\n') - prefix.size());
  EXPECT_GE(token.size(), 16u);
  // Comparing the entire output also shows that both lines carry the same token and that nothing
  // else was printed, on standard error either.
  EXPECT_EQ(run.out, prefix + token + "\n" + "korvel_inspector: devtools   = korvel-devtools://localhost/js_app.html?ws=" +
                         address_ + "/" + token + "&experiments=true&v8only=true\n" +
                         "korvel_inspector: (frontend is embedded; override with KORVEL_INSPECTOR_FRONTEND)\n");

  // The flag now follows the address. The same server still runs, so the token from the first run
  // is expected again, this time in the template from the environment.
  const ProgramRun custom = run_program(address_ + " --print-url", "KORVEL_INSPECTOR_FRONTEND='http://x/a.html#{ws}'");
  ASSERT_EQ(custom.status, 0) << custom.out;
  EXPECT_NE(custom.out.find("devtools   = http://x/a.html#" + address_ + "/" + token + "\n"), std::string::npos)
      << custom.out;
}

TEST_F(InspectorProgram, RefusesOtherHostsAndMissingAddressesWithoutConnecting) {
  struct Case {
    std::string arguments;
    std::string report;
  };
  // Each row fails a different check: the host, the missing address and the port. The message must
  // be the only output, so no connection error may follow it.
  const Case cases[] = {
      {"--print-url 192.0.2.1:9229",
       "Error: refusing to connect to 192.0.2.1:9229: korvel_inspector only connects to the local machine "
       "(127.0.0.1, [::1] or localhost)\n"},
      {"--print-url",
       "Error: usage: korvel_inspector [--print-url] <inspector-http-addr e.g. 127.0.0.1:9229>\n"},
      {"--print-url 127.0.0.1:99999", "Error: refusing to connect to 127.0.0.1:99999: a port runs from 1 to 65535\n"},
  };
  for (const Case& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    const ProgramRun run = run_program(c.arguments);
    EXPECT_EQ(run.status, 1) << c.arguments;
    EXPECT_EQ(run.out, c.report) << c.arguments;
    // A connection attempt to the first row's address would usually hang until it timed out, so a
    // quick exit points to a refusal made beforehand.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.arguments;
  }
}

}  // namespace
