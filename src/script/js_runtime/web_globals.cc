// The native half of the web globals: the `core` object handed to the
// script half (web_globals_js.cc), and the code cache that makes creating a
// runtime cheap after the first one.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include <boost/url.hpp>
#include <fmt/format.h>
#include <openssl/rand.h>

#include "base/fs.h"
#include "base/log.h"
#include "script/js_runtime/counting_allocator.h"
#include "script/js_runtime/runtime_impl.h"
#include "script/js_runtime/web_globals_js.h"

namespace korvel::script::js_runtime {
namespace {

using Info = v8::FunctionCallbackInfo<v8::Value>;

ScriptRuntime::Impl& impl_of(const Info& info) { return ScriptRuntime::Impl::of(info.GetIsolate()); }

void native_print(const Info& info) {
  static const auto log = logger("korvel_script::console");
  const int level = info[0]->Int32Value(info.GetIsolate()->GetCurrentContext()).FromMaybe(2);
  const std::string text = to_std_string(info.GetIsolate(), info[1]);
  switch (level) {
    case 1: log->debug("{}", text); break;
    case 3: log->warn("{}", text); break;
    case 4: log->error("{}", text); break;
    default: log->info("{}", text); break;
  }
}

void native_now(const Info& info) {
  const auto elapsed = std::chrono::steady_clock::now() - impl_of(info).time_origin;
  info.GetReturnValue().Set(std::chrono::duration<double, std::milli>(elapsed).count());
}

void native_set_timer(const Info& info) {
  auto* isolate = info.GetIsolate();
  if (info.Length() < 4 || !info[0]->IsFunction() || !info[3]->IsArray()) {
    throw_type_error(isolate, "setTimer(callback, delay, repeat, args)");
    return;
  }
  auto context = isolate->GetCurrentContext();
  auto array = info[3].As<v8::Array>();
  std::vector<v8::Global<v8::Value>> args;
  for (std::uint32_t i = 0; i < array->Length(); ++i) {
    args.emplace_back(isolate, array->Get(context, i).ToLocalChecked());
  }
  const auto id = impl_of(info).add_timer(info[0].As<v8::Function>(), info[1]->NumberValue(context).FromMaybe(0),
                                          info[2]->BooleanValue(isolate), std::move(args));
  info.GetReturnValue().Set(static_cast<double>(id));
}

void native_clear_timer(const Info& info) {
  const double id = info[0]->NumberValue(info.GetIsolate()->GetCurrentContext()).FromMaybe(0);
  if (id >= 1) impl_of(info).clear_timer(static_cast<std::uint64_t>(id));
}

void native_enqueue_microtask(const Info& info) {
  if (!info[0]->IsFunction()) return;
  info.GetIsolate()->EnqueueMicrotask(info[0].As<v8::Function>());
}

void native_report_uncaught(const Info& info) {
  auto& impl = impl_of(info);
  impl.uncaught.push_back(
      impl.exception_error(info.GetIsolate()->GetCurrentContext(), info[0], v8::Local<v8::Message>(), false));
}

void native_encode_utf8(const Info& info) {
  auto* isolate = info.GetIsolate();
  auto text = info[0]->ToString(isolate->GetCurrentContext()).ToLocalChecked();
  const int length = text->Utf8Length(isolate);
  auto store = new_backing_store(isolate, static_cast<std::size_t>(length));
  if (!store) {
    throw_range_error(isolate, fmt::format("encode: no room for {} bytes of text", length));
    return;
  }
  // Lone surrogates become U+FFFD, as the encoding standard says.
  text->WriteUtf8(isolate, static_cast<char*>(store->Data()), length, nullptr,
                  v8::String::NO_NULL_TERMINATION | v8::String::REPLACE_INVALID_UTF8);
  auto buffer = v8::ArrayBuffer::New(isolate, std::move(store));
  info.GetReturnValue().Set(v8::Uint8Array::New(buffer, 0, static_cast<std::size_t>(length)));
}

// Whether `bytes` is well-formed UTF-8 (no overlongs, no surrogates, at most U+10FFFF).
bool valid_utf8(const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    int extra;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (i + static_cast<std::size_t>(extra) >= n) return false;
    for (int k = 1; k <= extra; ++k) {
      const unsigned char b = p[i + static_cast<std::size_t>(k)];
      if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return false;
    }
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

void native_decode_utf8(const Info& info) {
  auto* isolate = info.GetIsolate();
  if (!info[0]->IsUint8Array()) {
    throw_type_error(isolate, "decodeUtf8 needs a Uint8Array");
    return;
  }
  auto view = info[0].As<v8::Uint8Array>();
  const bool fatal = info[1]->BooleanValue(isolate);
  const bool ignore_bom = info[2]->BooleanValue(isolate);
  const auto* data = static_cast<const unsigned char*>(view->Buffer()->Data()) + view->ByteOffset();
  std::size_t size = view->ByteLength();
  if (fatal && !valid_utf8(data, size)) {
    throw_type_error(isolate, "The encoded data was not valid for encoding utf-8");
    return;
  }
  if (!ignore_bom && size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
    data += 3;
    size -= 3;
  }
  v8::Local<v8::String> text;
  if (!v8_text(isolate, std::string_view(reinterpret_cast<const char*>(data), size)).ToLocal(&text)) {
    throw_range_error(isolate, "decode: the text is longer than the longest script string");
    return;
  }
  info.GetReturnValue().Set(text);
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

std::string_view default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  if (scheme == "ftp") return "21";
  return {};
}

// Web address text is more forgiving than RFC 3986: surrounding blanks,
// tabs and newlines go, and characters the RFC leaves out are escaped.
std::string prepare_url_text(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string out;
  bool in_fragment = false;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '#') {
      if (in_fragment) {
        out += "%23";
        continue;
      }
      in_fragment = true;
    }
    if (c >= 0x80 || c <= 0x20 || c == '"' || c == '<' || c == '>' || c == '`' || c == '{' || c == '}' ||
        c == '|' || c == '^' || c == 0x7F) {
      out += fmt::format("%{:02X}", c);
    } else {
      out += ch;
    }
  }
  return out;
}

std::optional<boost::urls::url> parse_web_url(std::string_view input, std::optional<std::string_view> base) {
  const std::string text = prepare_url_text(input);
  boost::urls::url out;
  if (auto absolute = boost::urls::parse_uri(text)) {
    out = *absolute;
  } else {
    if (!base) return std::nullopt;
    auto base_url = parse_web_url(*base, std::nullopt);
    if (!base_url) return std::nullopt;
    auto reference = boost::urls::parse_uri_reference(text);
    if (!reference) return std::nullopt;
    if (!boost::urls::resolve(*base_url, *reference, out)) return std::nullopt;
  }
  out.normalize_scheme();
  if (is_special_scheme(out.scheme())) {
    if (out.scheme() != "file" && (!out.has_authority() || out.encoded_host().empty())) return std::nullopt;
    out.normalize_authority();
    out.normalize_path();
    if (out.encoded_path().empty()) out.set_encoded_path("/");
    if (out.has_port() && (out.port() == default_port(out.scheme()) || out.port().empty())) out.remove_port();
  } else if (out.has_authority()) {
    out.normalize_path();
  }
  if (out.has_query() && out.encoded_query().empty()) out.remove_query();
  if (out.has_fragment() && out.encoded_fragment().empty()) out.remove_fragment();
  return out;
}

void native_parse_url(const Info& info) {
  auto* isolate = info.GetIsolate();
  const std::string input = to_std_string(isolate, info[0]);
  std::optional<std::string> base;
  if (info.Length() > 1 && !info[1]->IsUndefined()) base = to_std_string(isolate, info[1]);
  auto url = parse_web_url(input, base);
  if (!url) return;  // undefined: not a URL
  const std::string query = url->has_query() ? "?" + std::string(url->encoded_query()) : std::string();
  const std::string fragment = url->has_fragment() ? "#" + std::string(url->encoded_fragment()) : std::string();
  const std::string parts[] = {
      std::string(url->buffer()),
      std::string(url->scheme()) + ":",
      std::string(url->encoded_user()),
      std::string(url->encoded_password()),
      std::string(url->encoded_host_address()),
      std::string(url->port()),
      std::string(url->encoded_path()),
      query,
      fragment,
  };
  auto array = v8::Array::New(isolate, 9);
  auto context = isolate->GetCurrentContext();
  for (std::uint32_t i = 0; i < 9; ++i) discard(array->Set(context, i, v8_text_or_empty(isolate, parts[i])));
  info.GetReturnValue().Set(array);
}

void native_structured_clone(const Info& info) {
  auto* isolate = info.GetIsolate();
  auto context = isolate->GetCurrentContext();
  // No delegate of our own: libnode is built without RTTI, so its classes
  // cannot be subclassed here. V8 then throws a plain Error for values it
  // cannot clone ("... could not be cloned."), which the script side turns
  // into a DataCloneError.
  v8::ValueSerializer serializer(isolate);
  serializer.WriteHeader();
  if (serializer.WriteValue(context, info[0]).IsNothing()) return;
  const auto [data, size] = serializer.Release();
  v8::ValueDeserializer deserializer(isolate, data, size);
  v8::Local<v8::Value> copy;
  if (deserializer.ReadHeader(context).IsJust() && deserializer.ReadValue(context).ToLocal(&copy)) {
    info.GetReturnValue().Set(copy);
  }
  std::free(data);
}

// An error the platform namespace turns into its own class (NotFound,
// AlreadyExists): the name says which.
void throw_named_file_error(v8::Isolate* isolate, std::string_view name, const std::string& message) {
  auto exception = v8::Exception::Error(v8_text_or_empty(isolate, message));
  discard(exception.As<v8::Object>()->Set(isolate->GetCurrentContext(), v8_text(isolate, "name"),
                                          v8_text_or_empty(isolate, name)));
  isolate->ThrowException(exception);
}

void native_read_text_file(const Info& info) {
  auto* isolate = info.GetIsolate();
  const std::filesystem::path path = to_std_string(isolate, info[0]);
  if (auto st = impl_of(info).permissions.check_read(path); !st) {
    throw_op_error(isolate, st.error());
    return;
  }
  auto text = read_file_if_exists(path);
  if (!text) {
    throw_op_error(isolate, Error(fmt::format("failed to read {}", display_path(path)), text.error()));
    return;
  }
  if (!*text) {
    throw_named_file_error(isolate, "NotFound", fmt::format("failed to read {}: No such file or directory", display_path(path)));
    return;
  }
  v8::Local<v8::String> out;
  if (!v8_text(isolate, **text).ToLocal(&out)) {
    throw_error(isolate, fmt::format("failed to read {}: the file is too large for a string", display_path(path)));
    return;
  }
  info.GetReturnValue().Set(out);
}

// Appends, or writes a file that must not exist yet, through one open: no
// temporary, as the bytes already there (or none) are part of the answer.
// 0, or the failure's errno.
int write_through(const std::filesystem::path& path, std::string_view text, int flags, mode_t mode, bool force_mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | flags, mode);
  if (fd < 0) return errno;
  int failure = force_mode && ::fchmod(fd, mode) != 0 ? errno : 0;
  for (std::size_t done = 0; failure == 0 && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n >= 0) {
      done += static_cast<std::size_t>(n);
    } else if (errno != EINTR) {
      failure = errno;
    }
  }
  if (::close(fd) != 0 && failure == 0) failure = errno;
  return failure;
}

