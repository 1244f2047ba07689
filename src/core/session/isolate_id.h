#pragma once

// Who owns a piece of script-made state: the isolate it lives in
// (`IsolateId`), the author inside that isolate (`Origin`), and the JSON
// descriptor with which scripts announce their author (`Creator`).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "base/error.h"

namespace korvel::session {

// An immutable text shared between copies; its count is thread-safe, so
// values holding it can cross from the runtime thread to the UI thread.
using SharedText = std::shared_ptr<const std::string>;

class IsolateId {
 public:
  struct Main {
    friend bool operator==(const Main&, const Main&) = default;
  };
  // The isolate of one installed package version. Copies share the texts.
  class Package {
   public:
    Package(std::string owner, std::string name, std::string version);
    std::string_view owner() const { return *owner_; }
    std::string_view name() const { return *name_; }
    std::string_view version() const { return *version_; }
    const SharedText& shared_owner() const { return owner_; }
    const SharedText& shared_name() const { return name_; }
    const SharedText& shared_version() const { return version_; }
    // Byte-for-byte: owners differing only in case are different isolates.
    friend bool operator==(const Package& a, const Package& b) {
      return a.owner() == b.owner() && a.name() == b.name() && a.version() == b.version();
    }

   private:
    SharedText owner_;
    SharedText name_;
    SharedText version_;
  };

  IsolateId() = default;
  IsolateId(Main m) : value_(m) {}
  IsolateId(Package p) : value_(std::move(p)) {}

  static IsolateId main() { return IsolateId(Main{}); }
  static IsolateId package(std::string owner, std::string name, std::string version) {
    return IsolateId(Package(std::move(owner), std::move(name), std::move(version)));
  }

  bool is_main() const { return std::holds_alternative<Main>(value_); }
  // The package payload, or null for the main isolate.
  const Package* as_package() const { return std::get_if<Package>(&value_); }
  const std::variant<Main, Package>& value() const { return value_; }

  friend bool operator==(const IsolateId&, const IsolateId&) = default;
  std::size_t hash() const;

  // "Main", or Package { owner: "a", name: "b", version: "1.0" }.
  std::string debug() const;
  // The expanded form: one field per line, indented by four spaces, each
  // followed by a comma.
  std::string debug_pretty() const;

  // The text by which widgets and links refer back to the isolate instance
  // that minted them: instance, U+001F, then "main" or "pkg" with owner,
  // name and version, all separated by U+001F.
  std::string widget_token(std::uint64_t instance) const;
  // Reads a widget token back; never fails: what cannot be read becomes the
  // main isolate and instance 0.
  static std::pair<IsolateId, std::uint64_t> from_widget_token(std::string_view token);

 private:
  std::variant<Main, Package> value_;
};

// The author of an automation or a store entry, inside its isolate.
class Origin {
 public:
  struct User {
    friend bool operator==(const User&, const User&) = default;
  };
  // One of the user's own modules, by a text derived from its referrer.
  struct Module {
    std::string referrer;
    friend bool operator==(const Module&, const Module&) = default;
  };
  struct Package {
    std::string owner;
    std::string name;
    std::string version;
    friend bool operator==(const Package&, const Package&) = default;
  };

  Origin() = default;
  Origin(User u) : value_(u) {}
  Origin(Module m) : value_(std::move(m)) {}
  Origin(Package p) : value_(std::move(p)) {}

  static Origin user() { return Origin(User{}); }
  static Origin module(std::string referrer) { return Origin(Module{std::move(referrer)}); }
  static Origin package(std::string owner, std::string name, std::string version) {
    return Origin(Package{std::move(owner), std::move(name), std::move(version)});
  }

  bool is_user() const { return std::holds_alternative<User>(value_); }
  const Module* as_module() const { return std::get_if<Module>(&value_); }
  const Package* as_package() const { return std::get_if<Package>(&value_); }
  const std::variant<User, Module, Package>& value() const { return value_; }

  friend bool operator==(const Origin&, const Origin&) = default;
  std::size_t hash() const;
  // "User", Module("x") or Package { owner: "a", name: "b", version: "1.0" }.
  std::string debug() const;

 private:
  std::variant<User, Module, Package> value_;
};

// The descriptor scripts give for their author:
// {"kind": "user"}, {"kind": "module", "referrer": text} or
// {"kind": "package", "owner": text, "name": text, "version": text}.
class Creator {
 public:
  // The same authors an Origin names; only the texts they print differ.
  using User = Origin::User;
  using Module = Origin::Module;
  using Package = Origin::Package;

  Creator() = default;
  Creator(User u) : value_(u) {}
  Creator(Module m) : value_(std::move(m)) {}
  Creator(Package p) : value_(std::move(p)) {}

  const std::variant<User, Module, Package>& value() const { return value_; }
  friend bool operator==(const Creator&, const Creator&) = default;
  // "User", Module { referrer: "x" } or Package { owner: .., name: .., version: .. }.
  std::string debug() const;

  // Reads a descriptor strictly: "kind" is "user", "module" or "package"
  // (case-sensitive); the variant's members are required strings; members
  // may come in any order and unused ones are ignored. Errors carry the
  // reader's message with its line and column ("missing field `version`",
  // "duplicate field `kind`", "unknown variant `User`, expected one of ...",
  // "invalid type: ...").
  [[nodiscard]] static Result<Creator> parse(std::string_view json);

 private:
  std::variant<User, Module, Package> value_;
};

}  // namespace korvel::session

template <>
struct std::hash<korvel::session::IsolateId> {
  std::size_t operator()(const korvel::session::IsolateId& id) const noexcept { return id.hash(); }
};
template <>
struct std::hash<korvel::session::Origin> {
  std::size_t operator()(const korvel::session::Origin& o) const noexcept { return o.hash(); }
};

// "{}" gives the debug form, "{:#}" the expanded one.
template <>
struct fmt::formatter<korvel::session::IsolateId> {
  bool pretty = false;
  constexpr auto parse(fmt::format_parse_context& ctx) {
    auto it = ctx.begin();
    if (it != ctx.end() && *it == '#') {
      pretty = true;
      ++it;
    }
    return it;
  }
  auto format(const korvel::session::IsolateId& id, fmt::format_context& ctx) const {
    const std::string text = pretty ? id.debug_pretty() : id.debug();
    return std::copy(text.begin(), text.end(), ctx.out());
  }
};

template <>
struct fmt::formatter<korvel::session::Origin> : fmt::formatter<std::string_view> {
  auto format(const korvel::session::Origin& o, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(o.debug(), ctx);
  }
};

template <>
struct fmt::formatter<korvel::session::Creator> : fmt::formatter<std::string_view> {
  auto format(const korvel::session::Creator& c, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(c.debug(), ctx);
  }
};
