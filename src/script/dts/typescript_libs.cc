/*
 * Exposes the included generated table as a view, valid while the program runs.
 */
#include "script/dts/typescript_libs.h"

#include <cstddef>

namespace korvel::script::dts {
namespace {
#include "script/typescript_libs.inc"
}  // namespace

std::span<const std::pair<std::string_view, std::string_view>> typescript_libs() { return kGeneratedLibs; }

}  // namespace korvel::script::dts
