#include "core/lines/utf8.h"

namespace korvel::lines {

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  Utf8Decoder decoder;
  auto put = [&](char32_t c) { append_utf8(out, c); };
  for (unsigned char b : bytes) decoder.feed(b, put);
  decoder.finish(put);
  return out;
}

}  // namespace korvel::lines