// writeTextFile(path, text, append, create, createNew, mode): the options
// come checked from the script half; mode is -1 when not given.
void native_write_text_file(const Info& info) {
  auto* isolate = info.GetIsolate();
  auto context = isolate->GetCurrentContext();
  const std::filesystem::path path = to_std_string(isolate, info[0]);
  if (auto st = impl_of(info).permissions.check_write(path); !st) {
    throw_op_error(isolate, st.error());
    return;
  }
  const std::string text = to_std_string(isolate, info[1]);
  const bool append = info[2]->BooleanValue(isolate);
  const bool create = info.Length() < 4 || info[3]->BooleanValue(isolate);
  const bool create_new = info[4]->BooleanValue(isolate);
  const double given_mode = info[5]->NumberValue(context).FromMaybe(-1);
  const bool has_mode = given_mode >= 0;
  const auto mode = has_mode ? static_cast<mode_t>(static_cast<unsigned>(given_mode) & 07777) : mode_t{0600};
  // An atomic write replaces the file, so "it must be there" is asked first.
  std::error_code ec;
  if (!create && !create_new && !append && !std::filesystem::exists(path, ec)) {
    throw_named_file_error(isolate, "NotFound",
                           fmt::format("failed to write {}: No such file or directory", display_path(path)));
    return;
  }
  int failure = 0;
  if (create_new) {
    failure = write_through(path, text, O_CREAT | O_EXCL | (append ? O_APPEND : 0), mode, has_mode);
  } else if (append) {
    failure = write_through(path, text, O_APPEND | (create ? O_CREAT : 0), mode, has_mode);
  } else if (auto st = write_file_atomic(path, text, mode, has_mode); !st) {
    throw_op_error(isolate, Error(fmt::format("failed to write {}", display_path(path)), st.error()));
    return;
  }
  if (failure == EEXIST && create_new) {
    throw_named_file_error(isolate, "AlreadyExists",
                           fmt::format("failed to write {}: the file already exists", display_path(path)));
  } else if (failure == ENOENT && !create) {
    throw_named_file_error(isolate, "NotFound", fmt::format("failed to write {}: No such file or directory", display_path(path)));
  } else if (failure != 0) {
    throw_op_error(isolate, Error(fmt::format("failed to write {}", display_path(path)), error_from_errno(failure)));
  }
}

