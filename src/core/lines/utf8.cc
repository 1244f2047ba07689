#include "core/lines/utf8.h"

namespace korvel::lines {

std::string decode_utf8_lossy(std::string_view bytes) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  Utf8Decoder decoder;
  std::size_t start = 0;  // first byte of the sequence being decoded
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (!decoder.pending()) {
      // Copy ASCII runs without per-byte checks.
      std::size_t j = i;
      while (j < bytes.size() && static_cast<std::uint8_t>(bytes[j]) < 0x80) ++j;
      out.append(bytes.substr(i, j - i));
      i = start = j;
      if (i == bytes.size()) break;
    }
    switch (decoder.feed(static_cast<std::uint8_t>(bytes[i]))) {
      case Utf8Decoder::Step::Pending:
        ++i;
        break;
      case Utf8Decoder::Step::Char:
        // Valid sequences are copied as they are.
        out.append(bytes.substr(start, i + 1 - start));
        ++i;
        break;
      case Utf8Decoder::Step::Invalid:
        out.append(kReplacement);
        ++i;
        break;
      case Utf8Decoder::Step::InvalidRedo:
        // The byte that broke the sequence starts the next one.
        out.append(kReplacement);
        break;
    }
  }
  if (decoder.pending()) out.append(kReplacement);
  return out;
}

}  // namespace korvel::lines
