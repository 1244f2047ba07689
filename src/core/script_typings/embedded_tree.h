#pragma once

// Folder trees the program carries as data, for writing into the editor
// workspace: each file with its path relative to the tree's root.

#include <span>
#include <string_view>

namespace korvel::script_typings {

struct EmbeddedFile {
  std::string_view path;
  std::string_view bytes;
};

// The Node type declarations (@types/node/...), pinned by the build.
std::span<const EmbeddedFile> node_types();
// The fetch types they import (node_modules/undici-types/...), written beside
// them so the import resolves.
std::span<const EmbeddedFile> undici_types();
// Names the carried trees' versions; another build with other trees has another.
std::string_view runtime_types_stamp();
// korvel-params.d.ts
std::string_view params_declarations();
// korvel-globals.d.ts: the runtime's globals the Node types lack, and the
// typing of npm:, jsr: and web imports.
std::string_view globals_declarations();

}  // namespace korvel::script_typings
