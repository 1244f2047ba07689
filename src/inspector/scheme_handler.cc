#include "inspector/scheme_handler.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>

#include "inspector/frontend_assets.h"

namespace korvel_inspector {

void FrontendSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  // The encoded path keeps percent-escapes as sent: they are looked up literally.
  const QByteArray path = job->requestUrl().path(QUrl::FullyEncoded).toUtf8();
  const AssetAnswer answer = serve_asset(std::string_view(path.constData(), static_cast<std::size_t>(path.size())),
                                         frontend_assets());
  const QByteArray type(answer.content_type.data(), static_cast<qsizetype>(answer.content_type.size()));
  if (answer.status != 200) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // The bytes stay in the program image; the buffer only points at them.
  auto* body = new QBuffer(job);
  body->setData(QByteArray::fromRawData(answer.body.data(), static_cast<qsizetype>(answer.body.size())));
  body->open(QIODevice::ReadOnly);
  job->reply(type, body);
}

}  // namespace korvel_inspector