void native_env_get(const Info& info) {
  auto* isolate = info.GetIsolate();
  const std::string name = to_std_string(isolate, info[0]);
  if (auto st = impl_of(info).permissions.check_env(name); !st) {
    throw_op_error(isolate, st.error());
    return;
  }
  if (const char* value = std::getenv(name.c_str())) info.GetReturnValue().Set(v8_text_or_empty(isolate, value));
}

// mapPosition(file, line, column): [line, column] in the module's own source
// when the module was transpiled with a map; undefined otherwise.
void native_map_position(const Info& info) {
  auto* isolate = info.GetIsolate();
  auto context = isolate->GetCurrentContext();
  const auto& maps = impl_of(info).source_maps;
  if (maps.empty() || !info[0]->IsString()) return;
  const auto map = maps.find(to_std_string(isolate, info[0]));
  if (map == maps.end()) return;
  const double line = info[1]->NumberValue(context).FromMaybe(0);
  const double column = info[2]->NumberValue(context).FromMaybe(0);
  if (!(line >= 1 && line <= 4294967295.0 && column >= 0 && column <= 4294967295.0)) return;
  const auto original = map->second.original_position(static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(column));
  if (!original) return;
  auto out = v8::Array::New(isolate, 2);
  discard(out->Set(context, 0, v8::Number::New(isolate, original->line)));
  discard(out->Set(context, 1, v8::Number::New(isolate, original->column)));
  info.GetReturnValue().Set(out);
}

