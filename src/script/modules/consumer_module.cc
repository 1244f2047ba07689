/*
 * Turns a consumer URL into the source of an ES module whose exports are interop handles made by
 * globalThis.__korvel_interop_consumer. The URL is parsed into a kind, a producer and perhaps one
 * handle name. The names the producer offers then come from fixed tables for a platform producer,
 * from the handles already known for a package, or from fetching the package and reading its entry
 * module. module_text writes the exports from that list, and a URL that fits nothing yields an
 * error worded for the script's author.
 */
#include "script/modules/consumer_module.h"

#include <algorithm>
#include <array>
#include <optional>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "base/ascii.h"
#include "base/log.h"
#include "script/js_runtime/module_host.h"
#include "script/package/module_urls.h"

namespace korvel::script::modules {
namespace {

using package::InteropKind;

// Created on first use and shared by later calls.
const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_script::modules::consumer");
  return l;
}

struct KindWords {
  std::string_view word;  // the consumer factory's method: "state"
  std::string_view name;  // what authors write: "korvel:state"
};

// The return after the switch is reached only by a value outside the three kinds.
KindWords words_of(InteropKind kind) {
  switch (kind) {
    case InteropKind::State: return {"state", "korvel:state"};
    case InteropKind::Event: return {"event", "korvel:events"};
    case InteropKind::Procedure: return {"procedure", "korvel:procedures"};
  }
  return {"state", "korvel:state"};
}

// Holds either host, or owner and package, never both. The parser refuses empty segments, so a
// non-empty host is enough to tell a platform producer from a package.
struct ConsumerUrl {
  InteropKind kind = InteropKind::State;
  // A platform producer ("gmcp"), or a package's owner and name.
  std::string host;
  std::string owner;
  std::string package;
  // Unset when the URL asks for everything of its kind; never set to an empty string.
  std::optional<std::string> handle;
};

// Keeps empty pieces so the caller can refuse them: "a/" gives "a" and "", and an empty path gives
// one empty piece. The pieces are views into the given path and must not outlive it.
std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    out.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

std::optional<ConsumerUrl> parse_consumer_url(std::string_view url) {
  ConsumerUrl out;
  constexpr std::array<std::pair<std::string_view, InteropKind>, 3> kSchemes = {{
      {"korvel-state:///", InteropKind::State},
      {"korvel-events:///", InteropKind::Event},
      {"korvel-procedures:///", InteropKind::Procedure},
  }};
  std::string_view rest;
  bool matched = false;
  for (const auto& [prefix, kind] : kSchemes) {
    if (url.starts_with(prefix)) {
      out.kind = kind;
      rest = url.substr(prefix.size());
      matched = true;
      break;
    }
  }
  if (!matched) return std::nullopt;
  std::string_view path = rest;
  if (const auto q = rest.find('?'); q != std::string_view::npos) {
    path = rest.substr(0, q);
    // A query must carry a non-empty "h"; without one the whole URL is invalid rather than read as
    // a bare import.
    auto handle = package::query_value(rest.substr(q + 1), "h");
    if (!handle || handle->empty()) return std::nullopt;
    out.handle = std::move(*handle);
  }
  const auto segments = split_path(path);
  // Refuses doubled, leading and trailing slashes, such as "pkg//tools" or "host/sys/".
  if (std::any_of(segments.begin(), segments.end(), [](std::string_view s) { return s.empty(); })) return std::nullopt;
  if (segments.size() == 2 && segments[0] == "host") {
    out.host = std::string(segments[1]);
  } else if (segments.size() == 3 && segments[0] == "pkg") {
    out.owner = std::string(segments[1]);
    out.package = std::string(segments[2]);
  } else {
    return std::nullopt;
  }
  return out;
}

// A JSON string doubles as a JavaScript literal, so quotes and backslashes in a name cannot break
// the generated source. Bytes that are not UTF-8 are replaced instead of making dump throw.
std::string js_string(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// `names` in declaration order; only `pick`, when given, is emitted, and
// it becomes the default export.
std::string module_text(std::string_view spec, InteropKind kind, const std::vector<std::string>& names,
                        std::optional<std::size_t> pick) {
  std::string out = fmt::format("const __c = globalThis.__korvel_interop_consumer({});\n", js_string(spec));
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Locals are numbered by position in the full list, so a picked handle keeps its index: pick 1
    // of "a" and "b" emits only __h1, and the default export below refers to that same number.
    if (pick && *pick != i) continue;
    const std::string& name = names[i];
    out += fmt::format("const __h{} = __c.{}({});\n", i, words_of(kind).word, js_string(name));
    // The export name is a string literal, so a handle name need not be an identifier.
    out += fmt::format("export {{ __h{} as {} }};\n", i, js_string(name));
    const std::string folded = package::fold_interop_name(name);
    // The folded spelling is a second name for the same handle. When folding changes nothing it
    // must be left out, since exporting one name twice is a syntax error.
    if (folded != name) out += fmt::format("export {{ __h{} as {} }};\n", i, js_string(folded));
  }
  if (pick) out += fmt::format("export default __h{};\n", *pick);
  return out;
}

// One handle goes out both under the producer's name and as the default, so import gmcp and import
// { gmcp } give the same object.
std::string whole_tree_module(std::string_view producer) {
  return fmt::format("const __c = globalThis.__korvel_interop_consumer({});\nconst __h0 = __c.state(\"\");\n"
                     "export {{ __h0 as {} }};\nexport default __h0;\n",
                     js_string(producer), js_string(producer));
}

constexpr std::array<std::string_view, 4> kSysEvents = {"connect", "disconnect", "send", "receive"};
constexpr std::array<std::string_view, 1> kMapEvents = {"room"};
constexpr std::array<std::string_view, 2> kProtocolEvents = {"ready", "closed"};

// The names a platform producer publishes of a kind, or its refusal.
Result<std::vector<std::string>> platform_names(const ConsumerUrl& u) {
  const std::string_view k = words_of(u.kind).name;
  const std::string& p = u.host;
  const bool protocol = p == "gmcp" || p == "msdp";
  // Refused before the kind is looked at, so each kind gives the same answer.
  if (p == "user") return make_error(fmt::format("{}/{} is reserved for the platform but not published in this build", k, p));
  if (u.kind == InteropKind::Event) {
    std::vector<std::string> names;
    if (p == "sys") names.assign(kSysEvents.begin(), kSysEvents.end());
    if (p == "map") names.assign(kMapEvents.begin(), kMapEvents.end());
    if (protocol) names.assign(kProtocolEvents.begin(), kProtocolEvents.end());
    // Only events have tables here. Other kinds, and events of an unknown producer, fall through
    // to the refusal.
    if (!names.empty()) return names;
  }
  std::string hint;
  if (p == "sys" || p == "map") {
    hint = fmt::format("{} publishes events; import from korvel:events/{}", p, p);
  } else if (protocol) {
    // State of these two producers is answered by consumer_module_text before this call, so this
    // hint serves procedure imports.
    hint = fmt::format("{} publishes state and events; import from korvel:state/{} or korvel:events/{}", p, p, p);
  }
  return make_error(fmt::format("{}/{} does not exist — {}", k, p, hint));
}

// A package's names of the URL's kind, and what it declares of the others.
struct PackageNames {
  // In declaration order; the position in this list is the index module_text takes as its pick.
  std::vector<std::string> of_kind;
  // Kept whole so that a failed lookup can say the name exists under another kind. It stays empty
  // for platform producers.
  std::vector<package::InteropHandle> all;
};

// The producer fetched and its entry module's handles read; the failures
// name the consumer URL's kind and package.
Result<std::vector<package::InteropHandle>> fetched_handles(const ConsumerUrl& u, const ProducerFetch& fetch) {
  const std::string_view k = words_of(u.kind).name;
  const package::PackageKey key{u.owner, u.package};
  auto resolved = fetch.fetch(key);
  if (!resolved) {
    // The attached detail names the package as unavailable. The later failures, where the package
    // was fetched but its entry module could not be used, carry no such detail.
    return std::unexpected(
        Error(fmt::format("cannot consume {}/{}/{}: the producer package could not be fetched ({})", k, u.owner,
                          u.package, resolved.error().message()))
            .with_detail(std::make_shared<js_runtime::UnavailablePackage>(
                fmt::format("korvel://{}/{}", u.owner, u.package))));
  }
  const package::ResolvedPackage& producer = **resolved;
  auto entry = producer.resolve_module(std::nullopt);
  if (!entry) return make_error(fmt::format("cannot consume {}/{}/{}: {}", k, u.owner, u.package, entry.error().message()));
  if (!fetch.extract) {
    return make_error(fmt::format("cannot consume {}/{}/{}: this runtime has no parser for its entry module", k,
                                  u.owner, u.package));
  }
  // The URL is built from the fetched package's own key and version, not from the spelling in the
  // consumer URL.
  auto found = fetch.extract(package::canonical_url(producer.key(), producer.version, (*entry)->subpath), (*entry)->text);
  if (!found) {
    return make_error(fmt::format("cannot consume {}/{}/{}: its entry module failed to parse: {}", k, u.owner,
                                  u.package, found.error().message()));
  }
  // Duplicates and diagnostics are only logged; the import goes on with the handles that were
  // read.
  if (!found->duplicates.empty()) {
    log()->warn("korvel: package {}/{} declares duplicate interop handle name(s): {} (first declaration wins)", u.owner,
                u.package, fmt::join(found->duplicates, ", "));
  }
  for (const auto& d : found->diagnostics) log()->warn("korvel: package {}/{}: {}", u.owner, u.package, d);
  return std::move(found->handles);
}

Result<PackageNames> package_names(const ConsumerUrl& u, const ProducerHandles* producers, const ProducerFetch* fetch) {
  const std::string_view k = words_of(u.kind).name;
  // Covers both a null pointer and a fetcher whose function is not set.
  const bool can_fetch = fetch != nullptr && fetch->fetch;
  if (producers == nullptr && !can_fetch) {
    return make_error(fmt::format("consuming {}/{}/{} requires a package provider", k, u.owner, u.package));
  }
  PackageNames out;
  // Known handles are looked up in lower case, while a fetch is given the owner and name as the
  // URL spells them. The default iterator is only a filler: the test below checks producers before
  // touching it.
  const auto it = producers != nullptr ? producers->find(package::PackageKey{ascii_lower(u.owner), ascii_lower(u.package)})
                                       : ProducerHandles::const_iterator{};
  if (producers != nullptr && it != producers->end()) {
    // Known handles win, so a fetch happens only for a package that is not among them.
    out.all = it->second;
  } else if (can_fetch) {
    auto handles = fetched_handles(u, *fetch);
    if (!handles) return std::unexpected(std::move(handles.error()));
    out.all = std::move(*handles);
  } else {
    return std::unexpected(
        Error(fmt::format("cannot consume {}/{}/{}: the producer package could not be fetched ({})", k, u.owner,
                          u.package, "it is not installed in this session"))
            .with_detail(std::make_shared<js_runtime::UnavailablePackage>(
                fmt::format("korvel://{}/{}", u.owner, u.package))));
  }
  for (const auto& h : out.all) {
    if (h.kind == u.kind) out.of_kind.push_back(h.name);
  }
  return out;
}

}  // namespace

