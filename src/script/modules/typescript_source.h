#pragma once

// The TypeScript compiler's JavaScript (lib/typescript.js of the pinned npm
// package), built into the program so transpiling needs no files or network
// at run time.

#include <string_view>

namespace korvel::script::modules {

// ASCII text of the whole compiler.
std::string_view typescript_source();
// The compiler's version and a digest of its text, for naming code caches.
std::string_view typescript_version();
std::string_view typescript_source_digest();

}  // namespace korvel::script::modules
