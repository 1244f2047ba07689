/*
 * Interns creators, roots and events so that later ops find them by index. A creator's id is the
 * starting point for producer roots and events, which take their producer and home flag from it;
 * consumer roots start from a producer text, and previous views from an existing root. Roots and
 * events sit in separate vectors but count against one limit. Entries are never removed, so an
 * index stays valid as an id.
 */
#include "core/ops/interop_identities.h"

#include <fmt/format.h>

#include "base/debug_quote.h"

#include "base/ascii.h"
#include "base/json/json_strict.h"
#include "core/session/runtime_action.h"
#include "script/package/module_urls.h"

namespace korvel::ops {
namespace {

// The result depends on order, so the paths a/b and b/a normally hash apart.
std::size_t mix(std::size_t h, std::size_t v) { return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)); }

std::size_t hash_path(std::size_t h, const store::StorePath& path) {
  for (const std::string& seg : path) h = mix(h, std::hash<std::string>{}(seg));
  return h;
}

// A module is named by its referrer's part after the last "/modules/".
session::Origin module_origin(std::string_view referrer) {
  constexpr std::string_view kModules = "/modules/";
  // For x/modules/y/modules/z.js this gives z.js; a referrer without the marker is used whole.
  const auto at = referrer.rfind(kModules);
  return session::Origin::module(std::string(at == std::string_view::npos ? referrer : referrer.substr(at + kModules.size())));
}


OpError table_full() {
  return OpError::store(fmt::format(
      "korvel: this isolate's interop identity table is full ({} distinct handles/roots) — handle identities "
      "intern once per distinct (creator, name/path) and repeated construction reuses the entry, so reaching the "
      "cap means handle names or paths are being minted dynamically without bound; reuse a fixed set of handles",
      kInteropTableLimit));
}

bool same_package(std::string_view owner, std::string_view name, std::string_view version,
                  const session::IsolateId::Package& own) {
  // Owner and name ignore case but the version must match exactly, so another version of the same
  // package is refused.
  return ascii_iequals(owner, own.owner()) && ascii_iequals(name, own.name()) && version == own.version();
}

// What a package isolate may name: its own package, or one of its own
// modules (a referrer inside its own package).
bool creator_allowed(const session::Creator& creator, const session::IsolateId& isolate) {
  const auto* own = isolate.as_package();
  // An isolate that is not a package's may name any creator.
  if (own == nullptr) return true;
  if (const auto* p = std::get_if<session::Creator::Package>(&creator.value())) {
    return same_package(p->owner, p->name, p->version, *own);
  }
  if (const auto* m = std::get_if<session::Creator::Module>(&creator.value())) {
    const auto coords = script::package::parse_canonical(m->referrer);
    // A referrer that does not parse as canonical has no coordinates to compare, so it is refused.
    return coords && same_package(coords->owner, coords->package, coords->version, *own);
  }
  // Whatever is neither a package nor a module, the user included, is refused to a package
  // isolate.
  return false;
}

}  // namespace

OpError path_error(const Error& error) { return OpError::store(fmt::format("korvel: {}", error.message())); }

std::size_t InteropIdentities::IdentityHash::operator()(const RootIdentity& key) const {
  return std::visit(
      [&](const auto& k) -> std::size_t {
        using K = std::decay_t<decltype(k)>;
        // Seeding with the variant's index keeps kinds apart: a producer root and a consumer root
        // with the same path start from different values.
        const std::size_t h = key.index();
        if constexpr (std::is_same_v<K, CreatorSeat>) return mix(h, k.origin.hash());
        if constexpr (std::is_same_v<K, ProducerRoot>) return hash_path(mix(h, k.creator), k.path);
        if constexpr (std::is_same_v<K, ConsumerRoot>) return hash_path(mix(h, k.producer.hash()), k.path);
        if constexpr (std::is_same_v<K, PreviousView>) return mix(h, k.base);
      },
      key);
}

OpResult<std::uint32_t> InteropIdentities::intern(RootIdentity key, InteropRoot root) {
  // The lookup comes before the limit check, so known handles still resolve when the table is
  // full. The root passed in is then dropped and the first one stored stays in force.
  if (const auto it = root_ids_.find(key); it != root_ids_.end()) return it->second;
  if (size() >= kInteropTableLimit) return std::unexpected(table_full());
  // The id is the position the root is about to take. The table limit keeps it far below the event
  // bit, so a root id can never read as an event id.
  const auto id = static_cast<std::uint32_t>(roots_.size());
  roots_.push_back(std::make_shared<const InteropRoot>(std::move(root)));
  root_ids_.emplace(std::move(key), id);
  return id;
}

OpResult<const InteropRoot*> InteropIdentities::root(std::uint32_t id) const {
  if ((id & kEventIdBit) != 0) {
    return std::unexpected(OpError::store(fmt::format("korvel: interop id {} names an event, not a root", id)));
  }
  if (id >= roots_.size()) return std::unexpected(OpError::store(fmt::format("korvel: unknown interop root id {}", id)));
  // The pointer is to an object held by shared_ptr, so it stays good when the vector grows.
  return roots_[id].get();
}

OpResult<const InteropRoot*> InteropIdentities::creator_root(std::uint32_t id) const {
  auto found = root(id);
  // Consumer roots and previous views carry no origin and stop here; creator seats and producer
  // roots pass.
  if (found && !(*found)->origin) {
    return std::unexpected(
        OpError::store(fmt::format("korvel: interop id {} does not name a creator-seated root", id)));
  }
  return found;
}

