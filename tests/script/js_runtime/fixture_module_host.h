/*
 * Serves modules to a runtime under test from memory and records what it was asked for. A test
 * fills the maps through add and redirect; resolve then turns a specifier into a URL, and load
 * looks that URL up. Both write to their public list before anything can fail, so a test can also
 * check which requests were refused or never reached the host.
 */
#pragma once

// A module host for runtime tests: modules are an in-memory map from URL to
// text; specifiers resolve as URLs against their referrer.

#include <map>
#include <string>
#include <vector>

#include <boost/url.hpp>
#include <fmt/format.h>

#include "script/js_runtime/module_host.h"

namespace korvel::script::testing {

class FixtureModuleHost final : public js_runtime::ModuleHost {
 public:
  struct Module {
    std::string code;
    std::optional<std::string> source_map;
  };

  void add(std::string url, std::string code, std::optional<std::string> source_map = std::nullopt) {
    // Adding a URL again replaces its module.
    modules_[std::move(url)] = {std::move(code), std::move(source_map)};
  }
  // Requests for `from` are answered with the module at `to`.
  void redirect(std::string from, std::string to) { redirects_[std::move(from)] = std::move(to); }

  Result<std::string> resolve(std::string_view specifier, std::string_view referrer, js_runtime::ResolutionKind) override {
    resolved.emplace_back(specifier);
    // A specifier that is already a full URL is returned without looking at the referrer, which
    // may then be empty or no URL at all.
    if (auto absolute = boost::urls::parse_uri(specifier)) return std::string(absolute->buffer());
    auto base = boost::urls::parse_uri(referrer);
    auto reference = boost::urls::parse_uri_reference(specifier);
    if (!base || !reference) {
      return std::unexpected(Error(fmt::format("invalid URL: {}", specifier), ErrorKind::InvalidUrl));
    }
    boost::urls::url out;
    if (!boost::urls::resolve(*base, *reference, out)) return make_error(fmt::format("cannot resolve {}", specifier));
    return std::string(out.buffer());
  }

  Result<js_runtime::LoadedModule> load(std::string_view url, std::optional<std::string_view>) override {
    loaded.emplace_back(url);
    std::string found(url);
    // Follows one step only: a redirect whose target is itself redirected is looked up as a
    // module.
    if (auto r = redirects_.find(found); r != redirects_.end()) found = r->second;
    auto it = modules_.find(found);
    if (it == modules_.end()) return make_error(fmt::format("module not found: {}", url));
    js_runtime::LoadedModule out;
    // Reports the URL after the redirect, which also decides the kind below, so the caller can
    // tell it from the one requested.
    out.url = found;
    out.kind = found.ends_with(".json") ? js_runtime::ModuleKind::Json : js_runtime::ModuleKind::JavaScript;
    out.code = it->second.code;
    out.source_map = it->second.source_map;
    return out;
  }

  std::vector<std::string> resolved;
  std::vector<std::string> loaded;

 private:
  std::map<std::string, Module> modules_;
  std::map<std::string, std::string> redirects_;
};

}  // namespace korvel::script::testing
