// The cloud service stand-in as a program, for trying korvel's windows by
// hand: point the setting api_base_url at the address it prints. Each
// mailed sign-in code is printed on standard output.
//
//   korvel_cloud_stand_in [--port N] [--announce VERSION] STATE_FOLDER
//
// --announce makes every answer announce VERSION as the newer release.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/stand_in_service.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: korvel_cloud_stand_in [--port N] [--announce VERSION] STATE_FOLDER\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  korvel::test::StandInService::Options options;
  std::optional<std::string> announce;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      char* end = nullptr;
      const long port = std::strtol(argv[++i], &end, 10);
      if (end == nullptr || *end != '\0' || port < 0 || port > 65535) return usage();
      options.port = static_cast<std::uint16_t>(port);
    } else if (arg == "--announce" && i + 1 < argc) {
      announce = argv[++i];
    } else if (!arg.starts_with("-") && !options.folder) {
      options.folder = std::filesystem::path(arg);
    } else {
      return usage();
    }
  }
  if (!options.folder) return usage();
  options.on_mail = [](const std::string& email, const std::string& code) {
    std::printf("sign-in code for %s: %s\n", email.c_str(), code.c_str());
    std::fflush(stdout);
  };

  // Blocked before the server's thread starts, so only sigwait sees them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  try {
    korvel::test::StandInService service(options);
    service.announce_upgrade(announce);
    std::printf("korvel cloud stand-in on %s (state in %s); set api_base_url to it\n", service.base_url().c_str(),
                options.folder->string().c_str());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "korvel_cloud_stand_in: %s\n", e.what());
    return 1;
  }
  return 0;
}
