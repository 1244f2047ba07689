// The native half of the Node built-ins: files checked against the
// runtime's read and write grants, the environment filtered by its env
// grants, randomness and hashes from OpenSSL, and the compiler of the
// CommonJS module wrapper. The script half (node_builtins_js.cc) is
// compiled the first time a runtime needs it.

#include "script/js_runtime/node_builtins.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "script/js_runtime/counting_allocator.h"
#include "script/js_runtime/node_builtins_js.h"
#include "script/js_runtime/runtime_impl.h"

// Node built-ins reach a script in two steps. node_builtins runs the script half, hands it an
// object full of the native functions below, and keeps the layer it returns in node_layer.
// node_builtin_module then asks that layer for one built-in and wraps it in a synthetic V8 module,
// whose exports builtin_module_steps fills when V8 evaluates it. The natives that need the
// runtime's options or permissions find them through the isolate. A native that throws leaves the
// exception pending and returns at once without a value, and the file natives ask allowed before
// they touch a path.
extern char** environ;

namespace korvel::script::js_runtime {
namespace {

using Info = v8::FunctionCallbackInfo<v8::Value>;

// Names without the "node:" prefix, in the order the script half and the "not handled" message
// receive them. The array size must follow the list: too small does not compile, too large adds
// empty names that the lookups below would match.
constexpr std::array<std::string_view, 19> kBuiltins = {
    "assert", "assert/strict", "buffer", "crypto",  "events", "fs",     "fs/promises",
    "module", "os",            "path",   "path/posix", "process", "querystring", "string_decoder",
    "timers", "timers/promises", "url",   "util",    "util/types"};

// Names that belong to Node but have no module here. They are kept apart from kBuiltins so that a
// caller can tell a known Node name from an ordinary package name.
constexpr std::array<std::string_view, 32> kUnprovided = {
    "async_hooks", "child_process", "cluster", "console", "constants", "dgram", "diagnostics_channel", "dns",
    "dns/promises", "domain", "http", "http2", "https", "inspector", "net", "perf_hooks", "punycode", "readline",
    "readline/promises", "repl", "stream", "stream/promises", "stream/web", "sys", "tls", "trace_events", "tty", "v8",
    "vm", "wasi", "worker_threads", "zlib"};

// The callbacks are plain functions with no data bound to them, so the isolate is their only way
// back to the runtime they serve.
ScriptRuntime::Impl& impl_of(const Info& info) { return ScriptRuntime::Impl::of(info.GetIsolate()); }

// A number outside this list reads as EIO, but throw_fs_error still puts the real number in errno
// and its own text in the message.
std::string_view error_code(int error) {
  switch (error) {
    case ENOENT: return "ENOENT";
    case EEXIST: return "EEXIST";
    case ENOTDIR: return "ENOTDIR";
    case EISDIR: return "EISDIR";
    case EACCES: return "EACCES";
    case EPERM: return "EPERM";
    case ENOTEMPTY: return "ENOTEMPTY";
    case ENOSPC: return "ENOSPC";
    case EROFS: return "EROFS";
    case ELOOP: return "ELOOP";
    case ENAMETOOLONG: return "ENAMETOOLONG";
    case EMFILE: return "EMFILE";
    default: return "EIO";
  }
}

// As Node words them: "ENOENT: no such file or directory, open '/x'", with
// code, errno, syscall and path set on the error.
void throw_fs_error(v8::Isolate* isolate, int error, std::string_view syscall, const std::string& path) {
  std::string reason = std::strerror(error);
  // strerror starts with a capital and Node's wording does not: "No such file or directory"
  // becomes "no such file or directory". The cast to unsigned char is needed because tolower is
  // undefined for negative values.
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  const std::string code(error_code(error));
  auto context = isolate->GetCurrentContext();
  auto exception = v8::Exception::Error(v8_text_or_empty(isolate, fmt::format("{}: {}, {} '{}'", code, reason, syscall, path)));
  if (exception->IsObject()) {
    auto object = exception.As<v8::Object>();
    discard(object->Set(context, v8_text(isolate, "code"), v8_text_or_empty(isolate, code)));
    // Node gives errno as a negative number: ENOENT, 2 on Linux, is set as -2.
    discard(object->Set(context, v8_text(isolate, "errno"), v8::Integer::New(isolate, -error)));
    discard(object->Set(context, v8_text(isolate, "syscall"), v8_text_or_empty(isolate, syscall)));
    discard(object->Set(context, v8_text(isolate, "path"), v8_text_or_empty(isolate, path)));
  }
  isolate->ThrowException(exception);
}

// False means that an exception is already pending, so the caller must return without throwing
// another. The callers run this before the system call, so a refused path is neither opened nor
// examined.
bool allowed(const Info& info, const std::string& path, bool write) {
  auto& impl = impl_of(info);
  // The packages the runtime installed are read without a grant.
  if (!write && impl.options.module_host && impl.options.module_host->installed_file(path)) return true;
  const auto& permissions = impl.permissions;
  auto st = write ? permissions.check_write(path) : permissions.check_read(path);
  if (st) return true;
  throw_op_error(info.GetIsolate(), st.error());
  return false;
}

// Copies the bytes into a buffer that V8 owns, so the caller's memory may go away afterwards. When
// ok comes back false, a RangeError is pending and the returned handle is empty and must not be
// used.
v8::Local<v8::Uint8Array> bytes_value(v8::Isolate* isolate, const void* data, std::size_t size, bool& ok) {
  auto store = new_backing_store(isolate, size);
  ok = static_cast<bool>(store);
  if (!store) {
    throw_range_error(isolate, fmt::format("no room for {} bytes", size));
    return {};
  }
  // A source of no bytes may have a null pointer, which memcpy does not accept even for size 0.
  if (size != 0) std::memcpy(store->Data(), data, size);
  return v8::Uint8Array::New(v8::ArrayBuffer::New(isolate, std::move(store)), 0, size);
}

// Borrows the bytes and does not copy them: the result is good only while the script's buffer
// lives and keeps its store. A value that is not a view gives no bytes instead of an error.
std::string_view view_of(v8::Local<v8::Value> value) {
  if (!value->IsArrayBufferView()) return {};
  auto view = value.As<v8::ArrayBufferView>();
  auto store = view->Buffer()->GetBackingStore();
  // A view may cover only part of its buffer: with offset 4 and length 8 over 16 bytes, this gives
  // bytes 4 to 11.
  return {static_cast<const char*>(store->Data()) + view->ByteOffset(), view->ByteLength()};
}

void native_read_file(const Info& info) {
  auto* isolate = info.GetIsolate();
  const std::string path = to_std_string(isolate, info[0]);
  if (!allowed(info, path, false)) return;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return throw_fs_error(isolate, errno, "open", path);
  std::string data;
  struct stat st {};
  // Opening a directory read-only succeeds, so it has to be recognised here for the script to get
  // EISDIR.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return throw_fs_error(isolate, EISDIR, "read", path);
  }
  char chunk[65536];
  // Reads until the end of the file instead of trusting st_size, which is 0 for files such as
  // those in /proc and can change while the file is read.
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close may overwrite errno, so the number is saved before the descriptor is released.
      const int error = errno;
      ::close(fd);
      return throw_fs_error(isolate, error, "read", path);
    }
    if (n == 0) break;
    // Checked before the append, so data never grows past what one Uint8Array can hold.
    if (data.size() + static_cast<std::size_t>(n) > static_cast<std::size_t>(v8::TypedArray::kMaxLength)) {
      ::close(fd);
      return throw_range_error(isolate, fmt::format("{} is too large to read", path));
    }
    data.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  bool ok = false;
  auto out = bytes_value(isolate, data.data(), data.size(), ok);
  if (ok) info.GetReturnValue().Set(out);
}

