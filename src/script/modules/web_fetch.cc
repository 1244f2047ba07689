/*
 * Downloads text with libcurl on a detached thread per fetch and answers with UTF-8 text or a
 * failure. fetch_module_text blocks on fetch_text_async, whose thread runs fetch_following; that
 * loop checks a URL, performs one exchange and works out the next URL itself. During an exchange
 * the curl callbacks fill a Body, which is judged once the transfer ends. An empty location in the
 * resulting Exchange marks the final answer and ends the loop.
 */
#include "script/modules/web_fetch.h"

#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <condition_variable>

#include <boost/url.hpp>
#include <curl/curl.h>
#include <fmt/format.h>

#include "base/ascii.h"
#include "cloud/http/http_response.h"

namespace korvel::script::modules {
namespace {

constexpr long kTimeoutSeconds = 30;
constexpr long kMaxRedirects = 10;
// A module is source text; anything past this is not one worth holding.
constexpr std::size_t kMaxBodyBytes = 64u << 20;

// What the two curl callbacks collect during one exchange. It lives on the stack of exchange(),
// and curl holds plain pointers to it until the transfer is over.
struct Body {
  std::string bytes;
  bool too_large = false;
  std::string reason;  // of the last status line (each redirect hop has one)
  std::string location;
};

// curl calls this with one complete header line at a time, line ending included and not
// null-terminated, hence the view with an explicit length.
std::size_t read_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  std::string_view line(data, size * count);
  // A status line opens a new block of headers, so a location from an earlier block, such as an
  // interim response, is dropped. "HTTP/1.1 404 Not Found" gives the reason "Not Found"; a line
  // without a second space gives an empty one.
  if (line.starts_with("HTTP/")) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    const std::size_t first = line.find(' ');
    const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    body->reason = second == std::string_view::npos ? "" : std::string(line.substr(second + 1));
    body->location.clear();
  } else if (line.size() > 9 && ascii_lower(line.substr(0, 9)) == "location:") {
    std::string_view value = line.substr(9);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.remove_suffix(1);
    body->location = std::string(value);
  }
  // Any other count would make curl abort the transfer.
  return size * count;
}

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  const std::size_t n = size * count;
  // Returning 0 for a non-empty chunk makes curl stop with CURLE_WRITE_ERROR, which says nothing
  // about size; too_large lets exchange() report the real cause. A body of exactly kMaxBodyBytes
  // still passes.
  if (body->bytes.size() + n > kMaxBodyBytes) {
    body->too_large = true;
    return 0;
  }
  body->bytes.append(data, n);
  return n;
}

// Strict check: the lead byte gives the sequence length, the continuation bytes are folded into
// the code point, and the result is then tested against the range its length allows. An empty
// string is valid.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xe0) == 0xc0) {
      len = 2, cp = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
      len = 3, cp = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
      len = 4, cp = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is invalid; this test also keeps the loop below
    // within bounds.
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3f);
    }
    // Rejects overlong forms, surrogates and values past U+10FFFF. The bytes C0 AF decode to 0x2F,
    // which is below 0x80 and so must not take two bytes; ED A0 80 decodes to 0xD800, a surrogate.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff)) ||
        (cp >= 0xd800 && cp <= 0xdfff)) {
      return false;
    }
    i += len;
  }
  return true;
}

// The charset parameter of a Content-Type value, lower-cased; empty when none.
std::string charset_of(std::string_view content_type) {
  const std::string lower = ascii_lower(content_type);
  const std::size_t at = lower.find("charset=");
  if (at == std::string::npos) return {};
  // For `text/plain; charset="UTF-8"; x=y` this leaves `"utf-8"; x=y`, which the steps below cut
  // at the semicolon and strip of its quotes to give `utf-8`.
  std::string value = lower.substr(at + 8);
  const std::size_t end = value.find(';');
  if (end != std::string::npos) value.resize(end);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return value;
}

