// fetch() on libcurl: the request runs on a short-lived thread of its own,
// never on the session's runtime thread, and its answer comes back through
// the runtime's mailbox, to be settled on the next turn of the event loop.
// Redirects are followed here, one hop at a time, so every host a request
// reaches passes the permission container. The runtime owns the threads: an
// aborted request, or a runtime dropped while requests run, stops them.

#include <curl/curl.h>

#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include <boost/url.hpp>
#include <fmt/format.h>

#include "script/js_runtime/counting_allocator.h"
#include "script/js_runtime/runtime_impl.h"

namespace korvel::script::js_runtime {
namespace {

using Info = v8::FunctionCallbackInfo<v8::Value>;

// Counts redirects, not requests: the first request is hop 0, so up to 21 requests go out, and a
// redirect in the answer to the 21st fails the fetch.
constexpr int kMaxRedirects = 20;
// Covers the connecting phase only, and starts afresh on each hop, since every hop is a transfer
// of its own.
constexpr long kConnectTimeoutSeconds = 30;
// The most of a response body held for a script; a longer body fails the
// fetch rather than the memory of the whole program.
constexpr std::size_t kMaxBodyBytes = std::size_t{256} << 20;

// Manual hands the redirect response itself to the script. Error fails the fetch, but only for a
// redirect status that carries a Location header; without one the response is returned as it is in
// every mode.
enum class RedirectMode { Follow, Manual, Error };

// Holds plain strings and no V8 handle, so it can be moved to the request's thread. perform() owns
// its copy and rewrites url, method and body as it follows redirects.
struct FetchRequest {
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  RedirectMode redirect = RedirectMode::Follow;
};

// Filled in stages: on_header and on_body write headers, status_text and body during the transfer,
// perform_once adds status and url once it has succeeded, and perform sets redirected. The runtime
// thread reads it only after the worker has posted it.
struct FetchResponse {
  long status = 0;
  std::string status_text;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string url;
  bool redirected = false;
  bool body_too_long = false;
};

// Each request thread comes through here before its first libcurl call; call_once makes latecomers
// wait until the global set-up has finished.
void ensure_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The host and port a URL reaches, for the permission check.
Result<std::pair<std::string, std::uint16_t>> endpoint(std::string_view text) {
  auto url = boost::urls::parse_uri(text);
  if (!url || (url->scheme() != "http" && url->scheme() != "https")) {
    return make_error(fmt::format("fetch: unsupported URL {}: only http: and https: are fetched", text));
  }
  std::string host(url->encoded_host_address());
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  std::uint16_t port = url->scheme() == "https" ? 443 : 80;
  if (url->has_port() && !url->port().empty()) port = url->port_number();
  return std::pair{host, port};
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* response = static_cast<FetchResponse*>(user);
  // Written as a subtraction so that the sum cannot overflow; the body never grows past the limit,
  // so the right side does not wrap. With 268435000 of the 268435456 bytes held, a chunk of 456
  // still fits and one of 457 ends the transfer.
  if (size * count > kMaxBodyBytes - response->body.size()) {
    response->body_too_long = true;
    return 0;  // stops the transfer
  }
  response->body.append(data, size * count);
  return size * count;
}

// libcurl calls this once per header line. Repeated headers stay separate pairs in the order they
// arrived, and the blank line that ends the block has no colon, so it is passed over. Returning
// anything but the full size would make libcurl fail the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* response = static_cast<FetchResponse*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new response (after a 100 Continue): start over.
    response->headers.clear();
    // The reason phrase is whatever follows the second space: "HTTP/1.1 404 Not Found" gives "Not
    // Found", and "HTTP/2 200" has no second space and gives an empty text. The status number is
    // not parsed here; perform_once asks libcurl for it.
    const auto first = line.find(' ');
    const auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    response->status_text = second == std::string_view::npos ? std::string() : std::string(line.substr(second + 1));
    return size * count;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return size * count;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  response->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  return size * count;
}

// Asked by libcurl while a transfer runs; a non-zero answer stops it.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(user)->load() ? 1 : 0;
}

