/*
 * Hands the bytes to the decoder in core/lines, which does all the work.
 */
#include "core/telnet/utf8_lossy.h"

#include "core/lines/utf8.h"

namespace korvel::telnet {

std::string utf8_lossy(std::string_view bytes) { return lines::decode_utf8_lossy(bytes); }

}  // namespace korvel::telnet
