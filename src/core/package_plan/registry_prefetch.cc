// The registry provider's prefetch: before the session's solves and caps
// walk their closures one request at a time, every request they will make
// of the versions in use (each root as the lock holds it, its version list,
// and its dependencies) goes out as soon as it is known, a few at a time,
// so a distant registry costs a round trip per step of the longest chain
// instead of one per request.

#include <deque>
#include <set>
#include <variant>

#include <boost/asio/co_spawn.hpp>

#include "core/package_plan/registry_provider.h"

namespace korvel::package_plan {

using script::package::PackageKey;

namespace {

namespace asio = boost::asio;

using Done = cloud::api::CloudResult<bool>;

struct Ask {
  PackageKey key;
  std::optional<std::string> version;  // none: the latest
  bool list_versions = false;          // an unpinned root's candidates come from its list
};

asio::awaitable<Done> resolve_into(cloud::registry::PackageApiClient client, std::shared_ptr<RegistryAnswers> answers,
                                   Ask ask) {
  auto answer = co_await client.resolve_package(ask.key.owner, ask.key.package, ask.version);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  answers->resolved[{ask.key.owner, ask.key.package, ask.version.value_or("")}] = *answer;
  answers->resolved.try_emplace({ask.key.owner, ask.key.package, answer->version}, *answer);
  co_return true;
}

asio::awaitable<Done> list_into(cloud::registry::PackageApiClient client, std::shared_ptr<RegistryAnswers> answers,
                                boost::uuids::uuid package_id) {
  auto listed = co_await client.list_versions(package_id);
  if (!listed) co_return std::unexpected(std::move(listed.error()));
  answers->versions[package_id] = std::move(*listed);
  co_return true;
}

// The walk runs on the provider's io_context: as each answer comes, what it
// leads to (the root's version list, the dependencies) goes out at once.
struct PrefetchWalk {
  cloud::registry::PackageApiClient client;
  std::shared_ptr<RegistryAnswers> answers;
  asio::io_context& io;
  std::deque<std::variant<Ask, boost::uuids::uuid>> queue;
  std::set<std::tuple<std::string, std::string, std::string>> asked;
  std::size_t running = 0;

  void add(Ask ask) {
    auto at = std::make_tuple(ask.key.owner, ask.key.package, ask.version.value_or(""));
    if (answers->resolved.contains(at) || !asked.insert(std::move(at)).second) return;
    queue.emplace_back(std::move(ask));
  }

  // What an answer leads to; failures are left for the walks, which take
  // their own fallbacks.
  void follow(const Ask& ask) {
    auto answer = answers->resolved.find({ask.key.owner, ask.key.package, ask.version.value_or("")});
    if (answer == answers->resolved.end()) return;
    if (ask.list_versions && !answers->versions.contains(answer->second.package_id)) {
      queue.emplace_back(answer->second.package_id);
    }
    for (const auto& dep : answer->second.dependencies) {
      if (!dep.owner_nickname.empty()) add({PackageKey{dep.owner_nickname, dep.name}, dep.resolved_version, false});
    }
  }

  void start_more() {
    while (running < kPrefetchWidth && !queue.empty()) {
      auto item = std::move(queue.front());
      queue.pop_front();
      ++running;
      if (const auto* ask = std::get_if<Ask>(&item)) {
        asio::co_spawn(io, resolve_into(client, answers, *ask), [this, ask = *ask](std::exception_ptr, Done) {
          --running;
          follow(ask);
          start_more();
        });
      } else {
        asio::co_spawn(io, list_into(client, answers, std::get<boost::uuids::uuid>(item)),
                       [this](std::exception_ptr, Done) {
                         --running;
                         start_more();
                       });
      }
    }
  }
};

}  // namespace

void RegistryPackageProvider::prefetch(const std::vector<std::string>& specifiers) {
  PrefetchWalk walk{client_, answers_, *io_, {}, {}, 0};
  for (const auto& text : specifiers) {
    auto spec = script::package::KorvelSpecifier::parse(text);
    if (!spec) continue;
    Ask ask{spec->package_key(), std::nullopt, true};
    if (const auto* entry = lock_->find(text)) {
      if (const auto* pin = std::get_if<UpdatePinned>(&entry->mode)) ask = {spec->package_key(), pin->version, false};
    }
    walk.add(std::move(ask));
  }
  walk.start_more();
  io_->restart();
  io_->run();
}

}  // namespace korvel::package_plan
