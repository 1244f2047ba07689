#include "script/modules/typescript_source.h"

// The build passes the path of typescript.js, its version and its SHA-256
// (the digest also makes a changed compiler a different compile for ccache).
#if !defined(KORVEL_TYPESCRIPT_JS) || !defined(KORVEL_TYPESCRIPT_VERSION) || !defined(KORVEL_TYPESCRIPT_SHA256)
#error "the build must define KORVEL_TYPESCRIPT_JS, KORVEL_TYPESCRIPT_VERSION and KORVEL_TYPESCRIPT_SHA256"
#endif

asm(".section .rodata\n"
    ".global korvel_typescript_js_begin\n"
    "korvel_typescript_js_begin:\n"
    ".incbin \"" KORVEL_TYPESCRIPT_JS "\"\n"
    ".global korvel_typescript_js_end\n"
    "korvel_typescript_js_end:\n"
    ".byte 0\n"
    ".previous\n");

extern "C" const char korvel_typescript_js_begin[];
extern "C" const char korvel_typescript_js_end[];

namespace korvel::script::modules {

std::string_view typescript_source() {
  return {korvel_typescript_js_begin, static_cast<std::size_t>(korvel_typescript_js_end - korvel_typescript_js_begin)};
}

std::string_view typescript_version() { return KORVEL_TYPESCRIPT_VERSION; }

std::string_view typescript_source_digest() { return KORVEL_TYPESCRIPT_SHA256; }

}  // namespace korvel::script::modules