Result<std::string> consumer_module_text(std::string_view url, const ProducerHandles* producers,
                                         const ProducerFetch* fetch) {
  const auto u = parse_consumer_url(url);
  if (!u) return make_error(fmt::format("invalid kind-scheme url {}", url));
  const KindWords words = words_of(u->kind);
  const bool platform = !u->host.empty();
  std::string spec;
  PackageNames names;
  if (platform) {
    const std::string& p = u->host;
    // The state of these producers is one tree without listed names, so it is answered before any
    // lookup, and asking for a single handle in it is an error.
    if (u->kind == InteropKind::State && (p == "gmcp" || p == "msdp")) {
      if (u->handle) {
        return make_error(fmt::format(
            "{}/{} exports a single handle over the whole {} tree; import it bare: import {} from \"{}/{}\"",
            words.name, p, p, p, words.name, p));
      }
      return whole_tree_module(p);
    }
    auto listed = platform_names(*u);
    if (!listed) return std::unexpected(listed.error());
    names.of_kind = std::move(*listed);
    spec = p;
  } else {
    auto listed = package_names(*u, producers, fetch);
    if (!listed) return std::unexpected(listed.error());
    names = std::move(*listed);
    spec = fmt::format("korvel://{}/{}", u->owner, u->package);
  }
  // Exports everything of the kind, without a default. A package that declares nothing of this
  // kind still yields a module, just one with no exports.
  if (!u->handle) return module_text(spec, u->kind, names.of_kind, std::nullopt);
  const std::string wanted = package::fold_interop_name(*u->handle);
  for (std::size_t i = 0; i < names.of_kind.size(); ++i) {
    // Both sides are folded, so spellings that fold alike match, and the first declared match
    // wins. The full list goes along with the index to keep the numbering.
    if (package::fold_interop_name(names.of_kind[i]) == wanted) return module_text(spec, u->kind, names.of_kind, i);
  }
  std::string suffix;
  const package::InteropHandle* elsewhere = nullptr;
  for (const auto& h : names.all) {
    if (h.kind != u->kind && package::fold_interop_name(h.name) == wanted) {
      elsewhere = &h;
      break;
    }
  }
  // A match under another kind is the more useful hint, so it takes the place of the list of
  // declared names.
  if (elsewhere != nullptr) {
    suffix = fmt::format(" — it is declared as a {} handle; import it from {}/…", words_of(elsewhere->kind).word,
                         words_of(elsewhere->kind).name);
  } else if (!names.of_kind.empty()) {
    suffix = fmt::format(" (declared: {})", fmt::join(names.of_kind, ", "));
  }
  return make_error(fmt::format("{} declares no {} handle named {}{}", spec, words.word, *u->handle, suffix));
}

}  // namespace korvel::script::modules
