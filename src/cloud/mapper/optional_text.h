#pragma once

// A text that may be absent, kept out of line behind one pointer. The exit
// cache holds four such texts per exit and almost every exit has none of
// them: a large map holds hundreds of thousands of exits, where
// std::optional<std::string> would take 40 bytes each and this takes 8.
// Reads and assigns as std::optional<std::string> does; a copy copies the
// text.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace korvel::mapper {

class OptionalText {
 public:
  OptionalText() noexcept = default;
  OptionalText(std::nullopt_t) noexcept {}
  OptionalText(std::string text) : text_(std::make_unique<std::string>(std::move(text))) {}
  OptionalText(const char* text) : OptionalText(std::string(text)) {}
  OptionalText(std::optional<std::string> text) {
    if (text) text_ = std::make_unique<std::string>(std::move(*text));
  }
  OptionalText(const OptionalText& other)
      : text_(other.text_ ? std::make_unique<std::string>(*other.text_) : nullptr) {}
  OptionalText(OptionalText&&) noexcept = default;
  OptionalText& operator=(const OptionalText& other) {
    if (this != &other) text_ = other.text_ ? std::make_unique<std::string>(*other.text_) : nullptr;
    return *this;
  }
  OptionalText& operator=(OptionalText&&) noexcept = default;
  ~OptionalText() = default;

  [[nodiscard]] bool has_value() const noexcept { return text_ != nullptr; }
  explicit operator bool() const noexcept { return has_value(); }
  // Only when has_value(), as for std::optional.
  const std::string& operator*() const { return *text_; }
  std::string& operator*() { return *text_; }
  const std::string* operator->() const { return text_.get(); }
  std::string* operator->() { return text_.get(); }
  [[nodiscard]] const std::string& value() const {
    if (!text_) throw std::bad_optional_access();
    return *text_;
  }
  [[nodiscard]] std::string value_or(std::string_view fallback) const {
    return text_ ? *text_ : std::string(fallback);
  }
  void reset() noexcept { text_.reset(); }

  operator std::optional<std::string>() const {
    if (!text_) return std::nullopt;
    return *text_;
  }

  friend bool operator==(const OptionalText& a, const OptionalText& b) {
    return a.text_ ? b.text_ && *a.text_ == *b.text_ : !b.text_;
  }
  friend bool operator==(const OptionalText& a, std::nullopt_t) noexcept { return !a.text_; }
  friend bool operator==(const OptionalText& a, const std::optional<std::string>& b) {
    return a.text_ ? b && *a.text_ == *b : !b;
  }
  friend bool operator==(const OptionalText& a, std::string_view b) { return a.text_ && *a.text_ == b; }
  friend bool operator==(const OptionalText& a, const char* b) { return a == std::string_view(b); }

 private:
  std::unique_ptr<std::string> text_;
};

}  // namespace korvel::mapper
