#include "cloud/http/transfer.h"

#include <cstring>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/close_on_exec.h"
#include "base/secret_memory.h"
#include "cloud/http/checked_url.h"

namespace korvel::cloud::http {
namespace {

// libcurl opens its sockets without close-on-exec; a program korvel starts
// (the debugger, a browser) must not hold a connection of korvel's open.
int close_socket_on_exec(void*, curl_socket_t fd, curlsocktype) {
  set_close_on_exec(fd);
  return CURL_SOCKOPT_OK;
}

bool is_token_char(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

// A header value may hold any byte but the control characters (tab aside):
// a line break would end the header and let the rest pose as headers of
// its own.
bool is_valid_header_value(std::string_view value) {
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

bool is_valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    if (!is_token_char(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

bool has_header(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (ascii_iequals(key, name)) return true;
  }
  return false;
}

bool carries_credential(const Headers& headers) {
  return has_header(headers, "authorization") || has_header(headers, "cookie");
}

std::string size_text(std::size_t bytes) {
  if (bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
  return fmt::format("{} bytes", bytes);
}

}  // namespace

Transfer::Transfer(std::uint64_t id, HttpRequest request, HttpClient::Completion done)
    : id_(id), request_(std::move(request)), done_(std::move(done)) {}

Transfer::~Transfer() {
  // The list holds copies of the header values, the bearer token among them.
  for (curl_slist* item = header_list_; item != nullptr; item = item->next) {
    std::memset(item->data, 0, std::strlen(item->data));
  }
  curl_slist_free_all(header_list_);
  if (easy_ != nullptr) curl_easy_cleanup(easy_);
  if (url_ != nullptr) curl_url_cleanup(url_);
  for (auto& [name, value] : request_.headers) wipe(value);
}

std::optional<std::unique_ptr<Transfer>> Transfer::build(std::uint64_t id, const Headers& default_headers,
                                                         HttpRequest request, HttpClient::Completion done) {
  std::unique_ptr<Transfer> t(new Transfer(id, std::move(request), std::move(done)));
  if (auto st = t->configure(default_headers); !st) {
    t->finish(std::unexpected(st.error()));
    return std::nullopt;
  }
  return t;
}

Status Transfer::configure(const Headers& default_headers) {
  url_ = curl_url();
  easy_ = curl_easy_init();
  if (url_ == nullptr || easy_ == nullptr) return make_error("error building request: out of memory");
  // Read by one parser; libcurl gets the normalised text and must find the
  // same host in it, so what the callers checked is what is connected to.
  auto checked = check_url(request_.url);
  if (!checked) return std::unexpected(checked.error());
  if (const CURLUcode rc = curl_url_set(url_, CURLUPART_URL, checked->text.c_str(), 0); rc != CURLUE_OK) {
    return make_error(fmt::format("error building request: {}", curl_url_strerror(rc)));
  }
  char* host = nullptr;
  curl_url_get(url_, CURLUPART_HOST, &host, 0);
  const bool same_host = host != nullptr && ascii_lower(std::string_view(host)) == checked->host;
  curl_free(host);
  if (!same_host) return make_error("error building request: the address's host reads two ways");

  for (const Headers* list : {&default_headers, static_cast<const Headers*>(&request_.headers)}) {
    for (const auto& [name, value] : *list) {
      if (!is_valid_header_name(name) || !is_valid_header_value(value)) {
        return make_error("error building request: a header holds a character that headers do not allow");
      }
      const std::string line = value.empty() ? name + ";" : name + ": " + value;
      header_list_ = curl_slist_append(header_list_, line.c_str());
    }
  }
  // libcurl's own additions that the services do not expect: a form content
  // type on bodies without one, and waiting for "100 Continue".
  if (request_.method != Method::Get && !has_header(request_.headers, "content-type")) {
    header_list_ = curl_slist_append(header_list_, "Content-Type:");
  }
  header_list_ = curl_slist_append(header_list_, "Expect:");

  // libcurl takes a proxy from the environment (http_proxy, ALL_PROXY), and
  // a proxy reads a plain-http request whole. A request for this machine
  // never leaves it, and a plain-http one with a credential goes straight to
  // its host or not at all; https through a proxy is a tunnel and stays so.
  if (checked->this_machine ||
      (!checked->https && (carries_credential(default_headers) || carries_credential(request_.headers)))) {
    curl_easy_setopt(easy_, CURLOPT_PROXY, "");
  }

  const HttpLimits& limits = request_.limits;
  curl_easy_setopt(easy_, CURLOPT_CURLU, url_);
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_SOCKOPTFUNCTION, &close_socket_on_exec);
  curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count()));
  curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total_timeout.count()));
  curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall_timeout.count()));
  curl_easy_setopt(easy_, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_body_bytes));
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, header_list_);
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_);
  curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
  if (changes_something(request_.method)) {
    curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, &Transfer::on_connection_ready);
    curl_easy_setopt(easy_, CURLOPT_PREREQDATA, this);
  }

  const std::string_view method = method_name(request_.method);
  if (request_.method == Method::Get) {
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
  } else if (request_.method == Method::Post) {
    curl_easy_setopt(easy_, CURLOPT_POST, 1L);
  } else {
    curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, std::string(method).c_str());
  }
  // A POST, PUT or PATCH without a body still says so with a zero length.
  if (request_.body || request_.method == Method::Post || request_.method == Method::Put ||
      request_.method == Method::Patch) {
    if (!request_.body) request_.body.emplace();
    // libcurl sends from this buffer without copying it; the transfer owns it.
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body->size()));
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, request_.body->data());
  }
  return {};
}

