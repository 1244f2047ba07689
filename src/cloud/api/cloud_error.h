#pragma once

// The one failure type of every map storage operation, every cloud service
// request and every package registry request. The alternative names what
// went wrong (callers branch on it); the display text is the sentence the
// user sees. Values copy whole, since results carrying them travel inside
// interface messages, and there is deliberately no equality.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <boost/uuid/uuid.hpp>
#include <fmt/format.h>

#include "base/error.h"
#include "cloud/map/map_ids.h"

namespace korvel::cloud::api {

class CloudError {
 public:
  // Map records that do not exist.
  struct AreaNotFound {
    map::AreaId area;
  };
  struct RoomNotFound {
    map::AreaId area;
    map::RoomNumber room = 0;
  };
  struct ExitNotFound {
    boost::uuids::uuid exit{};
  };
  struct LabelNotFound {
    boost::uuids::uuid label{};
  };
  struct ShapeNotFound {
    boost::uuids::uuid shape{};
  };
  struct PropertyNotFound {
    std::string name;
    std::string owner_kind;  // "room", "area", ...
    std::string owner_id;
  };
  // Failures that carry a cause text.
  struct InvalidInput {
    std::string text;
  };
  struct Database {
    std::string text;
  };
  struct Network {
    std::string text;
  };
  struct Serialization {
    std::string text;
  };
  struct Authentication {
    std::string text;
  };
  struct PermissionDenied {
    std::string text;
  };
  struct Internal {
    std::string text;
  };
  struct PendingOperations {
    std::string text;
  };
  // The service's refusals (see from_status).
  struct NotSignedIn {
    std::string text;
  };
  struct EmailNotVerified {};
  struct NotFoundOrNoAccess {};
  struct NameUnavailable {
    std::string text;
  };
  struct ClientOutdated {};
  struct VersionTaken {
    std::string version;  // may be empty
  };
  struct VersionNotYanked {};
  // Storage that cannot keep maps at all; the text says why, whole.
  struct StorageUnavailable {
    std::string text;
  };

  // In declaration order; the index is the variant's number.
  using Variant = std::variant<AreaNotFound, RoomNotFound, ExitNotFound, LabelNotFound, ShapeNotFound,
                               PropertyNotFound, InvalidInput, Database, Network, Serialization, Authentication,
                               PermissionDenied, Internal, PendingOperations, NotSignedIn, EmailNotVerified,
                               NotFoundOrNoAccess, NameUnavailable, ClientOutdated, VersionTaken, VersionNotYanked,
                               StorageUnavailable>;

  template <class V>
    requires std::is_constructible_v<Variant, V&&> && (!std::is_same_v<std::remove_cvref_t<V>, CloudError>)
  CloudError(V&& value) : value_(std::forward<V>(value)) {}  // NOLINT: each alternative converts

  const Variant& variant() const { return value_; }
  template <class V>
  bool is() const {
    return std::holds_alternative<V>(value_);
  }
  template <class V>
  const V* get_if() const {
    return std::get_if<V>(&value_);
  }

  // The sentence the user sees; a cause text goes in unchanged.
  std::string display() const;

  // What an answer outside 200 to 299 stands for, given its status and the
  // service's error text.
  static CloudError from_status(std::uint16_t status, std::string_view text);
  // A lower layer's failure: the HTTP client's (connection, TLS, body read,
  // a request that cannot be built), the JSON reader's or writer's, a
  // file's. Each keeps the error's text, causes included.
  static CloudError from_http(const Error& e);
  static CloudError from_json(const Error& e);
  static CloudError from_file(const Error& e);

  // For callers that chain errors of their own on top.
  Error to_error() const { return Error(display()); }

 private:
  Variant value_;
};

// Whether `error` is a request that changes something whose answer was
// lost after it was sent: the service may have done the work, so the caller
// shows what the service now holds rather than assume either way.
[[nodiscard]] bool answer_lost(const CloudError& error);

// A value or the CloudError that stopped it; like Result, not to be dropped.
template <class T>
class [[nodiscard]] CloudResult : public std::expected<T, CloudError> {
 public:
  using Expected = std::expected<T, CloudError>;
  using Expected::Expected;
  CloudResult() = default;
  CloudResult(const Expected& e) : Expected(e) {}
  CloudResult(Expected&& e) : Expected(std::move(e)) {}
  CloudResult(CloudError e) : Expected(std::unexpect, std::move(e)) {}
  // Any alternative of CloudError stands for the failure.
  template <class V>
    requires std::is_constructible_v<CloudError::Variant, V&&> && (!std::is_same_v<std::remove_cvref_t<V>, CloudError>)
  CloudResult(V&& alternative) : Expected(std::unexpect, CloudError(std::forward<V>(alternative))) {}
};
using CloudStatus = CloudResult<void>;

}  // namespace korvel::cloud::api

template <>
struct fmt::formatter<korvel::cloud::api::CloudError> : fmt::formatter<std::string_view> {
  auto format(const korvel::cloud::api::CloudError& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.display(), ctx);
  }
};