void native_write_file(const Info& info) {
  auto* isolate = info.GetIsolate();
  const std::string path = to_std_string(isolate, info[0]);
  if (!allowed(info, path, true)) return;
  // Points straight into the script's buffer. No script runs between here and the last write, so
  // the bytes stay in place. If the argument is not a view, data is empty and the file is still
  // created, or truncated when not appending.
  const std::string_view data = view_of(info[1]);
  const bool append = info[2]->BooleanValue(isolate);
  // Without append, the old content is gone as soon as the open succeeds. Mode 0666 is what a new
  // file asks for, and the process umask then takes bits away.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0666);
  if (fd < 0) return throw_fs_error(isolate, errno, "open", path);
  std::size_t done = 0;
  while (done < data.size()) {
    // write may take fewer bytes than it was offered: if it takes 60 of 100, done becomes 60 and
    // the next turn offers the last 40 from there. An interrupted call is repeated from the same
    // place.
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return throw_fs_error(isolate, error, "write", path);
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// Whole seconds and nanoseconds become one number of milliseconds: 1 s and 500000000 ns give 1000
// + 500 = 1500. The fraction below a millisecond is kept.
double ms(const struct timespec& t) { return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6; }

// [kind, size, mtimeMs, atimeMs, ctimeMs, mode, ino, nlink, uid, gid]; kind
// is "file", "directory", "symlink" or "other".
void native_stat(const Info& info) {
  auto* isolate = info.GetIsolate();
  const std::string path = to_std_string(isolate, info[0]);
  const bool follow = info[1]->BooleanValue(isolate);
  if (!allowed(info, path, false)) return;
  struct stat st {};
  // Only lstat sees a link itself, so the kind "symlink" appears only when follow is false. The
  // error names the call that was really made.
  if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) {
    return throw_fs_error(isolate, errno, follow ? "stat" : "lstat", path);
  }
  const char* kind = S_ISREG(st.st_mode) ? "file" : S_ISDIR(st.st_mode) ? "directory" : S_ISLNK(st.st_mode) ? "symlink" : "other";
  auto context = isolate->GetCurrentContext();
  auto out = v8::Array::New(isolate, 10);
  // The order is a contract with the script that reads the array by position, so a new field has
  // to be added on both sides.
  const double numbers[] = {static_cast<double>(st.st_size), ms(st.st_mtim), ms(st.st_atim), ms(st.st_ctim),
                            static_cast<double>(st.st_mode), static_cast<double>(st.st_ino),
                            static_cast<double>(st.st_nlink), static_cast<double>(st.st_uid),
                            static_cast<double>(st.st_gid)};
  discard(out->Set(context, 0, v8_text_or_empty(isolate, kind)));
  // Slot 0 holds the kind, so the nine numbers go to slots 1 to 9: the size, numbers[0], lands in
  // slot 1.
  for (std::uint32_t i = 0; i < 9; ++i) discard(out->Set(context, i + 1, v8::Number::New(isolate, numbers[i])));
  info.GetReturnValue().Set(out);
}

// [[name, kind], ...] in the order the directory gives them.
void native_readdir(const Info& info) {
  auto* isolate = info.GetIsolate();
  const std::string path = to_std_string(isolate, info[0]);
  if (!allowed(info, path, false)) return;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return throw_fs_error(isolate, errno, "scandir", path);
  auto context = isolate->GetCurrentContext();
  auto out = v8::Array::New(isolate);
  std::uint32_t at = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // The kind comes from the directory entry itself, with no stat for each name, so a link is
    // listed as "symlink" whatever it points to.
    const char* kind = entry->d_type == DT_REG ? "file" : entry->d_type == DT_DIR ? "directory" : entry->d_type == DT_LNK ? "symlink" : "other";
    auto pair = v8::Array::New(isolate, 2);
    discard(pair->Set(context, 0, v8_text_or_empty(isolate, name)));
    discard(pair->Set(context, 1, v8_text_or_empty(isolate, kind)));
    discard(out->Set(context, at++, pair));
  }
  ::closedir(dir);
  info.GetReturnValue().Set(out);
}

