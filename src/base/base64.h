#pragma once

// Base64 in the standard alphabet with padding (RFC 4648), as data: URLs
// carry it.

#include <string>
#include <string_view>

namespace korvel {

std::string base64_encode(std::string_view bytes);

}  // namespace korvel