// Turns the body into UTF-8 or fails; an unknown charset is an error rather than a guess. ASCII is
// a subset of UTF-8 and shares its branch, where a leading byte order mark is removed.
Result<std::string> decode_body(std::string bytes, const std::string& charset) {
  if (charset.empty() || charset == "utf-8" || charset == "utf8" || charset == "us-ascii") {
    if (!valid_utf8(bytes)) return make_error("the body is not valid UTF-8");
    if (bytes.starts_with("\xef\xbb\xbf")) bytes.erase(0, 3);
    return bytes;
  }
  if (charset == "iso-8859-1" || charset == "latin1" || charset == "windows-1252") {
    // Latin-1 maps byte for byte onto U+0000..U+00FF (the windows-1252
    // extras in 0x80..0x9F are kept as those code points).
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
      if (c < 0x80) {
        out += static_cast<char>(c);
      } else {
        // Code points from 0x80 to 0xFF take two bytes in UTF-8: 0xE9 becomes 0xC3 (0xC0 | 3) and
        // 0xA9 (0x80 | 0x29).
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
      }
    }
    return out;
  }
  return make_error(fmt::format("unsupported charset {}", charset));
}

// Fetches run on several threads at once, so the process-wide curl set-up goes through call_once,
// and later callers wait until it has finished.
void ensure_curl_global() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One exchange, redirects not followed; a redirect answers its target.
struct Exchange {
  long status = 0;
  std::string location;
  std::string text;
};

std::expected<Exchange, FetchFailure> exchange(const std::string& url) {
  ensure_curl_global();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return std::unexpected(FetchFailure{Error(fmt::format("GET {} failed: could not create an HTTP client", url)), true});
  Body body;
  char error_buffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_HTTPGET, 1L);
  // Keeps curl from using signals for its time-outs, which does not work in a program with many
  // threads.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, kTimeoutSeconds);
  // Redirects are left to fetch_following; if curl followed them, the new URLs would never reach
  // the hop check.
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &write_body);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, &read_header);
  curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &body);
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error_buffer);
  const CURLcode code = curl_easy_perform(curl.get());
  if (code != CURLE_OK) {
    // Must come before the tests on the code, as an oversized body also ends in CURLE_WRITE_ERROR.
    if (body.too_large) {
      return std::unexpected(FetchFailure{
          Error(fmt::format("reading {} failed: the module is larger than {} bytes", url, kMaxBodyBytes)), false});
    }
    const std::string reason = error_buffer[0] ? error_buffer : curl_easy_strerror(code);
    // These codes mean the server was answering when the read broke, so the failure does not count
    // as unreachable. The remaining codes do, a time-out among them at whatever point it struck.
    if (code == CURLE_WRITE_ERROR || code == CURLE_RECV_ERROR || code == CURLE_PARTIAL_FILE ||
        code == CURLE_BAD_CONTENT_ENCODING) {
      return std::unexpected(FetchFailure{Error(fmt::format("reading {} failed: {}", url, reason)), false});
    }
    return std::unexpected(FetchFailure{Error(fmt::format("GET {} failed: {}", url, reason)), true});
  }
  Exchange out;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &out.status);
  const bool redirect = out.status == 301 || out.status == 302 || out.status == 303 || out.status == 307 ||
                        out.status == 308;
  // A redirect status without a Location falls through to the range test below and fails like any
  // other status outside 200 to 299.
  if (redirect && !body.location.empty()) {
    out.location = body.location;
    return out;
  }
  if (out.status < 200 || out.status > 299) {
    // HTTP/2 carries no reason phrase, so the standard one for the status stands in; if that is
    // empty too, the message shows the bare number.
    const std::string reason = body.reason.empty() ? std::string(cloud::http::reason_phrase(out.status)) : body.reason;
    return std::unexpected(FetchFailure{
        Error(fmt::format("GET {} failed with {}", url,
                          reason.empty() ? std::to_string(out.status) : fmt::format("{} {}", out.status, reason))),
        false});
  }
  // The string belongs to the curl handle and is not to be freed. It stays null without a
  // Content-Type header, which leads to the UTF-8 default.
  const char* content_type = nullptr;
  curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_TYPE, &content_type);
  auto text = decode_body(std::move(body.bytes), charset_of(content_type ? content_type : ""));
  if (!text) {
    return std::unexpected(FetchFailure{Error(fmt::format("reading {} failed: {}", url, text.error().message())), false});
  }
  out.text = std::move(*text);
  return out;
}