// fillRandom(view): the view's bytes from the system's generator.
void native_fill_random(const Info& info) {
  auto* isolate = info.GetIsolate();
  if (!info[0]->IsArrayBufferView()) {
    throw_type_error(isolate, "fillRandom needs a typed array");
    return;
  }
  auto view = info[0].As<v8::ArrayBufferView>();
  auto* data = static_cast<unsigned char*>(view->Buffer()->Data()) + view->ByteOffset();
  const std::size_t size = view->ByteLength();
  if (size > 0 && RAND_bytes(data, static_cast<int>(size)) != 1) {
    throw_error(isolate, "getRandomValues: the system's random source failed");
  }
}

// nodeBuiltin(name): a Node built-in module's value, made the first time a
// global that stands for one (process, Buffer) is read.
void native_node_builtin(const Info& info) {
  auto* isolate = info.GetIsolate();
  auto context = isolate->GetCurrentContext();
  auto layer = impl_of(info).node_builtins(context);
  if (!layer) {
    throw_op_error(isolate, layer.error());
    return;
  }
  v8::Local<v8::Value> get;
  v8::Local<v8::Value> value;
  v8::Local<v8::Value> args[] = {info[0]};
  if ((*layer)->Get(context, v8_text(isolate, "builtin")).ToLocal(&get) && get->IsFunction() &&
      get.As<v8::Function>()->Call(context, v8::Undefined(isolate), 1, args).ToLocal(&value)) {
    info.GetReturnValue().Set(value);
  }
}