void native_mkdir(const Info& info) {
  auto* isolate = info.GetIsolate();
  const std::string path = to_std_string(isolate, info[0]);
  const bool recursive = info[1]->BooleanValue(isolate);
  if (!allowed(info, path, true)) return;
  if (!recursive) {
    // Without recursive, a directory that already exists is an error, EEXIST.
    if (::mkdir(path.c_str(), 0777) != 0) throw_fs_error(isolate, errno, "mkdir", path);
    return;
  }
  std::string partial;
  std::size_t start = 0;
  // Makes each leading part of the path in turn. For "/a/b" the parts are "", "/a" and "/a/b": the
  // empty one before the root slash is skipped, and start then becomes 5, past the length 4, which
  // ends the loop.
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    partial = path.substr(0, slash);
    start = slash + 1;
    if (partial.empty()) continue;
    // EEXIST is expected for parents that are already there, which also covers a trailing or
    // doubled slash. The error names the whole path the script asked for, not the part that
    // failed.
    if (::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) return throw_fs_error(isolate, errno, "mkdir", path);
  }
  struct stat st {};
  // EEXIST was let through above even when the name belongs to a plain file, so the last part is
  // checked to be a directory.
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) throw_fs_error(isolate, ENOTDIR, "mkdir", path);
}

// Only the variables the runtime may read.
void native_env(const Info& info) {
  auto* isolate = info.GetIsolate();
  auto context = isolate->GetCurrentContext();
  const auto& permissions = impl_of(info).permissions;
  auto out = v8::Object::New(isolate);
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view pair = *entry;
    const std::size_t eq = pair.find('=');
    // An entry is split at its first "=", so "A=b=c" gives A the value "b=c". Entries with no "="
    // or with an empty name are passed over.
    if (eq == std::string_view::npos || eq == 0) continue;
    const std::string_view name = pair.substr(0, eq);
    // A refused variable is left out without an exception, so the script sees it as not set.
    if (!permissions.check_env(name)) continue;
    discard(out->Set(context, v8_text_or_empty(isolate, name), v8_text_or_empty(isolate, pair.substr(eq + 1))));
  }
  info.GetReturnValue().Set(out);
}