// Runs one transfer without following redirects and blocks the calling thread until it ends. An
// HTTP error status such as 404 is still a success here; errors stand for transfers that failed,
// were aborted or ran over the body limit. `request`, `response` and `error_text` must outlive
// curl_easy_perform, because the handle keeps pointers to them.
Result<FetchResponse> perform_once(const FetchRequest& request, const std::atomic<bool>& cancelled) {
  ensure_curl();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return make_error("fetch: failed to start a request");
  FetchResponse response;
  char error_text[CURL_ERROR_SIZE] = {};
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers) {
    headers = curl_slist_append(headers, fmt::format("{}: {}", name, value).c_str());
  }
  // The handle does not own the list, so it is held here until the transfer is over.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers, curl_slist_free_all);
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // perform() follows redirects itself; if libcurl did, the later hosts would be reached without
  // check_net.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for its timeouts, which act on the whole process and do not
  // suit a transfer on a worker thread.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &response);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &response);
  // The progress callback is called only with this switched off, and it is the one way an abort
  // reaches a running transfer.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  // The option takes a non-const pointer; on_progress casts it back to const and only reads the
  // flag.
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(&cancelled));
  if (request.method == "HEAD") {
    // A HEAD response announces a body length but sends no body, so libcurl has to be told not to
    // wait for one.
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body) {
    // The explicit size lets a body contain zero bytes. POSTFIELDS does not copy the data, and it
    // also turns the request into a POST, which is why a GET with a body has its method named
    // again below.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
    if (request.method == "GET") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "GET");
  }
  const CURLcode code = curl_easy_perform(h);
  // Tested before the result code: the 0 returned by on_body makes libcurl report a plain write
  // error, which would hide the real reason. The TooLarge kind is what settle() turns into a
  // RangeError.
  if (response.body_too_long) {
    return make_error(fmt::format("fetch: the response of {} is longer than {} MB", request.url, kMaxBodyBytes >> 20),
                      ErrorKind::TooLarge);
  }
  if (code == CURLE_ABORTED_BY_CALLBACK) return make_error(fmt::format("fetch: {} was aborted", request.url));
  if (code != CURLE_OK) {
    // The system's reason when there is one ("Connection refused"); libcurl's
    // own text otherwise, which says more about TLS and protocol failures.
    long os_error = 0;
    curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os_error);
    const std::string reason = os_error != 0 ? fmt::format("{}: {}", curl_easy_strerror(code),
                                                           std::generic_category().message(static_cast<int>(os_error)))
                               : error_text[0] != '\0' ? std::string(error_text)
                                                        : std::string(curl_easy_strerror(code));
    return make_error(fmt::format("fetch: {} failed: {}", request.url, reason));
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  response.url = request.url;
  return response;
}

// Repeats check, request and redirect until a response is final. The permission check sits inside
// the loop, so it applies to the redirect targets as well as to the first URL. Runs on the
// request's thread, with `permissions` being the copy that thread owns.
Result<FetchResponse> perform(FetchRequest request, const PermissionContainer& permissions,
                              const std::atomic<bool>& cancelled) {
  bool redirected = false;
  for (int hop = 0;; ++hop) {
    auto where = endpoint(request.url);
    if (!where) return std::unexpected(where.error());
    if (auto st = permissions.check_net(where->first, where->second); !st) return std::unexpected(st.error());
    auto response = perform_once(request, cancelled);
    if (!response) return response;
    const long status = response->status;
    const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    std::optional<std::string> location;
    // Header names are compared without regard to case, as servers differ in how they write them.
    // If Location appears more than once, the last one counts.
    for (const auto& [name, value] : response->headers) {
      if (boost::urls::grammar::ci_is_equal(name, "location")) location = value;
    }
    if (!redirect || !location || request.redirect == RedirectMode::Manual) {
      response->redirected = redirected;
      return response;
    }
    if (request.redirect == RedirectMode::Error) {
      return make_error(fmt::format("fetch: {} redirected, and the request's redirect mode is \"error\"", request.url));
    }
    if (hop >= kMaxRedirects) return make_error(fmt::format("fetch: {} redirected too many times", request.url));
    auto base = boost::urls::parse_uri(request.url);
    auto reference = boost::urls::parse_uri_reference(*location);
    boost::urls::url next;
    if (!base || !reference || !boost::urls::resolve(*base, *reference, next)) {
      return make_error(fmt::format("fetch: {} redirected to an invalid URL {}", request.url, *location));
    }
    request.url = std::string(next.buffer());
    // A 303, and a 301 or 302 answering a POST, continue as a GET without the body. 307 and 308
    // repeat the method and body unchanged, as does a PUT answered with 302.
    if (status == 303 || ((status == 301 || status == 302) && request.method == "POST")) {
      request.method = "GET";
      request.body.reset();
    }
    redirected = true;
  }
}

