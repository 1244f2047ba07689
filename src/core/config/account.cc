/*
 * Reads, writes and removes the cached account record, a JSON file in the home directory.
 * `load_account` turns a failure into a logged warning and an empty result, while saving and
 * deleting hand their errors to the caller. `parse_account_info` serves both sides: it reads the
 * file for loading, and before a save it decides whether the file already there has to be kept
 * aside. Signing out clears the session token first and goes on to the file even if that failed.
 */
#include "core/config/account.h"

#include <system_error>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/json/json_strict.h"
#include "base/log.h"
#include "core/config/config_text.h"
#include "core/config/home.h"
#include "core/config/json_record.h"
#include "core/config/names.h"
#include "core/config/session_token.h"
#include "core/config/settings.h"

namespace korvel::config {

namespace fs = std::filesystem;
using json_record::Field;

namespace {

constexpr std::string_view kAccountFile = "account.json";
constexpr std::size_t kAccountMaxDepth = 16;

std::shared_ptr<spdlog::logger> auth_log() { return logger("korvel_core::models::auth"); }

}  // namespace

Result<AccountInfo> parse_account_info(std::string_view text) {
  static const std::array<Field<AccountInfo>, 5> kFields = {
      KORVEL_JSON_FIELD(AccountInfo, user_id), KORVEL_JSON_FIELD(AccountInfo, email),
      KORVEL_JSON_FIELD(AccountInfo, nickname), KORVEL_JSON_FIELD(AccountInfo, email_verified),
      KORVEL_JSON_FIELD(AccountInfo, needs_nickname)};
  return json_record::parse_record(text, kAccountMaxDepth, "AccountInfo", kFields);
}

std::string serialize_account_info(const AccountInfo& a) {
  Json out = Json::object();
  // An absent id or nickname is written as null, so all five keys are present in every file
  // written here.
  out["user_id"] = a.user_id ? Json(format_uuid(*a.user_id)) : Json(nullptr);
  out["email"] = a.email;
  out["nickname"] = a.nickname ? Json(*a.nickname) : Json(nullptr);
  out["email_verified"] = a.email_verified;
  out["needs_nickname"] = a.needs_nickname;
  return dump_json(out, 2);
}

std::optional<AccountInfo> load_account(const Home& home) {
  auto root = home.dir();
  if (!root) {
    auth_log()->warn("Failed to locate korvel home directory while loading account info: {}", root.error().full());
    return std::nullopt;
  }
  const fs::path path = *root / kAccountFile;
  auto text = read_file_if_exists(path);
  // Bytes that are not UTF-8 are turned into a read error, so the one branch below logs both
  // cases. The middle test passes over a missing file, which has no string to check.
  if (text && *text && !is_valid_utf8(**text)) text = std::unexpected(Error("stream did not contain valid UTF-8"));
  if (!text) {
    auth_log()->warn("Failed to read {}, ignoring it: {}", display_path(path), text.error().full());
    return std::nullopt;
  }
  // A missing file gives nothing without a warning; only a file that cannot be read or parsed is
  // logged.
  if (!*text) return std::nullopt;
  auto account = parse_account_info(**text);
  if (!account) {
    auth_log()->warn("Failed to parse {}, ignoring it: {}", display_path(path), account.error().full());
    return std::nullopt;
  }
  return std::move(*account);
}

Status save_account(const Home& home, const AccountInfo& account) {
  auto root = home.dir();
  if (!root) return std::unexpected(root.error());
  const fs::path path = *root / kAccountFile;
  // This has to come before the write, which replaces the file: a file the parser rejects would
  // otherwise be lost. If it fails, the save stops with the old file still in place.
  auto keep = keep_unloadable_config(path, "account file",
                                     [](std::string_view t) { return parse_account_info(t).has_value(); });
  if (!keep) return keep;
  if (auto written = write_file_atomic(path, serialize_account_info(account)); !written) {
    return make_error(fmt::format("Failed to write {}", display_path(path)), written.error());
  }
  return {};
}

Status delete_account_file(const Home& home) {
  auto root = home.dir();
  if (!root) return std::unexpected(root.error());
  const fs::path path = *root / kAccountFile;
  std::error_code ec;
  fs::remove(path, ec);
  // `fs::remove` leaves `ec` clear when there was no file, so deleting twice succeeds both times.
  if (ec) return make_error(fmt::format("Failed to delete {}", display_path(path)), error_from_code(ec));
  return {};
}

Status forget_account(const Home& home) {
  // The account file goes even when the token could not be cleared, so a
  // signed-out user is not shown as signed in; the token's error is reported.
  const Status cleared = clear_session_token(home);
  auto root = home.dir();
  if (!root) return std::unexpected(root.error());
  const fs::path path = *root / kAccountFile;
  std::error_code ec;
  fs::remove(path, ec);
  // When both steps fail, the token's error is the one returned, and the removal's error is
  // dropped.
  if (!cleared) return cleared;
  if (ec) return make_error(fmt::format("Failed to delete {}", display_path(path)), error_from_code(ec));
  return {};
}

}  // namespace korvel::config