void native_cwd(const Info& info) {
  std::error_code ec;
  // The error_code form does not throw when the working directory cannot be read, for instance
  // because it was removed; the answer is then "/". A C++ exception must not pass through V8's
  // frames.
  const auto here = std::filesystem::current_path(ec);
  info.GetReturnValue().Set(v8_text_or_empty(info.GetIsolate(), ec ? "/" : here.string()));
}

void native_random_bytes(const Info& info) {
  auto* isolate = info.GetIsolate();
  const double wanted = info[0]->NumberValue(isolate->GetCurrentContext()).FromMaybe(-1);
  // Written as a negated range so that NaN, which fails every comparison, is refused too. The
  // upper bound is the largest int, the type in which RAND_bytes takes its length. A fraction is
  // cut off below: 2.9 gives 2 bytes.
  if (!(wanted >= 0 && wanted <= 2147483647.0)) return throw_range_error(isolate, "randomBytes: the size must be 0 to 2^31-1");
  std::string bytes(static_cast<std::size_t>(wanted), '\0');
  if (!bytes.empty() && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size())) != 1) {
    return throw_error(isolate, "randomBytes: the system's random source failed");
  }
  bool ok = false;
  auto out = bytes_value(isolate, bytes.data(), bytes.size(), ok);
  if (ok) info.GetReturnValue().Set(out);
}

// hash(algorithm, [chunks]) -> digest bytes; undefined for an unknown algorithm.
void native_hash(const Info& info) {
  auto* isolate = info.GetIsolate();
  auto context = isolate->GetCurrentContext();
  const std::string name = to_std_string(isolate, info[0]);
  const EVP_MD* md = EVP_get_digestbyname(name.c_str());
  // Returning without a value gives the script undefined, which leaves it to the script half to
  // report an unknown algorithm.
  if (md == nullptr || !info[1]->IsArray()) return;
  // The unique_ptr frees the context on every way out of this function, including the early
  // returns inside the loop.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) return throw_error(isolate, "createHash: OpenSSL failed");
  auto chunks = info[1].As<v8::Array>();
  for (std::uint32_t i = 0; i < chunks->Length(); ++i) {
    v8::Local<v8::Value> chunk;
    // Reading an element can run script and throw; the exception is then already pending.
    if (!chunks->Get(context, i).ToLocal(&chunk)) return;
    const std::string_view bytes = view_of(chunk);
    if (EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1) return throw_error(isolate, "createHash: OpenSSL failed");
  }
  // EVP_MAX_MD_SIZE is room for the longest digest; length then says how many bytes were really
  // written, 32 for SHA-256.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return throw_error(isolate, "createHash: OpenSSL failed");
  bool ok = false;
  auto out = bytes_value(isolate, digest, length, ok);
  if (ok) info.GetReturnValue().Set(out);
}

