#pragma once

#include <string>

namespace korvel::script::modules {

enum class ModuleType { JavaScript, Json };

// What loading a module URL gives the runtime.
struct ModuleSource {
  ModuleType type = ModuleType::JavaScript;
  std::string code;
  // The URL the runtime registers the module under. A package imported by
  // its marker URL is found under its canonical URL: `requested_url` keeps
  // the marker, and the runtime makes it lead to the same module.
  std::string url;
  std::string requested_url;
};

}  // namespace korvel::script::modules
