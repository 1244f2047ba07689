#include "core/ansi/vt_processor.h"

#include <algorithm>
#include <utility>
#include <variant>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/ascii.h"
#include "base/log.h"
#include "base/percent_encoding.h"
#include "core/ansi/sgr.h"
#include "core/lines/utf8.h"

namespace korvel::ansi {
namespace {

using lines::LinkAction;
using lines::LinkSpan;
using lines::VtSpan;

const std::shared_ptr<spdlog::logger>& log() {
  static const std::shared_ptr<spdlog::logger> logger = korvel::logger("korvel_core::ansi");
  return logger;
}

bool is_plain_ascii(char c) { return c >= 0x20 && c <= 0x7E; }

// The end of the run of bytes 0x20-0x7E that starts at `i`, at most `limit`.
std::size_t plain_run_end(const char* data, std::size_t i, std::size_t limit) {
#if defined(__SSE2__)
  // Sixteen bytes at a time: as signed bytes, plain text is exactly
  // 0x1F < b < 0x7F (bytes from 0x80 on are negative).
  const __m128i low = _mm_set1_epi8(0x1F);
  const __m128i high = _mm_set1_epi8(0x7F);
  while (i + 16 <= limit) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i plain = _mm_and_si128(_mm_cmpgt_epi8(v, low), _mm_cmplt_epi8(v, high));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(plain));
    if (mask != 0xFFFF) return i + static_cast<std::size_t>(__builtin_ctz(~mask));
    i += 16;
  }
#endif
  while (i < limit && is_plain_ascii(data[i])) ++i;
  return i;
}

// The length of the run of well-formed UTF-8 sequences of two to four bytes
// (as the parser's decoder takes them) that starts at `i`, ending before
// `limit`, a C1 control (U+0080-U+009F, which the parser executes) or
// anything else; 0 when none starts there.
std::size_t multibyte_run_length(const char* data, std::size_t i, std::size_t limit) {
  lines::Utf8Decoder decoder;
  std::size_t end = i;  // after the last whole character
  for (std::size_t at = i; at < limit; ++at) {
    const auto b = static_cast<std::uint8_t>(data[at]);
    if (at == end && b < 0xC2) break;  // ASCII, or no lead byte
    const auto step = decoder.feed(b);
    if (step == lines::Utf8Decoder::Step::Pending) continue;
    if (step != lines::Utf8Decoder::Step::Char || decoder.value() < 0xA0) break;
    end = at + 1;
  }
  return end - i;
}

// `prefix` is written in lower case.
bool starts_with_ignore_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && folds_to(prefix, text.substr(0, prefix.size()));
}

// Line breaks and other controls in a link's command would make one click
// send several commands, or ones the user never saw in the link.
bool has_control_characters(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) return true;
    // C1 controls, U+0080 to U+009F, are C2 80 to C2 9F in UTF-8.
    if (b == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// What an OSC 8 target opens, or nothing when it is not usable.
std::optional<LinkAction> classify_link_target(std::string_view target) {
  if ((starts_with_ignore_case(target, "http://") && target.size() > 7) ||
      (starts_with_ignore_case(target, "https://") && target.size() > 8)) {
    return LinkAction::server_url(std::string(target));
  }
  if (starts_with_ignore_case(target, "send:") && target.size() > 5) {
    // "+" stays a plus: the command is no form value.
    return LinkAction::server_send(lines::decode_utf8_lossy(percent_decode(target.substr(5))));
  }
  return std::nullopt;
}

}  // namespace

VtProcessor::VtProcessor(VtSink& sink, std::shared_ptr<const std::atomic<bool>> raw_capture)
    : sink_(sink), raw_capture_flag_(std::move(raw_capture)) {
  text_.reserve(kBufferCapacity);
  raw_.reserve(kBufferCapacity);
  refresh_capture();
}

