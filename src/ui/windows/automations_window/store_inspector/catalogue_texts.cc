/*
 * Builds the short display texts for catalogue entries and samples, keeping no state: the caller
 * passes the current time in, so equal arguments give equal texts. sample_meta builds on age_text,
 * and provenance_of reduces an entry to the two flags that provenance words.
 */
#include "ui/windows/automations_window/store_inspector/catalogue_texts.h"

#include <fmt/format.h>

#include <algorithm>

namespace korvel::ui::automations_window::store_inspector {

std::string size_text(std::uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  if (bytes < 1024 * 1024) return fmt::format("{:.1f} KiB", static_cast<double>(bytes) / 1024.0);
  return fmt::format("{:.1f} MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
}

std::string age_text(std::uint64_t now_ms, std::uint64_t sample_ms) {
  // Unsigned subtraction would wrap to a huge age for a sample later than now, so that case
  // becomes 0.
  const std::uint64_t age = now_ms > sample_ms ? now_ms - sample_ms : 0;
  if (age < 3'000) return "just now";
  // Each unit runs on to 99 before the next takes over, and division truncates: 99,999 ms gives
  // "99s ago", 100,000 ms gives "1m ago".
  if (age < 100'000) return fmt::format("{}s ago", age / 1'000);
  if (age < 6'000'000) return fmt::format("{}m ago", age / 60'000);
  return fmt::format("{}h ago", age / 3'600'000);
}

std::string_view provenance(bool declared, bool live) {
  if (declared) return live ? "declared" : "declared · not seen this session";
  return live ? "created at runtime" : "observed · undeclared";
}

std::string_view provenance_of(const store::CatalogueEntryView& e) {
  // A declared entry with a count of 0 that no script made reads as not seen; an undeclared one
  // stays "observed" however high its count.
  return provenance(e.declared, e.created_at_run_time || (e.declared && e.count > 0));
}

std::string_view kind_word(store::InteropKind kind) {
  switch (kind) {
    case store::InteropKind::Event: return "event";
    case store::InteropKind::Procedure: return "procedure";
    case store::InteropKind::State: break;
  }
  return "state";
}

std::string declaration_head(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  for (int line = 0; line < 6; ++line) {
    if (start > text.size()) return out;
    // Without a further newline, end is the text's size, so start moves past it and the next pass
    // returns without the ellipsis.
    const auto end = std::min(text.find('\n', start), text.size());
    std::string_view piece = text.substr(start, end - start);
    if (end < text.size() && piece.ends_with('\r')) piece.remove_suffix(1);
    if (line > 0) out += '\n';
    out += piece;
    start = end + 1;
  }
  if (start <= text.size()) out += " …";
  return out;
}

std::vector<store::SharedSample> recent_samples(const std::vector<store::SharedSample>& samples) {
  const std::size_t n = std::min<std::size_t>(samples.size(), 5);
  // Reads from the back, so the input must be ordered oldest first; n keeps the iterator in range
  // for short lists.
  return {samples.rbegin(), samples.rbegin() + static_cast<std::ptrdiff_t>(n)};
}

std::string sample_meta(std::uint64_t now_ms, const store::CatalogueSample& s) {
  return fmt::format("{} · {}{}", age_text(now_ms, s.time_ms), s.ns ? *s.ns : std::string(),
                     s.truncated ? " · truncated" : "");
}

bool starts_group(const std::vector<store::CatalogueEntryView>& entries, std::size_t i) {
  // The test for 0 must come first, as it guards the i - 1 read. An owner gets a single group only
  // if its entries are adjacent.
  return i == 0 || entries[i].producer != entries[i - 1].producer;
}

}  // namespace korvel::ui::automations_window::store_inspector
