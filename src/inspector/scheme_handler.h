#pragma once

// Hands the web view's "devtools" requests to serve_asset, whole and at once.

#include <QWebEngineUrlSchemeHandler>

namespace korvel_inspector {

class FrontendSchemeHandler : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override;
};

}  // namespace korvel_inspector