// `hop` counts the redirects already followed. The check runs before the exchange, so a refused
// URL is never requested; an empty check lets every URL through.
FetchResult fetch_following(const std::string& first, const HopCheck& check) {
  std::string url = first;
  for (long hop = 0;; ++hop) {
    if (check) {
      if (auto allowed = check(url); !allowed) return std::unexpected(FetchFailure{allowed.error(), false});
    }
    auto answer = exchange(url);
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (answer->location.empty()) return std::move(answer->text);
    // Tested only once a further redirect has arrived: ten redirects make eleven requests, and the
    // fetch fails if the eleventh answer redirects again.
    if (hop >= kMaxRedirects) {
      return std::unexpected(FetchFailure{Error(fmt::format("GET {} failed: more than {} redirects", first, kMaxRedirects)), false});
    }
    // Location may be relative, so it is resolved against the URL just fetched, not the first one:
    // with the path /x/mod.ts, "../lib.ts" leads to /lib.ts. `base` and `reference` are views into
    // url and answer, so url may be replaced only after `next` is built.
    auto base = boost::urls::parse_uri(url);
    auto reference = boost::urls::parse_uri_reference(answer->location);
    boost::urls::url next;
    if (!base || !reference || !boost::urls::resolve(*base, *reference, next)) {
      return std::unexpected(FetchFailure{
          Error(fmt::format("GET {} failed: redirected to an invalid URL {}", url, answer->location)), false});
    }
    next.remove_fragment();
    std::string target(next.buffer());
    const std::string scheme = ascii_lower(next.scheme());
    if (scheme != "http" && scheme != "https") {
      return std::unexpected(FetchFailure{Error(fmt::format("GET {} failed: redirected to {}, which is no web URL", url, target)), false});
    }
    if (ascii_lower(std::string_view(url).substr(0, 6)) == "https:" && scheme == "http") {
      return std::unexpected(FetchFailure{
          Error(fmt::format("GET {} failed: redirected from https to plain http ({})", url, target)), false});
    }
    url = std::move(target);
  }
}

}  // namespace

void fetch_text_async(std::string url, HopCheck check, std::function<void(FetchResult)> done) {
  // The fragment names nothing on the server.
  if (const std::size_t hash = url.find('#'); hash != std::string::npos) url.resize(hash);
  // Shared because two places may call it: the new thread, or the catch below when no thread could
  // start. Moved into the lambda alone, it would be lost with the failed std::thread.
  auto shared_done = std::make_shared<std::function<void(FetchResult)>>(std::move(done));
  try {
    std::thread([url, check = std::move(check), shared_done] {
      std::optional<FetchResult> result;
      // An exception leaving a thread's function ends the process, so anything thrown by the fetch
      // or the check becomes a failure. `done` runs outside this try and must not throw.
      try {
        result.emplace(fetch_following(url, check));
      } catch (...) {
        result.reset();
      }
      if (!result) result.emplace(std::unexpected(FetchFailure{Error(fmt::format("GET {} panicked", url)), false}));
      (*shared_done)(std::move(*result));
    }).detach();
  } catch (const std::system_error& e) {
    (*shared_done)(std::unexpected(FetchFailure{Error(fmt::format("GET {} failed: {}", url, e.what())), true}));
  }
}

Result<std::string> fetch_module_text(std::string_view url, HopCheck check) {
  // Shared with the callback, since the fetch thread still calls notify_all after the result is
  // visible; by then the waiting function may have returned.
  struct Wait {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<FetchResult> result;
  };
  auto wait = std::make_shared<Wait>();
  fetch_text_async(std::string(url), std::move(check), [wait](FetchResult result) {
    {
      std::lock_guard lock(wait->mutex);
      wait->result.emplace(std::move(result));
    }
    wait->ready.notify_all();
  });
  // Locked only after the fetch has started: when no thread can start, the callback runs on this
  // thread and takes the same mutex. The predicate covers a result that is already there as well
  // as spurious wake-ups.
  std::unique_lock lock(wait->mutex);
  wait->ready.wait(lock, [&] { return wait->result.has_value(); });
  // Only the Error is passed on; the unreachable flag is of use to callers of the asynchronous
  // form alone.
  if (!*wait->result) return std::unexpected(std::move(wait->result->error().error));
  return std::move(**wait->result);
}

}  // namespace korvel::script::modules