// compileFunction(code, url, [params]): a CommonJS module's wrapper,
// positions in the file's own text.
void native_compile_function(const Info& info) {
  auto* isolate = info.GetIsolate();
  auto context = isolate->GetCurrentContext();
  v8::Local<v8::String> code;
  // ToString may call the script's own toString, so a failure here means that its exception is
  // pending.
  if (!info[0]->ToString(context).ToLocal(&code)) return;
  std::vector<v8::Local<v8::String>> params;
  if (info[2]->IsArray()) {
    auto list = info[2].As<v8::Array>();
    for (std::uint32_t i = 0; i < list->Length(); ++i) {
      v8::Local<v8::Value> item;
      v8::Local<v8::String> name;
      if (!list->Get(context, i).ToLocal(&item) || !item->ToString(context).ToLocal(&name)) return;
      params.push_back(name);
    }
  }
  // The second argument names the source in stack frames and in syntax errors.
  v8::ScriptOrigin origin(isolate, info[1]);
  v8::ScriptCompiler::Source source(code, origin);
  v8::Local<v8::Function> function;
  // The names become the function's parameters and the code its body, with no wrapper text put
  // around it; a wrapper in the source would shift the reported positions. The 0 and nullptr say
  // that no extra scope objects are added.
  if (!v8::ScriptCompiler::CompileFunction(context, &source, params.size(), params.data(), 0, nullptr)
           .ToLocal(&function)) {
    return;  // the SyntaxError is pending
  }
  info.GetReturnValue().Set(function);
}

// resolveBare(specifier, fromFile): the host's answer for a package name,
// or undefined when the host has none to give.
void native_resolve_bare(const Info& info) {
  auto* isolate = info.GetIsolate();
  auto& impl = impl_of(info);
  if (!impl.options.module_host) return;
  // The answer has two layers. An empty optional means the host has no packages to look in, and
  // the script gets undefined; a held error becomes an exception; a held string is the file's
  // path.
  auto found = impl.options.module_host->resolve_require(to_std_string(isolate, info[0]), to_std_string(isolate, info[1]));
  if (!found) return;
  if (!*found) {
    auto exception = v8::Exception::Error(v8_text_or_empty(isolate, found->error().full()));
    // Scripts commonly test this code to tell a missing module from one that failed while it ran.
    discard(exception.As<v8::Object>()->Set(isolate->GetCurrentContext(), v8_text(isolate, "code"),
                                            v8_text(isolate, "MODULE_NOT_FOUND")));
    isolate->ThrowException(exception);
    return;
  }
  info.GetReturnValue().Set(v8_text_or_empty(isolate, **found));
}

void native_not_handled(const Info& info) {
  info.GetReturnValue().Set(
      v8_text_or_empty(info.GetIsolate(), node_not_handled_text(to_std_string(info.GetIsolate(), info[0]))));
}

void set_native(v8::Local<v8::Context> context, v8::Local<v8::Object> target, const char* name,
                v8::FunctionCallback callback) {
  auto* isolate = context->GetIsolate();
  discard(target->Set(context, v8_text_or_empty(isolate, name), v8::Function::New(context, callback).ToLocalChecked()));
}

// V8 calls this when it evaluates the synthetic module. It must set exactly the names
// node_builtin_module declared, as V8 refuses to set an export that was not declared. An empty
// return means that an exception is pending.
v8::MaybeLocal<v8::Value> builtin_module_steps(v8::Local<v8::Context> context, v8::Local<v8::Module> module) {
  auto* isolate = context->GetIsolate();
  auto& impl = ScriptRuntime::Impl::of(isolate);
  auto record = impl.record_of(module);
  if (!record) {
    throw_error(isolate, "built-in module without its value");
    return {};
  }
  auto object = record->builtin.Get(isolate);
  for (const std::string& name : record->builtin_names) {
    v8::Local<v8::Value> value;
    if (name == "default") {
      // The default export is the built-in's object itself. The named exports are values read from
      // it now, so a property replaced later is seen through the default export but not through
      // its named one.
      value = object;
    } else if (!object->Get(context, v8_text_or_empty(isolate, name)).ToLocal(&value)) {
      return {};
    }
    if (module->SetSyntheticModuleExport(isolate, v8_text_or_empty(isolate, name), value).IsNothing()) return {};
  }
  // V8 expects a promise from these steps. The work is already done, so it is resolved before it
  // is returned.
  auto resolver = v8::Promise::Resolver::New(context).ToLocalChecked();
  discard(resolver->Resolve(context, v8::Undefined(isolate)));
  return resolver->GetPromise();
}

