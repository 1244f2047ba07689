#pragma once

// A second opinion the module loader asks after its own resolution: the
// place where registry specifiers ("jsr:") become the URLs of real files,
// and where a provider may serve the text behind a URL itself (a registry
// file, checked against the registry's checksum).

#include <string>
#include <string_view>

#include "base/error.h"
#include "script/js_runtime/module_host.h"

namespace korvel::script::modules {

class ImportProvider {
 public:
  virtual ~ImportProvider() = default;
  // False: not handled, the loader's own answer stands. Otherwise `done`
  // gets the URL to use on the runtime's thread, at once or later through
  // `post` when the answer needs the network.
  virtual bool resolve(std::string_view url, std::string_view referrer, js_runtime::ResolutionKind kind,
                       const js_runtime::PostToRuntime& post, js_runtime::Answer<std::string> done) = 0;
  // The same for the module text behind a URL, before it is transpiled.
  virtual bool load(std::string_view url, const js_runtime::PostToRuntime& post,
                    js_runtime::Answer<std::string> done) {
    (void)url;
    (void)post;
    (void)done;
    return false;
  }
};

}  // namespace korvel::script::modules
