#pragma once

// The texts the Session Store scene shows for a catalogue snapshot: sizes,
// sample ages, provenance, the declaration's first lines, and which entries
// start an owner's group.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/runtime_catalogue.h"

namespace korvel::ui::automations_window::store_inspector {

// "1023 B", "1.0 KiB", "1.0 MiB".
[[nodiscard]] std::string size_text(std::uint64_t bytes);
// "just now", "42s ago", "3m ago", "2h ago"; a sample from the future is now.
[[nodiscard]] std::string age_text(std::uint64_t now_ms, std::uint64_t sample_ms);
[[nodiscard]] std::string_view provenance(bool declared, bool live);
// An entry's provenance: a declared handle is live once it was seen or
// made this session; an undeclared one only when a script made it.
[[nodiscard]] std::string_view provenance_of(const store::CatalogueEntryView& entry);
[[nodiscard]] std::string_view kind_word(store::InteropKind kind);
// The first six lines, " …" after them when more follow.
[[nodiscard]] std::string declaration_head(std::string_view declaration);
// The five newest samples, newest first.
[[nodiscard]] std::vector<store::SharedSample> recent_samples(const std::vector<store::SharedSample>& samples);
// "12s ago · gmcp" with " · truncated" for a cut sample.
[[nodiscard]] std::string sample_meta(std::uint64_t now_ms, const store::CatalogueSample& sample);
// Whether entry `i` starts a group: its owner differs from the one before.
[[nodiscard]] bool starts_group(const std::vector<store::CatalogueEntryView>& entries, std::size_t i);

}  // namespace korvel::ui::automations_window::store_inspector