// "node:fs/promises" gives "fs/promises". Without the prefix the result is empty.
std::string_view builtin_name(std::string_view url) {
  if (!url.starts_with("node:")) return {};
  return url.substr(5);
}

}  // namespace

// The span points at a constant with static lifetime, so callers may keep it.
std::span<const std::string_view> node_builtin_names() { return kBuiltins; }

// Takes the name with or without its prefix: "fs" and "node:fs" both match. The comparison is
// exact, so a subpath counts only when it is listed itself.
bool is_node_builtin(std::string_view name) {
  if (name.starts_with("node:")) name.remove_prefix(5);
  for (std::string_view known : kBuiltins) {
    if (known == name) return true;
  }
  return false;
}

bool is_unprovided_node_builtin(std::string_view name) {
  if (name.starts_with("node:")) name.remove_prefix(5);
  for (std::string_view known : kUnprovided) {
    if (known == name) return true;
  }
  return false;
}

std::string node_not_handled_text(std::string_view name) {
  if (name.starts_with("node:")) name.remove_prefix(5);
  // The format text supplies the first "node:" and the separator the others, so the list reads
  // "node:assert, node:assert/strict" and so on.
  return fmt::format("node built-in module node:{} is not handled: korvel's scripts have only node:{}", name,
                     fmt::join(kBuiltins, ", node:"));
}

bool ScriptRuntime::Impl::is_node_builtin_url(std::string_view url) const {
  // Stricter than is_node_builtin: a bare "fs" is not a module URL and gives false here.
  return url.starts_with("node:") && is_node_builtin(builtin_name(url));
}

Result<v8::Local<v8::Object>> ScriptRuntime::Impl::node_builtins(v8::Local<v8::Context> context) {
  // The layer is built once and shared by later calls. The handle is made in the caller's scope,
  // so the caller must have one open.
  if (!node_layer.IsEmpty()) return node_layer.Get(isolate);
  v8::EscapableHandleScope scope(isolate);
  // Catches what the script half throws, so that a failure leaves here as a Result and not as a
  // pending exception. caught_error has to read it while this object is still alive.
  v8::TryCatch try_catch(isolate);
  auto natives = v8::Object::New(isolate);
  set_native(context, natives, "readFile", native_read_file);
  set_native(context, natives, "writeFile", native_write_file);
  set_native(context, natives, "stat", native_stat);
  set_native(context, natives, "readdir", native_readdir);
  set_native(context, natives, "mkdir", native_mkdir);
  set_native(context, natives, "env", native_env);
  set_native(context, natives, "cwd", native_cwd);
  set_native(context, natives, "randomBytes", native_random_bytes);
  set_native(context, natives, "hash", native_hash);
  set_native(context, natives, "compileFunction", native_compile_function);
  set_native(context, natives, "notHandled", native_not_handled);
  set_native(context, natives, "resolveBare", native_resolve_bare);
  auto names = v8::Array::New(isolate);
  // The script half gets both name lists from here, so it needs no copy that could drift from the
  // C++ lookups.
  for (std::uint32_t i = 0; i < kBuiltins.size(); ++i) discard(names->Set(context, i, v8_text_or_empty(isolate, kBuiltins[i])));
  discard(natives->Set(context, v8_text(isolate, "builtins"), names));
  auto unprovided = v8::Array::New(isolate);
  for (std::uint32_t i = 0; i < kUnprovided.size(); ++i) {
    discard(unprovided->Set(context, i, v8_text_or_empty(isolate, kUnprovided[i])));
  }
  discard(natives->Set(context, v8_text(isolate, "unprovided"), unprovided));

  v8::ScriptOrigin origin(isolate, v8_text(isolate, "ext:node/builtins.js"));
  v8::Local<v8::Script> script;
  v8::Local<v8::Value> factory;
  // The source must evaluate to a function; that function takes the natives and returns the layer
  // object. The handles are filled from left to right, and the first failure stops the chain.
  if (!v8::Script::Compile(context, v8_text_or_empty(isolate, kNodeBuiltinsSource), &origin).ToLocal(&script) ||
      !script->Run(context).ToLocal(&factory) || !factory->IsFunction()) {
    return make_error("failed to compile the Node built-ins", caught_error(context, try_catch));
  }
  v8::Local<v8::Value> args[] = {natives};
  v8::Local<v8::Value> layer;
  if (!factory.As<v8::Function>()->Call(context, v8::Undefined(isolate), 1, args).ToLocal(&layer) || !layer->IsObject()) {
    return make_error("failed to set up the Node built-ins", caught_error(context, try_catch));
  }
  // Stored only after every step has succeeded, so a failed setup leaves node_layer empty and the
  // next call tries again.
  node_layer.Reset(isolate, layer.As<v8::Object>());
  // The scope frees its handles on return, so the result has to be escaped into the caller's
  // scope.
  return scope.Escape(layer.As<v8::Object>());
}