// Subprocesses and foreign functions are not offered to scripts; asking for
// them is refused by the permission first, then as unavailable.
void native_refuse(const Info& info) {
  auto* isolate = info.GetIsolate();
  const std::string kind = to_std_string(isolate, info[0]);
  const std::string what = to_std_string(isolate, info[1]);
  const auto& permissions = impl_of(info).permissions;
  auto st = kind == "run" ? permissions.check_run(what) : permissions.check_ffi(what);
  if (!st) {
    throw_op_error(isolate, st.error());
    return;
  }
  throw_error(isolate, kind == "run" ? "korvel: scripts cannot start subprocesses"
                                     : "korvel: scripts cannot call foreign functions");
}

// Compiled code of the web globals, shared by every runtime of the process.
struct CodeCache {
  std::mutex mutex;
  std::string bytes;
};
CodeCache& web_globals_cache() {
  static CodeCache cache;
  return cache;
}

void set_function(v8::Local<v8::Context> context, v8::Local<v8::Object> target, const char* name,
                  v8::FunctionCallback callback) {
  auto* isolate = context->GetIsolate();
  auto function = v8::Function::New(context, callback).ToLocalChecked();
  discard(target->Set(context, v8_text_or_empty(isolate, name), function));
}

}  // namespace

void forget_script_code_cache() {
  auto& cache = web_globals_cache();
  std::lock_guard lock(cache.mutex);
  cache.bytes.clear();
}

Status ScriptRuntime::Impl::install_long_text_guards(v8::Local<v8::Context> context) {
  v8::HandleScope scope(isolate);
  v8::TryCatch try_catch(isolate);
  auto core = v8::Object::New(isolate);
  // One character of a text split by a regular expression can cost a new
  // string and an element (about 40 bytes); the texts this lets through stay
  // within the room the heap gives a terminated call, and below the 2^26
  // matches whose result V8 cannot hold.
  const auto longest = std::min<std::size_t>(options.memory.heap / 16, std::size_t{1} << 25);
  discard(core->Set(context, v8_text(isolate, "longestText"), v8::Number::New(isolate, static_cast<double>(longest))));
  v8::Local<v8::Value> args[] = {core};
  const auto install = [&](std::string_view name, std::string_view source) {
    v8::ScriptOrigin origin(isolate, v8_text_or_empty(isolate, name));
    v8::Local<v8::Script> script;
    v8::Local<v8::Value> installer;
    return v8::Script::Compile(context, v8_text_or_empty(isolate, source), &origin).ToLocal(&script) &&
           script->Run(context).ToLocal(&installer) && installer->IsFunction() &&
           !installer.As<v8::Function>()->Call(context, v8::Undefined(isolate), 1, args).IsEmpty();
  };
  if (!install("ext:core/long_text_guards.js", kLongTextGuardsSource)) {
    return make_error("failed to install the long text guards", caught_error(context, try_catch));
  }
  if (!install("ext:core/long_array_guards.js", kLongArrayGuardsSource)) {
    return make_error("failed to install the long array guards", caught_error(context, try_catch));
  }
  return {};
}

