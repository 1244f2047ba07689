#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace korvel::telnet {

// The bytes of one write to the server, shared and immutable; written as they
// are (commands arrive terminated by CR LF, GMCP frames already framed).
class OutboundFrame {
 public:
  explicit OutboundFrame(std::string bytes) : bytes_(std::make_shared<const std::string>(std::move(bytes))) {}
  explicit OutboundFrame(std::shared_ptr<const std::string> bytes) : bytes_(std::move(bytes)) {}

  std::string_view bytes() const { return bytes_ ? std::string_view(*bytes_) : std::string_view(); }

 private:
  std::shared_ptr<const std::string> bytes_;
};

}  // namespace korvel::telnet