// Settles the fetch `id` with what its thread found; on the runtime thread.
void settle(v8::Local<v8::Context> context, std::uint64_t id, const Result<FetchResponse>& result) {
  auto* isolate = context->GetIsolate();
  auto& impl = ScriptRuntime::Impl::of(isolate);
  auto it = impl.fetches.find(id);
  // stop_fetches has already cleared the entry; there is no promise left to settle.
  if (it == impl.fetches.end()) return;
  --impl.ops_in_flight;
  // The thread posted this as its last act; joining only waits for it to end.
  if (it->second.thread.joinable()) it->second.thread.join();
  // Taken out first, because erasing the entry drops the global handle that keeps the resolver
  // alive.
  auto resolver = it->second.resolver.Get(isolate);
  impl.fetches.erase(it);
  if (!result) {
    // The error is thrown only to have V8 build the exception object; the TryCatch picks it up as
    // the rejection value and keeps it from escaping into the event loop.
    v8::TryCatch capture(isolate);
    if (result.error().kind() == ErrorKind::PermissionDenied) {
      throw_op_error(isolate, result.error());
    } else if (result.error().kind() == ErrorKind::TooLarge) {
      throw_range_error(isolate, result.error().full());
    } else {
      throw_type_error(isolate, result.error().full());
    }
    discard(resolver->Reject(context, capture.Exception()));
    return;
  }
  const auto& response = *result;
  auto headers = v8::Array::New(isolate, static_cast<int>(response.headers.size() * 2));
  std::uint32_t at = 0;
  for (const auto& [name, value] : response.headers) {
    discard(headers->Set(context, at++, v8_text_or_empty(isolate, name)));
    discard(headers->Set(context, at++, v8_text_or_empty(isolate, value)));
  }
  // The allocator's cap can refuse a body that passed the transfer's own limit; the script then
  // gets a RangeError through the promise.
  auto store = new_backing_store(isolate, response.body.size());
  if (!store) {
    v8::TryCatch capture(isolate);
    throw_range_error(isolate, fmt::format("fetch: no room for a response body of {} bytes", response.body.size()));
    discard(resolver->Reject(context, capture.Exception()));
    return;
  }
  // An empty store may have no data pointer, which memcpy must not be given.
  if (!response.body.empty()) std::memcpy(store->Data(), response.body.data(), response.body.size());
  auto body = v8::ArrayBuffer::New(isolate, std::move(store));
  auto out = v8::Array::New(isolate, 6);
  discard(out->Set(context, 0, v8::Number::New(isolate, static_cast<double>(response.status))));
  discard(out->Set(context, 1, v8_text_or_empty(isolate, response.status_text)));
  discard(out->Set(context, 2, headers));
  discard(out->Set(context, 3, v8::Uint8Array::New(body, 0, response.body.size())));
  discard(out->Set(context, 4, v8_text_or_empty(isolate, response.url)));
  discard(out->Set(context, 5, v8::Boolean::New(isolate, response.redirected)));
  discard(resolver->Resolve(context, out));
}

