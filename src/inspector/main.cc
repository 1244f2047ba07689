// korvel_inspector: finds one session's debug target and shows the debugger
// frontend compiled into the program, in a window of its own.

#include <QApplication>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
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

// Qt WebEngine 6.4 lets no custom scheme through fetch() (its flag for that
// came in 6.6), and the frontend fetches its locale data; XMLHttpRequest
// reaches the scheme, so fetch is routed through it for the frontend's own
// files. Its scheme jobs cannot answer with a status either: the handler
// fails a file the table lacks, the one way a request on the scheme fails,
// and fetch answers that as the asset server's 404.
QWebEngineScript fetch_through_xhr() {
  QWebEngineScript script;
  script.setName(QStringLiteral("korvel-fetch"));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setSourceCode(QStringLiteral(R"JS(
(() => {
  const original = window.fetch.bind(window);
  window.fetch = (input, init) => {
    const url = new URL(typeof input === 'string' ? input : input.url, document.baseURI);
    if (url.protocol !== location.protocol) return original(input, init);
    return new Promise((resolve) => {
      const xhr = new XMLHttpRequest();
      xhr.open('GET', url.href);
      xhr.responseType = 'arraybuffer';
      xhr.onload = () => resolve(new Response(xhr.response, {status: xhr.status || 200,
          headers: {'Content-Type': xhr.getResponseHeader('Content-Type') || ''}}));
      xhr.onerror = () => resolve(new Response('Not Found', {status: 404,
          headers: {'Content-Type': 'text/plain; charset=utf-8'}}));
      xhr.send();
    });
  };
})();
)JS"));
  return script;
}

// The frontend loads every source map through its network manager, which
// reads the setting "network.enable-unc-loading"; only the network panel
// registers it, and js_app has no network panel, so each load threw "No
// setting registered" and Sources showed the compiled JavaScript. The
// setting is registered, off as the network panel has it, before the
// frontend builds its settings from the registrations.
QWebEngineScript register_missing_settings() {
  QWebEngineScript script;
  script.setName(QStringLiteral("korvel-settings"));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setSourceCode(QStringLiteral(R"JS(
import(new URL('core/common/common.js', location.href).href).then((Common) => {
  const settings = Common.Settings;
  const name = 'network.enable-unc-loading';
  if (settings.getRegisteredSettings().some((s) => s.settingName === name)) return;
  settings.registerSettingExtension({
    settingName: name,
    settingType: settings.SettingType.BOOLEAN,
    storageType: settings.SettingStorageType.Synced,
    defaultValue: false,
  });
}).catch((error) => console.error('korvel: could not register the frontend settings', error));
)JS"));
  return script;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  auto line = parse_command_line(arguments);
  if (!line) return report(line.error());
  if (auto local = check_loopback(line->address); !local) return report(local.error());
  if (auto port = check_port(line->address); !port) return report(port.error());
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
  view.page()->scripts().insert(fetch_through_xhr());
  view.page()->scripts().insert(register_missing_settings());
  view.setWindowTitle(QString::fromUtf8("korvel \u2014 script inspector"));
  view.resize(800, 600);
  view.setUrl(QUrl(QString::fromStdString(url)));
  view.show();
  return app.exec();
}
