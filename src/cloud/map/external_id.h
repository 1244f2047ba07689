#pragma once

// A room's external id is never the empty text. Games send no empty room id,
// and the script operations clear the binding when given one, so "" means
// "none" wherever it arrives: in a document, a cloud answer, a script value
// or a room patch. This is the one place that says so.

#include <optional>
#include <string>
#include <utility>

namespace korvel::map {

// The external id a room holds for `text`: none for the empty text.
std::optional<std::string> external_id_from_text(std::string text);

// What a room patch does to the external id: keep it, clear it, or set it.
class ExternalIdChange {
 public:
  static ExternalIdChange keep() { return ExternalIdChange(Kind::Keep, {}); }
  static ExternalIdChange clear() { return ExternalIdChange(Kind::Clear, {}); }
  // Setting the empty text clears.
  static ExternalIdChange set(std::string text);

  bool keeps() const { return kind_ == Kind::Keep; }
  bool clears() const { return kind_ == Kind::Clear; }
  // The text set; only when neither keeping nor clearing.
  const std::string& text() const { return text_; }

  void apply_to(std::optional<std::string>& external_id) const;

  friend bool operator==(const ExternalIdChange&, const ExternalIdChange&) = default;

 private:
  enum class Kind : unsigned char { Keep, Clear, Set };
  ExternalIdChange(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
};

}  // namespace korvel::map