// core.fetch(method, url, [name, value, ...], body or null, redirect mode)
// -> [promise of [status, statusText, headers, body, url, redirected], id]
void native_fetch(const Info& info) {
  auto* isolate = info.GetIsolate();
  auto context = isolate->GetCurrentContext();
  auto& impl = ScriptRuntime::Impl::of(isolate);
  v8::Local<v8::Promise::Resolver> resolver;
  if (!v8::Promise::Resolver::New(context).ToLocal(&resolver)) return;
  // The answer is set as the return value before anything can be refused, so refusals reach the
  // script as a rejected promise, not a throw. The id stays 0 unless a request is really started.
  auto answer = v8::Array::New(isolate, 2);
  discard(answer->Set(context, 0, resolver->GetPromise()));
  discard(answer->Set(context, 1, v8::Number::New(isolate, 0)));
  info.GetReturnValue().Set(answer);

  FetchRequest request;
  request.method = to_std_string(isolate, info[0]);
  request.url = to_std_string(isolate, info[1]);
  if (info[2]->IsArray()) {
    auto list = info[2].As<v8::Array>();
    // Reads names and values in pairs; an odd name left at the end is ignored. If reading an
    // element throws, the return leaves that exception pending for the script.
    for (std::uint32_t i = 0; i + 1 < list->Length(); i += 2) {
      v8::Local<v8::Value> name;
      v8::Local<v8::Value> value;
      if (!list->Get(context, i).ToLocal(&name) || !list->Get(context, i + 1).ToLocal(&value)) return;
      request.headers.emplace_back(to_std_string(isolate, name), to_std_string(isolate, value));
    }
  }
  if (info[3]->IsUint8Array()) {
    auto view = info[3].As<v8::Uint8Array>();
    // The view may start partway into its buffer, hence the offset. The bytes are copied, as the
    // script can change the buffer while the request's thread is sending.
    const auto* data = static_cast<const char*>(view->Buffer()->Data()) + view->ByteOffset();
    request.body = std::string(data, view->ByteLength());
  }
  const std::string redirect = to_std_string(isolate, info[4]);
  request.redirect = redirect == "manual" ? RedirectMode::Manual
                     : redirect == "error" ? RedirectMode::Error
                                           : RedirectMode::Follow;
  // Refusals are known before anything leaves the machine.
  if (auto where = endpoint(request.url); !where) {
    v8::TryCatch capture(isolate);
    throw_type_error(isolate, where.error().message());
    discard(resolver->Reject(context, capture.Exception()));
    return;
  } else if (auto st = impl.permissions.check_net(where->first, where->second); !st) {
    v8::TryCatch capture(isolate);
    throw_op_error(isolate, st.error());
    discard(resolver->Reject(context, capture.Exception()));
    return;
  }

  const std::uint64_t id = impl.next_fetch_id++;
  discard(answer->Set(context, 1, v8::Number::New(isolate, static_cast<double>(id))));
  // The entry is complete before the thread can be settled: settle() runs from the event loop on
  // this same thread, so not before this function has returned. Raising ops_in_flight keeps
  // has_pending_work() true until settle() lowers it.
  auto& entry = impl.fetches[id];
  entry.resolver.Reset(isolate, resolver);
  entry.cancelled = std::make_shared<std::atomic<bool>>(false);
  ++impl.ops_in_flight;
  // The thread gets its own copies and shared pointers, and nothing of V8 or of the runtime
  // itself. Only the id travels back, and settle() uses it to find the resolver on the runtime
  // thread.
  entry.thread = std::thread([mailbox = impl.mailbox, permissions = impl.permissions, cancelled = entry.cancelled,
                              request = std::move(request), id]() mutable {
    // Shared because the posted std::function must be copyable; copies of it then share one
    // response body.
    auto result = std::make_shared<Result<FetchResponse>>(perform(std::move(request), permissions, *cancelled));
    mailbox->post([result, id](v8::Local<v8::Context> context) { settle(context, id, *result); });
  });
}

// core.fetchAbort(id): stops the transfer of an aborted request; its
// promise has already been rejected by the script side.
void native_fetch_abort(const Info& info) {
  auto& impl = ScriptRuntime::Impl::of(info.GetIsolate());
  const auto id = static_cast<std::uint64_t>(info[0]->NumberValue(info.GetIsolate()->GetCurrentContext()).FromMaybe(0));
  // Only raises the flag; an id that is unknown or already settled does nothing. The entry stays
  // until the thread notices, posts its result and settle() removes it, so the loop goes on
  // counting the request until then.
  if (auto it = impl.fetches.find(id); it != impl.fetches.end()) it->second.cancelled->store(true);
}

}  // namespace

// Puts the two functions on `core` for the script side, which pairs them through the id that fetch
// returns.
void install_fetch_natives(v8::Local<v8::Context> context, v8::Local<v8::Object> core) {
  auto* isolate = context->GetIsolate();
  discard(core->Set(context, v8_text(isolate, "fetch"), v8::Function::New(context, native_fetch).ToLocalChecked()));
  discard(core->Set(context, v8_text(isolate, "fetchAbort"),
                    v8::Function::New(context, native_fetch_abort).ToLocalChecked()));
}

// Blocks until every request thread has ended. All flags are raised before the first join, so the
// transfers wind down together and not one after another. Results posted meanwhile find no entry
// in settle() and are dropped there, as ids are not reused.
void ScriptRuntime::Impl::stop_fetches() {
  for (auto& [id, fetch] : fetches) fetch.cancelled->store(true);
  for (auto& [id, fetch] : fetches) {
    if (fetch.thread.joinable()) fetch.thread.join();
  }
  fetches.clear();
}

}  // namespace korvel::script::js_runtime
