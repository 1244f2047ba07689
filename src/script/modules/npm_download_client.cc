#include "script/modules/npm_download_client.h"

#include <fmt/format.h>

#include "cloud/http/http_client.h"
#include "cloud/http/http_response.h"

namespace korvel::script::modules {

struct NpmDownloadClient::Queue {
  std::mutex mutex;
  std::size_t running = 0;
  std::size_t limit = kNpmConcurrentDownloads;
  cloud::http::HttpLimits limits;
  cloud::http::HttpClient* http = nullptr;  // null once the client is gone
  std::deque<std::pair<NpmDownload, std::function<void(NpmDownloadOutcome)>>> waiting;
};

namespace {

bool visible_ascii(std::string_view s) {
  for (unsigned char c : s) {
    if (!(c == '\t' || (c >= 32 && c <= 126))) return false;
  }
  return true;
}

NpmDownloadOutcome outcome_of(Result<cloud::http::HttpResponse> answer) {
  if (!answer) return std::unexpected(NpmDownloadError{std::nullopt, std::move(answer.error())});
  const auto& response = *answer;
  if (response.status == 404) return NpmNotFound{};
  if (response.status == 304) return NpmNotModified{};
  if (!response.is_success()) {
    const std::string_view reason = cloud::http::reason_phrase(response.status);
    return std::unexpected(NpmDownloadError{
        response.status,
        Error(fmt::format("GET failed with {}", reason.empty() ? std::to_string(response.status)
                                                               : fmt::format("{} {}", response.status, reason)))});
  }
  auto body = response.bytes();
  if (!body) return std::unexpected(NpmDownloadError{std::nullopt, std::move(body.error())});
  NpmBytes bytes{std::string(*body), std::nullopt};
  if (auto etag = response.header("etag"); etag && visible_ascii(*etag)) bytes.etag = std::string(*etag);
  return bytes;
}

}  // namespace


cloud::http::HttpLimits NpmDownloadClient::default_limits() {
  cloud::http::HttpLimits limits;
  limits.connect_timeout = std::chrono::seconds(30);
  limits.total_timeout = std::chrono::minutes(5);
  limits.stall_timeout = std::chrono::seconds(30);
  limits.max_body_bytes = 512 * cloud::http::kMiB;
  return limits;
}

NpmDownloadClient::NpmDownloadClient(std::size_t max_concurrent, cloud::http::HttpLimits limits)
    : http_(std::make_unique<cloud::http::HttpClient>(cloud::http::Headers{})), queue_(std::make_shared<Queue>()) {
  queue_->limit = std::max<std::size_t>(1, max_concurrent);
  queue_->limits = limits;
  queue_->http = http_.get();
}

NpmDownloadClient::~NpmDownloadClient() {
  std::deque<std::pair<NpmDownload, std::function<void(NpmDownloadOutcome)>>> dropped;
  {
    std::lock_guard lock(queue_->mutex);
    queue_->http = nullptr;
    dropped.swap(queue_->waiting);
  }
  for (auto& [request, done] : dropped) {
    done(std::unexpected(NpmDownloadError{std::nullopt, Error("request cancelled")}));
  }
  http_->shutdown();
}

void NpmDownloadClient::download(NpmDownload request, std::function<void(NpmDownloadOutcome)> done) {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->waiting.emplace_back(std::move(request), std::move(done));
  }
  start_next(queue_);
}

void NpmDownloadClient::start_next(const std::shared_ptr<Queue>& queue) {
  for (;;) {
    std::pair<NpmDownload, std::function<void(NpmDownloadOutcome)>> next;
    cloud::http::HttpClient* http = nullptr;
    {
      std::lock_guard lock(queue->mutex);
      if (queue->http == nullptr || queue->waiting.empty() || queue->running >= queue->limit) return;
      next = std::move(queue->waiting.front());
      queue->waiting.pop_front();
      ++queue->running;
      http = queue->http;
    }
    cloud::http::HttpRequest get;
    get.url = std::move(next.first.url);
    get.limits = queue->limits;
    if (next.first.authorization) get.headers.emplace_back("authorization", *next.first.authorization);
    if (next.first.etag) get.headers.emplace_back("if-none-match", *next.first.etag);
    http->async_send(std::move(get), [queue, done = std::move(next.second)](Result<cloud::http::HttpResponse> answer) {
      done(outcome_of(std::move(answer)));
      {
        std::lock_guard lock(queue->mutex);
        --queue->running;
      }
      start_next(queue);
    });
  }
}

}  // namespace korvel::script::modules