void VtProcessor::on_data(std::string_view bytes) {
  // Capture is looked at per byte only when it was on at the start of the
  // chunk: when it was off, nothing of the chunk is captured, even after a
  // line end inside it has turned capture on.
  // A raw trigger added while no line was under way must see the next
  // line whole, not only the one after it.
  if (text_.empty() && raw_.empty() && posted_text_ == 0 && !cr_pending_) refresh_capture();
  const bool capture_at_start = capture_;
  const char* data = bytes.data();
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n && !finished_) {
    if (parser_.in_plain_ground()) {
      // What game output is mostly made of is taken here without stepping
      // the parser byte by byte; the parser would report the same events.
      const char c = data[i];
      if (is_plain_ascii(c)) {
        // Plain text is taken a run at a time; the run never takes the
        // line past its limit.
        const std::size_t limit = std::min(n, i + text_room());
        const std::size_t j = plain_run_end(data, i + 1, limit);
        if (capture_at_start && capture_) raw_.append(data + i, j - i);
        print(std::string_view(data + i, j - i));
        i = j;
        if (over_limits()) [[unlikely]] enforce_limits();
        continue;
      }
      if (static_cast<unsigned char>(c) >= 0xC2) {
        // Well-formed multibyte characters go in as they came, as the
        // parser would decode and print them one by one, when the line has
        // room for all of them (the byte-wise path would check the limits
        // after every byte).
        const std::size_t len = multibyte_run_length(data, i, n);
        const bool room = posted_text_ + text_.size() + len < kMaxLineTextBytes &&
                          posted_raw_ + raw_.size() + len < kMaxLineRawBytes;
        if (len != 0 && room) {
          if (capture_at_start && capture_) raw_.append(data + i, len);
          print(std::string_view(data + i, len));
          i += len;
          continue;
        }
      }
      if (c == '\n' || c == '\r') {
        ++i;
        execute(static_cast<std::uint8_t>(c));
        continue;
      }
      if (c == 0x1B) {
        const std::string_view rest(data + i, n - i);
        lines::Style next = style_;
        if (const std::size_t len = apply_sgr_sequence(rest, next); len != 0) {
          if (capture_at_start && capture_) raw_.append(data + i, len);
          // The run closes even when no text lay between two changes.
          close_run();
          style_ = next;
          i += len;
          if (over_limits()) [[unlikely]] enforce_limits();
          continue;
        }
        if (const std::size_t len = parser_.scan_csi(rest); len != 0) {
          if (capture_at_start && capture_) raw_.append(data + i, len);
          handle(VtParser::Event::Csi);
          i += len;
          if (over_limits()) [[unlikely]] enforce_limits();
          continue;
        }
      }
    }
    const auto byte = static_cast<std::uint8_t>(data[i]);
    if (capture_at_start && capture_ && byte != '\r' && byte != '\n') raw_.push_back(data[i]);
    VtParser::Event event = parser_.step(byte);
    if (event == VtParser::Event::PrintReplacementThenRedo) {
      print_char(lines::kReplacementChar);
      event = parser_.step(byte);
    }
    handle(event);
    ++i;
    if (over_limits()) [[unlikely]] enforce_limits();
  }
}

void VtProcessor::handle(VtParser::Event event) {
  if (finished_) return;
  switch (event) {
    case VtParser::Event::Print:
      print_char(parser_.character());
      break;
    case VtParser::Event::Execute:
      execute(parser_.control());
      break;
    case VtParser::Event::Csi:
      // Only SGR is honoured; cursor movement, erasing and the rest leave
      // no trace.
      if (parser_.csi_final() == 'm' && !parser_.csi_has_intermediates()) sgr();
      break;
    case VtParser::Event::Osc:
      osc(parser_.osc_data());
      break;
    case VtParser::Event::None:
    case VtParser::Event::PrintReplacementThenRedo:
      break;
  }
}

void VtProcessor::print_char(char32_t c) {
  std::string buf;  // at most four bytes: stays in the small-string buffer
  lines::append_utf8(buf, c);
  print(buf);
}

void VtProcessor::print(std::string_view utf8) {
  if (finished_) return;
  if (cr_pending_) [[unlikely]] {
    if (!restart_line()) return;
  }
  text_.append(utf8);
}

bool VtProcessor::restart_line() {
  // A bare CR followed by text: the line starts over. Style and open link
  // stay; the raw text keeps only what came after the CR.
  cr_pending_ = false;
  text_.clear();
  runs_.clear();
  links_.clear();
  link_start_ = 0;
  posted_text_ = 0;
  posted_raw_ = 0;
  raw_.erase(0, std::min(raw_len_at_cr_, raw_.size()));
  raw_len_at_cr_ = 0;
  if (!sink_.line_restarted()) {
    post_failed();
    return false;
  }
  return true;
}

void VtProcessor::execute(std::uint8_t control) {
  if (control == '\n') {
    end_line_by_lf();
  } else if (control == '\r') {
    cr_pending_ = true;
    raw_len_at_cr_ = raw_.size();
  }
  // Every other control (TAB, BS, BEL, FF, C1, ...) is dropped.
}

void VtProcessor::close_run() {
  const std::size_t start = runs_.empty() ? 0 : runs_.back().end;
  runs_.push_back(VtSpan{style_, start, text_.size()});
}

void VtProcessor::sgr() {
  // The run closes even when no text lay between two changes.
  close_run();
  if (parser_.csi_private()) return;
  style_ = apply_sgr(style_, parser_.csi_params());
}