OpResult<std::uint32_t> InteropIdentities::resolve_creator(std::string_view descriptor, const store::Homes& homes,
                                                           const session::IsolateId& isolate) {
  auto creator = session::Creator::parse(descriptor);
  if (!creator) {
    return std::unexpected(
        OpError::store(fmt::format("korvel: malformed interop creator: {}", creator.error().message())));
  }
  // Checked before anything is interned, so a refused creator takes no place in the table.
  if (!creator_allowed(*creator, isolate)) {
    return std::unexpected(OpError::store(fmt::format(
        "korvel: interop creator {} is not this package's own: a package's scripts create and publish only as "
        "their own package",
        creator->debug())));
  }
  session::Origin origin;
  // A module keeps the user as its producer and differs only in its origin. A package's origin
  // holds the version, while its producer key is built without it.
  store::ProducerKey producer = store::ProducerKey::user();
  if (const auto* m = std::get_if<session::Creator::Module>(&creator->value())) {
    origin = module_origin(m->referrer);
  } else if (const auto* p = std::get_if<session::Creator::Package>(&creator->value())) {
    origin = session::Origin::package(p->owner, p->name, p->version);
    producer = store::ProducerKey::package(p->owner, p->name);
  } else {
    origin = session::Origin::user();
  }
  InteropRoot root;
  root.home = store::is_home(homes, producer, isolate);
  root.producer_text = session::share_text(producer.text());
  root.producer = producer;
  // Copied, because the same origin is moved into the key below.
  root.origin = origin;
  return intern(CreatorSeat{std::move(origin)}, std::move(root));
}

OpResult<std::uint32_t> InteropIdentities::resolve_producer_root(std::uint32_t creator, std::string_view path) {
  auto seat = creator_root(creator);
  if (!seat) return std::unexpected(std::move(seat.error()));
  auto segments = store::parse_store_path(path);
  if (!segments) return std::unexpected(path_error(segments.error()));
  // Copying the seat brings along its origin, producer and home flag; the new path replaces the
  // seat's path and is not appended to it.
  InteropRoot root = **seat;
  root.path = *segments;
  root.previous = false;
  return intern(ProducerRoot{creator, std::move(*segments)}, std::move(root));
}

OpResult<std::uint32_t> InteropIdentities::resolve_consumer_root(std::string_view producer, std::string_view path) {
  auto key = store::ProducerKey::parse(producer);
  if (!key) {
    return std::unexpected(OpError::store(fmt::format(fmt::runtime(kUnknownProducerFormat), text::debug_quote(producer))));
  }
  auto segments = store::parse_store_path(path);
  if (!segments) return std::unexpected(path_error(segments.error()));
  // With no origin set the root is read-only, and home stays false even if this isolate is the
  // producer's home.
  InteropRoot root;
  root.path = *segments;
  root.producer = *key;
  root.producer_text = session::share_text(key->text());
  return intern(ConsumerRoot{std::move(*key), std::move(*segments)}, std::move(root));
}

OpResult<std::uint32_t> InteropIdentities::resolve_previous_root(std::uint32_t base) {
  auto found = root(base);
  if (!found) return std::unexpected(std::move(found.error()));
  const InteropRoot& b = **found;
  // Only one step back can be named, so a view of a view is an error.
  if (b.previous) {
    return std::unexpected(
        OpError::store(fmt::format("korvel: interop root id {} already names a previous-generation view", base)));
  }
  // The origin is left out on purpose of the view being read-only: creator_root refuses its id
  // even when the base has a writer.
  InteropRoot root;
  root.path = b.path;
  root.producer = b.producer;
  root.producer_text = b.producer_text;
  root.previous = true;
  return intern(PreviousView{base}, std::move(root));
}

OpResult<const InteropEvent*> InteropIdentities::event(std::uint32_t id) const {
  if ((id & kEventIdBit) == 0) {
    return std::unexpected(OpError::store(fmt::format("korvel: interop id {} names a root, not an event", id)));
  }
  // Clearing the top bit gives the position, so 0x80000005 is event 5.
  const std::uint32_t index = id & ~kEventIdBit;
  if (index >= events_.size()) {
    return std::unexpected(OpError::store(fmt::format("korvel: unknown interop event id {}", id)));
  }
  return events_[index].get();
}

OpResult<std::uint32_t> InteropIdentities::resolve_event(std::uint32_t creator, std::string_view name) {
  auto seat = creator_root(creator);
  if (!seat) return std::unexpected(std::move(seat.error()));
  // The key is the name as passed, so Tick and tick get separate ids, yet both fold to one
  // canonical name and reach the same subscribers.
  if (const auto it = event_ids_.find(std::pair(creator, std::string(name))); it != event_ids_.end()) return it->second;
  if (size() >= kInteropTableLimit) return std::unexpected(table_full());
  const InteropRoot& root = **seat;
  InteropEvent event;
  // With producer text "user" and name "Tick", the stamp is user#Tick and the canonical form
  // user#tick.
  event.stamp = fmt::format("{}#{}", *root.producer_text, name);
  event.canonical = ascii_lower(event.stamp);
  event.producer = root.producer;
  event.producer_text = root.producer_text;
  event.name = std::string(name);
  event.folded_name = ascii_lower(name);
  event.home = root.home;
  // The first event gets 0x80000000, whatever the number of roots, as events count from their own
  // zero.
  const std::uint32_t id = kEventIdBit | static_cast<std::uint32_t>(events_.size());
  events_.push_back(std::make_shared<const InteropEvent>(std::move(event)));
  event_ids_.emplace(std::pair(creator, std::string(name)), id);
  return id;
}

}  // namespace korvel::ops
