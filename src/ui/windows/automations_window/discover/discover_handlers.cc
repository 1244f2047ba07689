// Discover and Private & Shared: registry searches, a package's detail and
// comments, ratings, comments posted, and the install that the detail and
// the cards start (the install itself is install/install_handlers.cc's).
// Each call runs with a fresh registry client; its answer comes back as a
// message.

#include "ui/windows/automations_window/packages/registry_client.h"

#include <boost/algorithm/string/trim.hpp>

#include "ui/window_kit/awaited.h"
#include "ui/windows/automations_window/handlers.h"

namespace korvel::ui::automations_window {

namespace {

using Task = window_kit::Task<Message>;
using cloud::registry::SearchCategory;
using packages::shared;

struct Scope {
  SearchCategory category;
  std::optional<std::string> host;
};

// Numbers outside 1 to 3 fall to the default, both categories with the window's host, which is
// also what the featured list asks for.
Scope scope_of(const W& w) {
  switch (w.discover_category) {
    case 1: return {SearchCategory::Mud, w.host};
    case 2: return {SearchCategory::Universal, std::nullopt};
    case 3: return {SearchCategory::Both, std::nullopt};
    default: return {SearchCategory::Both, w.host};
  }
}

// M is the message that carries the answer, so one search serves both the results list and the
// featured list, each with its own handler.
template <class M>
Task search(const W& w, std::optional<std::string> query, Scope scope) {
  auto client = packages::registry_client(w);
  // A missing client is reported as a failed answer, so it reaches the same handler as a failed
  // call and that handler also settles the busy flag.
  if (!client) return Task::deliver(M{std::unexpected(packages::no_registry())});
  return window_kit::awaited<Message>(
      w.window,
      [client = std::move(*client), query = std::move(query), scope = std::move(scope)] {
        return client.search_packages(query, scope.category, scope.host);
      },
      [](cloud::api::CloudResult<std::vector<records::PackageSearchResult>> r) -> Message {
        return M{shared(std::move(r))};
      });
}

// The two go together, so one package's comments are not left standing under another's detail.
void close_detail(W& w) {
  w.discover_detail.reset();
  w.discover_comments.reset();
}

}  // namespace

// The selection is cleared before the new one is set, so the new one stands. The search handler is
// then called directly, and its task becomes this handler's; it searches with whatever query the
// window still holds.
Update handle(W& w, m::OpenDiscover&) {
  clear_selection(w);
  w.selection = selection::Discover{};
  w.install.prompt.reset();
  w.scene_error.reset();
  close_detail(w);
  w.pane = pane::Discover{};
  m::DiscoverSearch next;
  return handle(w, next);
}

// Leaves discover_busy alone, so loading the featured list in the background does not mark the
// page as busy.
Update handle(W& w, m::LoadFeaturedDiscover&) {
  return search<m::FeaturedDiscoverLoaded>(w, std::nullopt, {SearchCategory::Both, w.host});
}

Update handle(W& w, m::DiscoverSearch&) {
  // Set before the client is looked up: either way a DiscoverResultsLoaded message follows, and
  // its handler settles the flag.
  w.discover_busy = true;
  w.scene_error.reset();
  // A blank box lists by scope alone: no "q" goes.
  std::string query = boost::algorithm::trim_copy(w.discover_query);
  std::optional<std::string> q;
  // A query of "  map " is sent as "map", while three blanks leave q unset; the text in the box
  // stays as typed.
  if (!query.empty()) q = std::move(query);
  return search<m::DiscoverResultsLoaded>(w, std::move(q), scope_of(w));
}

Update handle(W& w, m::DiscoverResultsLoaded& m) {
  // Falls back to the install's flag instead of false, so an answer arriving during an install
  // does not end the busy state.
  w.discover_busy = w.install.busy;
  if (!m.result) {
    // The earlier results stay in place beside the error.
    w.scene_error = m.result.error().display();
  } else {
    w.discover_results = std::move(*m.result);
  }
  return Update::none();
}

Update handle(W& w, m::DiscoverSelect& m) {
  w.pane = pane::Discover{};
  w.selection = selection::Discover{};
  w.discover_busy = true;
  w.scene_error.reset();
  // Kept for DiscoverInstall, which needs the owner along with the name from the loaded detail.
  w.discover_owner = m.owner;
  close_detail(w);
  w.install.prompt.reset();
  auto client = packages::registry_client(w);
  if (!client) return Task::deliver(m::DiscoverDetailLoaded{std::unexpected(packages::no_registry())});
  // The client is copied here and again for the comments, because each call needs one of its own.
  Task detail = window_kit::awaited<Message>(
      w.window, [client = *client, id = m.package_id] { return client.get_package(id); },
      [](cloud::api::CloudResult<records::PackageDetail> r) -> Message {
        return m::DiscoverDetailLoaded{shared(std::move(r))};
      });
  Task comments = window_kit::awaited<Message>(
      w.window, [client = *client, id = m.package_id] { return client.list_comments(id); },
      [](cloud::api::CloudResult<std::vector<records::CommentView>> r) -> Message {
        return m::DiscoverCommentsLoaded{shared(std::move(r))};
      });
  // The two answers may arrive in either order, as each handler fills a different field.
  return Task::batch({std::move(detail), std::move(comments)});
}

Update handle(W& w, m::DiscoverDetailLoaded& m) {
  w.discover_busy = w.install.busy;
  if (!m.result) {
    w.scene_error = m.result.error().display();
  } else {
    w.discover_detail = std::move(*m.result);
  }
  return Update::none();
}

Update handle(W& w, m::DiscoverCommentsLoaded& m) {
  // A failed load raises no error on the scene, and the comments stay unset as DiscoverSelect left
  // them.
  if (m.result) w.discover_comments = std::move(*m.result);
  return Update::none();
}

Update handle(W& w, m::RatePackage& m) {
  // Needs a loaded detail for the package id; 0 or 6 stars end here without a call.
  if (!w.discover_detail || m.stars < 1 || m.stars > 5) return Update::none();
  auto client = packages::registry_client(w);
  if (!client) return Task::deliver(m::RatingUpdated{std::unexpected(packages::no_registry())});
  return window_kit::awaited<Message>(
      w.window, [client = std::move(*client), id = w.discover_detail->package.id, stars = m.stars] {
        return client.rate_package(id, stars);
      },
      [](cloud::api::CloudResult<records::PackageDetail> r) -> Message { return m::RatingUpdated{shared(std::move(r))}; });
}

// The registry answers a rating with the whole detail, which replaces the one shown if the ids
// match.
Update handle(W& w, m::RatingUpdated& m) {
  if (!m.result) {
    w.scene_error = m.result.error().display();
  } else if (w.discover_detail && *m.result && (*m.result)->package.id == w.discover_detail->package.id) {
    // A rating of a package the user has since left changes nothing here.
    w.discover_detail = std::move(*m.result);
  }
  return Update::none();
}

Update handle(W& w, m::AddComment&) {
  // Without a loaded detail there is no package id to post to, and a draft of blanks alone is
  // dropped without a message.
  if (!w.discover_detail) return Update::none();
  std::string body = boost::algorithm::trim_copy(w.comment_draft);
  if (body.empty()) return Update::none();
  auto client = packages::registry_client(w);
  if (!client) return Task::deliver(m::CommentAdded{std::unexpected(packages::no_registry())});
  return window_kit::awaited<Message>(
      w.window, [client = std::move(*client), id = w.discover_detail->package.id, body = std::move(body)] {
        return client.add_comment(id, body);
      },
      [](cloud::api::CloudResult<records::CommentView> r) -> Message { return m::CommentAdded{shared(std::move(r))}; });
}

Update handle(W& w, m::CommentAdded& m) {
  if (!m.result) {
    w.scene_error = m.result.error().display();
    return Update::none();
  }
  // Cleared once the post has succeeded; a failed one returns above and keeps the draft for
  // another try.
  w.comment_draft.clear();
  // The shared list is const, so it is copied, extended and put back under a new pointer. The new
  // comment goes first: b, a becomes c, b, a. With no comments loaded, the list starts with this
  // one.
  auto list = w.discover_comments ? *w.discover_comments : std::vector<records::CommentView>{};
  if (*m.result) list.insert(list.begin(), **m.result);
  w.discover_comments = std::make_shared<const std::vector<records::CommentView>>(std::move(list));
  return Update::none();
}

Update handle(W& w, m::DiscoverInstall&) {
  // Does nothing until both the owner and the detail are there; the install then goes by owner and
  // package name, not by id.
  if (!w.discover_owner || !w.discover_detail) return Update::none();
  m::BeginInstall begin{*w.discover_owner, w.discover_detail->package.name};
  return handle(w, begin);
}

Update handle(W& w, m::OpenShared&) {
  clear_selection(w);
  w.selection = selection::Shared{};
  w.pane = pane::Shared{};
  w.scene_error.reset();
  // Both lists are reset before the sign-in check, so a signed-out user is not left with lists
  // from an earlier visit, and no call is made.
  w.my_cloud.reset();
  w.shared_with_me.reset();
  if (!packages::signed_in(w)) return Update::none();
  auto client = packages::registry_client(w);
  if (!client) {
    w.scene_error = packages::no_registry().display();
    return Update::none();
  }
  Task mine = window_kit::awaited<Message>(
      w.window, [client = *client] { return client.list_my_packages(); },
      [](cloud::api::CloudResult<std::vector<records::PackageDetail>> r) -> Message {
        return m::MyCloudLoaded{shared(std::move(r))};
      });
  Task theirs = window_kit::awaited<Message>(
      w.window, [client = *client] { return client.list_shared_with_me(); },
      [](cloud::api::CloudResult<std::vector<records::PackageDetail>> r) -> Message {
        return m::SharedLoaded{shared(std::move(r))};
      });
  return Task::batch({std::move(mine), std::move(theirs)});
}

Update handle(W& w, m::MyCloudLoaded& m) {
  if (!m.result) {
    w.scene_error = m.result.error().display();
    // An empty list in place of null records that an answer came, as null is what OpenShared sets
    // before asking.
    w.my_cloud = std::make_shared<const std::vector<records::PackageDetail>>();
  } else {
    w.my_cloud = std::move(*m.result);
  }
  return Update::none();
}

Update handle(W& w, m::SharedLoaded& m) {
  if (!m.result) {
    w.scene_error = m.result.error().display();
    // The same rule as for the user's own packages; each list fails by itself, so the other can
    // still be shown.
    w.shared_with_me = std::make_shared<const std::vector<records::PackageDetail>>();
  } else {
    w.shared_with_me = std::move(*m.result);
  }
  return Update::none();
}

// Stores the text alone; the search runs when a DiscoverSearch message comes.
Update handle(W& w, m::DiscoverQueryChanged& m) {
  w.discover_query = std::move(m.text);
  return Update::none();
}

Update handle(W& w, m::CommentDraftChanged& m) {
  w.comment_draft = std::move(m.text);
  return Update::none();
}

Update handle(W& w, m::FeaturedDiscoverLoaded& m) {
  // A failure is passed over in silence and an earlier featured list stays.
  if (m.result) w.featured = std::move(*m.result);
  return Update::none();
}

// Searches again at once, with the query already in the window and the new scope.
Update handle(W& w, m::DiscoverCategorySelected& m) {
  w.discover_category = m.category;
  m::DiscoverSearch search;
  return handle(w, search);
}

}  // namespace korvel::ui::automations_window
