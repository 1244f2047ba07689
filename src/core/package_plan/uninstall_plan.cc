/*
 * Plans an uninstall in two passes over the lock, each repeated until nothing more is added. The
 * first collects the installs that need the package; the second starts from that set and adds
 * requirement-only installs that no remaining entry needs. Both read the requires map that
 * lock_requires builds, and compare specifiers as plain strings.
 */
#include "core/package_plan/uninstall_plan.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

namespace korvel::package_plan {

namespace {

// Callers keep the result by reference, so the empty list is a static that outlives the call.
const std::vector<std::string>& requires_list(const RequiresMap& requires_of, const std::string& specifier) {
  static const std::vector<std::string> none;
  const auto it = requires_of.find(specifier);
  return it == requires_of.end() ? none : it->second;
}

// "korvel://owner/name" → (owner, name); the owner may hold "/".
std::optional<std::pair<std::string, std::string>> split_specifier(std::string_view spec) {
  constexpr std::string_view kScheme = "korvel://";
  if (!spec.starts_with(kScheme)) return std::nullopt;
  const std::string_view rest = spec.substr(kScheme.size());
  const auto slash = rest.rfind('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == rest.size()) return std::nullopt;
  return std::pair{std::string(rest.substr(0, slash)), std::string(rest.substr(slash + 1))};
}

}  // namespace

UninstallPlan plan_uninstall(const std::vector<LockedPackage>& lock, const RequiresMap& requires_of,
                             std::string_view specifier) {
  const std::string self(specifier);
  std::set<std::string> closure{self};
  // Rescanning from the top after each addition keeps the outcome
  // independent of where in the lock a requirer of a requirer sits.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& entry : lock) {
      if (closure.contains(entry.specifier)) continue;
      const auto& needs = requires_list(requires_of, entry.specifier);
      // With a lock of C, B, A where C requires B and B requires A, removing A adds B in the first
      // scan and C in the second. Each round adds one specifier, so the loop ends.
      if (std::any_of(needs.begin(), needs.end(), [&](const std::string& n) { return closure.contains(n); })) {
        closure.insert(entry.specifier);
        grew = true;
        break;
      }
    }
  }
  UninstallPlan plan;
  for (const auto& entry : lock) {
    // A specifier the lock holds twice is still listed once.
    if (entry.specifier != self && closure.contains(entry.specifier) &&
        std::find(plan.requirers.begin(), plan.requirers.end(), entry.specifier) == plan.requirers.end()) {
      plan.requirers.push_back(entry.specifier);
    }
  }
  // The closure is kept unchanged beside the growing set, since the last loop needs it to tell
  // requirers from leftovers.
  std::set<std::string> removal = closure;
  for (bool grew = true; grew;) {
    grew = false;
    // This is rebuilt each round because an entry just marked for removal no longer counts as
    // needing anything. If X requires Y and both were installed as requirements, X goes first and
    // frees Y for the next round.
    std::set<std::string> needed;
    for (const auto& entry : lock) {
      if (removal.contains(entry.specifier)) continue;
      for (const auto& n : requires_list(requires_of, entry.specifier)) needed.insert(n);
    }
    for (const auto& entry : lock) {
      if (entry.installed_as_requirement && !removal.contains(entry.specifier) && !needed.contains(entry.specifier)) {
        removal.insert(entry.specifier);
        grew = true;
        break;
      }
    }
  }
  for (const auto& entry : lock) {
    if (removal.contains(entry.specifier) && !closure.contains(entry.specifier) &&
        std::find(plan.also_remove.begin(), plan.also_remove.end(), entry.specifier) == plan.also_remove.end()) {
      plan.also_remove.push_back(entry.specifier);
    }
  }
  return plan;
}

// Both parameters are taken by value so that they live in the coroutine frame across each
// suspension.
boost::asio::awaitable<LockRequires> lock_requires(InstallRegistry registry, std::vector<LockedPackage> lock) {
  LockRequires out;
  for (const auto& entry : lock) {
    const auto parts = split_specifier(entry.specifier);
    if (!parts) continue;
    std::optional<std::string> version;
    if (const auto* pinned = std::get_if<UpdatePinned>(&entry.mode)) version = pinned->version;
    auto resolved = co_await registry.resolve(parts->first, parts->second, version);
    if (!resolved) continue;
    // Indexing creates the row even when the manifest requires nothing.
    auto& needs = out.requires_of[entry.specifier];
    for (const auto& edge : manifest_requires(*resolved)) {
      // The text must equal the lock's own specifiers byte for byte, or plan_uninstall finds no
      // link between the two entries.
      needs.push_back(fmt::format("korvel://{}/{}", edge.owner, edge.name));
    }
    for (const auto& param : manifest_params(*resolved)) {
      if (param.secret) out.secret_keys[entry.specifier].push_back(param.key);
    }
  }
  co_return out;
}

}  // namespace korvel::package_plan