Status ScriptRuntime::Impl::install_web_globals(v8::Local<v8::Context> context) {
  v8::HandleScope scope(isolate);
  v8::TryCatch try_catch(isolate);
  auto core = v8::Object::New(isolate);
  set_function(context, core, "print", native_print);
  set_function(context, core, "now", native_now);
  set_function(context, core, "setTimer", native_set_timer);
  set_function(context, core, "clearTimer", native_clear_timer);
  set_function(context, core, "enqueueMicrotask", native_enqueue_microtask);
  set_function(context, core, "reportUncaught", native_report_uncaught);
  set_function(context, core, "encodeUtf8", native_encode_utf8);
  set_function(context, core, "decodeUtf8", native_decode_utf8);
  set_function(context, core, "parseUrl", native_parse_url);
  set_function(context, core, "structuredClone", native_structured_clone);
  set_function(context, core, "readTextFile", native_read_text_file);
  set_function(context, core, "writeTextFile", native_write_text_file);
  set_function(context, core, "envGet", native_env_get);
  set_function(context, core, "refuse", native_refuse);
  set_function(context, core, "fillRandom", native_fill_random);
  set_function(context, core, "nodeBuiltin", native_node_builtin);
  set_function(context, core, "mapPosition", native_map_position);
  install_fetch_natives(context, core);
  install_web_storage_natives(context, core);
  const double origin_ms =
      std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
  discard(core->Set(context, v8_text(isolate, "timeOrigin"), v8::Number::New(isolate, origin_ms)));

  auto& cache = web_globals_cache();
  std::string cached;
  {
    std::lock_guard lock(cache.mutex);
    cached = cache.bytes;
  }
  v8::ScriptOrigin origin(isolate, v8_text(isolate, "ext:core/web_globals.js"));
  auto* cached_data = cached.empty() ? nullptr
                                     : new v8::ScriptCompiler::CachedData(
                                           reinterpret_cast<const std::uint8_t*>(cached.data()),
                                           static_cast<int>(cached.size()));
  v8::ScriptCompiler::Source source(v8_text_or_empty(isolate, kWebGlobalsSource), origin, cached_data);
  v8::Local<v8::Script> script;
  if (!v8::ScriptCompiler::Compile(context, &source,
                                   cached_data ? v8::ScriptCompiler::kConsumeCodeCache
                                               : v8::ScriptCompiler::kEagerCompile)
           .ToLocal(&script)) {
    return make_error("failed to compile the web globals", caught_error(context, try_catch));
  }
  v8::Local<v8::Value> installer;
  if (!script->Run(context).ToLocal(&installer) || !installer->IsFunction()) {
    return make_error("failed to run the web globals", caught_error(context, try_catch));
  }
  v8::Local<v8::Value> args[] = {core};
  if (installer.As<v8::Function>()->Call(context, v8::Undefined(isolate), 1, args).IsEmpty()) {
    return make_error("failed to install the web globals", caught_error(context, try_catch));
  }
  v8::Local<v8::Value> formatter;
  if (core->Get(context, v8_text(isolate, "formatStack")).ToLocal(&formatter) && formatter->IsFunction()) {
    format_stack.Reset(isolate, formatter.As<v8::Function>());
  }
  if (cached_data == nullptr || source.GetCachedData()->rejected) {
    std::unique_ptr<v8::ScriptCompiler::CachedData> data(v8::ScriptCompiler::CreateCodeCache(script->GetUnboundScript()));
    if (data) {
      std::lock_guard lock(cache.mutex);
      cache.bytes.assign(reinterpret_cast<const char*>(data->data), static_cast<std::size_t>(data->length));
    }
  }

  if (auto st = install_long_text_guards(context); !st) return st;

  v8::ScriptOrigin helper_origin(isolate, v8_text(isolate, "ext:core/then_namespace.js"));
  v8::Local<v8::Script> helper;
  v8::Local<v8::Value> function;
  if (!v8::Script::Compile(context, v8_text_or_empty(isolate, kThenNamespaceSource), &helper_origin).ToLocal(&helper) ||
      !helper->Run(context).ToLocal(&function)) {
    return make_error("failed to compile the module helpers", caught_error(context, try_catch));
  }
  then_namespace.Reset(isolate, function.As<v8::Function>());
  return {};
}

}  // namespace korvel::script::js_runtime
