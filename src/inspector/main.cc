// korvel_inspector: finds one session's debug target and shows the debugger
// frontend compiled into the program, in a window of its own.

#include <QApplication>
#include <QWebEngineProfile>
#include <QWebEngineUrlScheme>
#include <QWebEngineView>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "inspector/command_line.h"
#include "inspector/discovery.h"
#include "inspector/frontend_assets.h"
#include "inspector/scheme_handler.h"

namespace {

using namespace korvel_inspector;

int report(const Failure& failure) {
  std::fputs(report_text(failure).c_str(), stderr);
  return 1;
}

std::optional<std::string> frontend_template() {
  const char* value = std::getenv("KORVEL_INSPECTOR_FRONTEND");
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void register_frontend_scheme() {
  QWebEngineUrlScheme scheme(QByteArray(kFrontendScheme.data(), static_cast<qsizetype>(kFrontendScheme.size())));
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
                  QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  auto line = parse_command_line(arguments);
  if (!line) return report(line.error());
  if (auto local = check_loopback(line->address); !local) return report(local.error());
  auto target = discover_target(line->address);
  if (!target) return report(target.error());
  const std::string url = frontend_url(*target, frontend_template());
  std::printf("korvel_inspector: ws target  = %s\n", target->c_str());
  std::printf("korvel_inspector: devtools   = %s\n", url.c_str());
  std::printf("korvel_inspector: (frontend is embedded; override with KORVEL_INSPECTOR_FRONTEND)\n");
  std::fflush(stdout);
  if (line->print_only) return 0;

  register_frontend_scheme();
  QApplication app(argc, argv);
  QWebEngineView view;
  auto* handler = new FrontendSchemeHandler(&view);
  view.page()->profile()->installUrlSchemeHandler(
      QByteArray(kFrontendScheme.data(), static_cast<qsizetype>(kFrontendScheme.size())), handler);
  view.setWindowTitle(QString::fromUtf8("korvel \u2014 script inspector"));
  view.resize(800, 600);
  view.setUrl(QUrl(QString::fromStdString(url)));
  view.show();
  return app.exec();
}
