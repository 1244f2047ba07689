/*
 * Different spellings of one path lead to the same mutex in a process-wide table, whose own lock
 * is released before the caller locks the turn.
 */
#include "core/package_plan/file_turns.h"

#include <map>
#include <memory>

namespace korvel::package_plan {

std::mutex& file_turn(const std::filesystem::path& file) {
  static std::mutex table_mutex;
  static std::map<std::filesystem::path, std::unique_ptr<std::mutex>> turns;
  std::error_code ec;
  auto key = std::filesystem::weakly_canonical(file, ec);
  // weakly_canonical can fail; the lexical form still gives a key.
  if (ec) key = file.lexically_normal();
  std::lock_guard guard(table_mutex);
  auto& turn = turns[key];
  if (!turn) turn = std::make_unique<std::mutex>();
  return *turn;
}

}  // namespace korvel::package_plan