void VtProcessor::osc(std::string_view data) {
  const std::size_t first_end = data.find(';');
  if (data.substr(0, first_end) != "8") return;  // only hyperlinks are used
  const std::size_t second_end =
      first_end == std::string_view::npos ? std::string_view::npos : data.find(';', first_end + 1);
  if (second_end == std::string_view::npos) {
    // Too few parameters.
    close_link_range(false);
    return;
  }
  // The target may itself contain ";"; the options (second parameter) are
  // not used.
  const std::string_view raw_target = data.substr(second_end + 1);
  if (raw_target.empty()) {
    close_link_range(false);
    return;
  }
  // Decoding only repairs malformed UTF-8; the usual ASCII target is used
  // as it is, without a copy.
  std::string repaired;
  std::string_view target = raw_target;
  if (!std::all_of(raw_target.begin(), raw_target.end(),
                   [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    repaired = lines::decode_utf8_lossy(raw_target);
    target = repaired;
  }
  std::optional<LinkAction> action;
  if (target.size() <= kMaxLinkTargetBytes) action = classify_link_target(target);
  close_link_range(false);
  if (!action) return;
  if (const auto* send = std::get_if<LinkAction::ServerSend>(&action->value);
      send && has_control_characters(*send->command)) {
    if (refused_links_.size() < kMaxRefusedLinksPerLine) refused_links_.push_back(*send->command);
    return;
  }
  link_ = std::move(action);
  link_start_ = text_.size();
}

void VtProcessor::close_link_range(bool keep_open) {
  if (link_ && link_start_ < text_.size()) {
    links_.push_back(LinkSpan{*link_, link_start_, text_.size()});
  }
  if (!keep_open) link_.reset();
  link_start_ = text_.size();
}

lines::SharedStyledLine VtProcessor::consume_into_pending_line() {
  close_run();
  close_link_range(true);
  link_start_ = 0;
  std::optional<std::string> raw;
  if (capture_) raw = lines::decode_utf8_lossy(raw_);
  // One allocation holds the line with its text, runs and links; the
  // buffers keep their capacity for the next line.
  lines::SharedStyledLine line =
      lines::share(lines::LineParts{text_, runs_, links_, std::move(raw)});
  runs_.clear();
  links_.clear();
  return line;
}

void VtProcessor::end_line_by_lf() {
  cr_pending_ = false;
  posted_text_ = 0;
  posted_raw_ = 0;
  lines::SharedStyledLine line = consume_into_pending_line();
  reset_line_buffers(false);
  refresh_capture();
  if (!sink_.incoming_line(std::move(line))) {
    post_failed();
    return;
  }
  report_refused_links();
}

void VtProcessor::report_refused_links() {
  if (refused_links_.empty()) return;
  for (const auto& command : std::exchange(refused_links_, {})) {
    if (!sink_.link_refused(command)) {
      post_failed();
      return;
    }
  }
}

void VtProcessor::post_partial() {
  posted_text_ += text_.size();
  posted_raw_ += raw_.size();
  lines::SharedStyledLine line = consume_into_pending_line();
  reset_line_buffers(true);
  refresh_capture();
  if (!sink_.partial_line(std::move(line))) post_failed();
}

void VtProcessor::on_prompt() {
  if (finished_) return;
  cr_pending_ = false;
  if (!text_.empty()) post_partial();
}

void VtProcessor::end_of_read() {
  if (finished_) return;
  if (!text_.empty()) {
    post_partial();
    raw_len_at_cr_ = 0;  // the raw buffer was emptied with the line
  } else {
    // Nothing to post; the closed (empty) runs of this read are let go.
    runs_.clear();
    links_.clear();
    link_start_ = 0;
  }
}

void VtProcessor::reset_line_buffers(bool shrink) {
  text_.clear();
  raw_.clear();
  if (shrink) {
    // One very long line must not keep its memory.
    if (text_.capacity() > kBufferCapacity) {
      std::string().swap(text_);
      text_.reserve(kBufferCapacity);
    }
    if (raw_.capacity() > kBufferCapacity) {
      std::string().swap(raw_);
      raw_.reserve(kBufferCapacity);
    }
    if (runs_.capacity() > kBufferCapacity) std::vector<VtSpan>().swap(runs_);
  }
}

void VtProcessor::refresh_capture() {
  capture_ = raw_capture_flag_ && raw_capture_flag_->load(std::memory_order_relaxed);
}

void VtProcessor::enforce_limits() {
  if (finished_) return;
  log()->warn("Server line exceeds {} bytes of text, {} raw bytes or {} style runs; ending it early",
              kMaxLineTextBytes, kMaxLineRawBytes, kMaxLineRuns);
  end_line_by_lf();
}

void VtProcessor::post_failed() { finished_ = true; }

}  // namespace korvel::ansi
