#pragma once

// The packed form in which a script's styled echo crosses into native code:
// one text, one table of 32-bit records and one array of click handlers, so
// that an echo costs the same few conversions whatever its number of runs.
//
// Records: [L lines, S send links, L line blocks, S send lengths]. A line
// block is its run count R and R runs of four words: length in UTF-16 units,
// foreground word, background word, link word. The text holds the S send
// commands, then every run's text, in record order. Lengths count UTF-16
// units (a character above U+FFFF counts two) because the packer measures
// script strings; the text itself arrives here as UTF-8.
//
// Colour word: 0 unset; 0x01rrggbb; 0x02 with index (bits 0-2) and bright
// (bit 3); 0x03 with 0 default, 1 echo, 2 output, 3 warn.
// Link word: 0 none; 0x40000000 | send index; 0x80000000 | callback index.

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "core/lines/styled_line.h"

namespace korvel::lines {

// Why a payload was refused; `text` is what the user sees after "korvel: ".
struct PackedError {
  std::string_view text;
  friend bool operator==(const PackedError&, const PackedError&) = default;
};

// What a callback link of the decoded lines carries: the id registered for
// each index of the callbacks array, the isolate's token and the session.
struct PackedCallbacks {
  std::span<const std::uint64_t> ids;
  SharedText isolate_token;
  std::uint32_t session = 0;
};

// Checks the whole payload without building anything. `text` is valid UTF-8.
std::expected<void, PackedError> packed_validate(std::string_view text, std::span<const std::uint32_t> records,
                                                 std::size_t callback_count);

// The lines of a payload, one shared line each. Fails like `packed_validate`
// on a malformed payload (trailing records or text are not looked at).
// Run texts lose their control characters; an unset foreground is echo, an
// unset or default background the terminal's own.
std::expected<std::vector<SharedStyledLine>, PackedError> packed_echo_lines(std::string_view text,
                                                                            std::span<const std::uint32_t> records,
                                                                            const PackedCallbacks& callbacks);

}  // namespace korvel::lines
