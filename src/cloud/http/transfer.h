#pragma once

// One request as libcurl carries it: the easy handle with its options, the
// headers and body it sends, and the answer it collects. Built on the
// asking thread, then driven by the client's transfer thread; completed
// exactly once, by complete() or fail().

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <curl/curl.h>

#include "cloud/http/http_client.h"

namespace korvel::cloud::http {

class Transfer {
 public:
  // A transfer ready to be added to a multi handle, or none when the request
  // cannot be built; `done` has then been called with the reason.
  static std::optional<std::unique_ptr<Transfer>> build(std::uint64_t id, const Headers& default_headers,
                                                        HttpRequest request, HttpClient::Completion done);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  std::uint64_t id() const { return id_; }
  CURL* easy() const { return easy_; }

  // The transfer ended with libcurl's result `code`.
  void complete(CURLcode code);
  // The transfer ended before an answer for `reason` (cancellation, shutdown).
  void fail(std::string reason);

 private:
  Transfer(std::uint64_t id, HttpRequest request, HttpClient::Completion done);

  [[nodiscard]] Status configure(const Headers& default_headers);
  void finish(Result<HttpResponse> result);
  std::string failure_text(CURLcode code) const;

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self);
  static int on_connection_ready(void* self, char* remote_ip, char* local_ip, int remote_port, int local_port);

  std::uint64_t id_;
  HttpRequest request_;
  HttpClient::Completion done_;
  CURL* easy_ = nullptr;
  CURLU* url_ = nullptr;
  curl_slist* header_list_ = nullptr;
  HttpResponse response_;
  int block_status_ = 0;      // the status line of the header block being read
  bool head_complete_ = false;  // a final (non-1xx) head has been read whole
  bool too_large_ = false;
  // Times the request was handed to a connection: libcurl sends a request
  // again on a fresh connection when a reused one died without an answer,
  // which a request that changes something must never be.
  int attempts_ = 0;
  bool resend_refused_ = false;
  char error_[CURL_ERROR_SIZE] = {};
};

}  // namespace korvel::cloud::http