std::optional<Result<std::shared_ptr<ModuleRecord>>> ScriptRuntime::Impl::node_builtin_module(
    v8::Local<v8::Context> context, const std::string& url) {
  // An empty optional means that the URL is not a built-in's, which differs from an error: that
  // one means it is a built-in but could not be made.
  if (!is_node_builtin_url(url)) return std::nullopt;
  v8::HandleScope scope(isolate);
  v8::TryCatch try_catch(isolate);
  auto layer = node_builtins(context);
  if (!layer) return Result<std::shared_ptr<ModuleRecord>>(std::unexpected(std::move(layer.error())));
  v8::Local<v8::Value> get;
  v8::Local<v8::Value> value;
  // The layer knows its modules by bare name, so "node:fs" is asked for as "fs".
  v8::Local<v8::Value> args[] = {v8_text_or_empty(isolate, builtin_name(url))};
  if (!(*layer)->Get(context, v8_text(isolate, "builtin")).ToLocal(&get) || !get->IsFunction() ||
      !get.As<v8::Function>()->Call(context, v8::Undefined(isolate), 1, args).ToLocal(&value) || !value->IsObject()) {
    return Result<std::shared_ptr<ModuleRecord>>(
        make_error(fmt::format("failed to make {}", url), caught_error(context, try_catch)));
  }
  auto object = value.As<v8::Object>();
  auto record = std::make_shared<ModuleRecord>();
  record->url = url;
  record->builtin_names.push_back("default");
  v8::Local<v8::Array> keys;
  if (object->GetOwnPropertyNames(context, v8::ONLY_ENUMERABLE).ToLocal(&keys)) {
    for (std::uint32_t i = 0; i < keys->Length(); ++i) {
      v8::Local<v8::Value> key;
      // The filter lets symbols through, and index keys come as numbers. Neither can name an
      // export here, so both are skipped.
      if (!keys->Get(context, i).ToLocal(&key) || !key->IsString()) continue;
      std::string name = to_std_string(isolate, key);
      // "default" is already first in the list and stands for the whole object. A property of that
      // name is left out because a module may not declare an export twice.
      if (name != "default") record->builtin_names.push_back(std::move(name));
    }
  }
  std::vector<v8::Local<v8::String>> exports;
  for (const auto& name : record->builtin_names) exports.push_back(v8_text_or_empty(isolate, name));
  // This only declares the export names; their values are set when builtin_module_steps runs. The
  // record must therefore hold the object and be registered before the module is evaluated.
  auto module = v8::Module::CreateSyntheticModule(isolate, v8_text_or_empty(isolate, url), exports, builtin_module_steps);
  record->builtin.Reset(isolate, object);
  record->module.Reset(isolate, module);
  // The record is entered under the module's identity hash as well as its URL, because V8 hands
  // the evaluation steps only the module and not the URL it was made for.
  modules_by_hash.emplace(module->GetIdentityHash(), record);
  modules[url] = record;
  return Result<std::shared_ptr<ModuleRecord>>(record);
}

}  // namespace korvel::script::js_runtime
