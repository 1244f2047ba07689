#pragma once

// The HTTP client of the npm cache: one GET per download, of a package
// document or a tarball, answered as the cache wants it (not found, not
// modified, or the bytes with their entity tag). Downloads share one
// connection pool, and at most a few run at once: the rest wait their turn
// in the order they were asked for. Nothing of a download runs on the
// caller's thread; the answer comes on the client's own threads.

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "base/error.h"
#include "cloud/http/http_request.h"

namespace korvel::cloud::http {
class HttpClient;
}

namespace korvel::script::modules {

struct NpmDownload {
  std::string url;
  // The whole "authorization" header value; never logged or shown.
  std::optional<std::string> authorization;
  // The entity tag of the copy the cache holds: sent as "if-none-match".
  std::optional<std::string> etag;
};

struct NpmNotFound {};
struct NpmNotModified {};
struct NpmBytes {
  std::string body;
  // The answer's "etag", when it is visible ASCII.
  std::optional<std::string> etag;
};
using NpmDownloadResult = std::variant<NpmNotFound, NpmNotModified, NpmBytes>;

struct NpmDownloadError {
  std::optional<std::uint16_t> status;
  Error error;
};
using NpmDownloadOutcome = std::expected<NpmDownloadResult, NpmDownloadError>;

inline constexpr std::size_t kNpmConcurrentDownloads = 8;

class NpmDownloadClient {
 public:
  // Packuments of big packages run to tens of megabytes; tarballs likewise.
  static cloud::http::HttpLimits default_limits();

  explicit NpmDownloadClient(std::size_t max_concurrent = kNpmConcurrentDownloads,
                             cloud::http::HttpLimits limits = default_limits());
  // Ends the downloads still running, each with an error.
  ~NpmDownloadClient();
  NpmDownloadClient(const NpmDownloadClient&) = delete;
  NpmDownloadClient& operator=(const NpmDownloadClient&) = delete;

  // One attempt, no retry. Errors: the client's text when no answer came
  // (no status), "GET failed with {}" (status and reason) for a status other
  // than 2xx, 304 and 404, the client's text when the body broke off.
  void download(NpmDownload request, std::function<void(NpmDownloadOutcome)> done);

 private:
  struct Queue;
  static void start_next(const std::shared_ptr<Queue>& queue);

  std::unique_ptr<cloud::http::HttpClient> http_;
  std::shared_ptr<Queue> queue_;
};

}  // namespace korvel::script::modules