std::size_t Transfer::on_header(char* data, std::size_t size, std::size_t count, void* self) {
  auto* t = static_cast<Transfer*>(self);
  const std::size_t n = size * count;
  const std::string_view raw(data, n);
  if (raw.starts_with("HTTP/")) {
    // A new head (after a 1xx one): its headers replace what came before.
    t->response_.headers.clear();
    t->block_status_ = 0;
    if (const std::size_t sp = raw.find(' '); sp != std::string_view::npos && sp + 4 <= raw.size()) {
      int status = 0;
      for (std::size_t i = sp + 1; i < sp + 4; ++i) {
        if (raw[i] < '0' || raw[i] > '9') return n;
        status = status * 10 + (raw[i] - '0');
      }
      t->block_status_ = status;
    }
    return n;
  }
  const std::string_view line = trim_ows(raw);
  if (line.empty()) {
    if (t->block_status_ >= 200) t->head_complete_ = true;
    return n;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  t->response_.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim_ows(line.substr(colon + 1))));
  return n;
}

std::size_t Transfer::on_body(char* data, std::size_t size, std::size_t count, void* self) {
  auto* t = static_cast<Transfer*>(self);
  const std::size_t n = size * count;
  if (t->response_.body.size() + n > t->request_.limits.max_body_bytes) {
    t->too_large_ = true;
    return 0;  // ends the transfer with a write error
  }
  t->response_.body.append(data, n);
  return n;
}

int Transfer::on_connection_ready(void* self, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(self);
  // Redirects are not followed, so a second call is libcurl's re-send.
  if (++t->attempts_ > 1) {
    t->resend_refused_ = true;
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

std::string Transfer::failure_text(CURLcode code) const {
  if (too_large_ || code == CURLE_FILESIZE_EXCEEDED) {
    return fmt::format("response body larger than the limit of {}", size_text(request_.limits.max_body_bytes));
  }
  if (error_[0] != '\0') return std::string(error_);
  return curl_easy_strerror(code);
}

void Transfer::complete(CURLcode code) {
  long status = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  response_.status = static_cast<std::uint16_t>(status);
  if (code == CURLE_OK) {
    finish(std::move(response_));
    return;
  }
  if (head_complete_) {
    response_.body.clear();
    response_.body_error = fmt::format("error reading response body: {}", failure_text(code));
    finish(std::move(response_));
    return;
  }
  if (attempts_ > 0 && changes_something(request_.method)) {
    // The request went out (or started to): the service may have acted on it.
    const std::string why = resend_refused_ || code == CURLE_GOT_NOTHING
                                ? std::string("the connection closed before the service answered")
                                : failure_text(code);
    finish(make_error(fmt::format("error sending request: {}; {}", why, kAnswerLost)));
    return;
  }
  finish(make_error(fmt::format("error sending request: {}", failure_text(code))));
}

void Transfer::fail(std::string reason) { finish(make_error(std::move(reason))); }

void Transfer::finish(Result<HttpResponse> result) {
  if (!done_) return;
  auto done = std::move(done_);
  done_ = nullptr;
  done(std::move(result));
}

}  // namespace korvel::cloud::http
