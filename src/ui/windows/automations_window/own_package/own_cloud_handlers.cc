// The registry side of the open own package: its sharing data,
// visibility, versions and grants. Each request runs in a task with a
// client of its own; its result comes back as one window message.

#include <fmt/format.h>

#include "cloud/registry/package_api_client.h"
#include "ui/components/cloud_errors/cloud_errors.h"
#include "ui/window_kit/awaited.h"
#include "ui/windows/automations_window/handlers.h"
#include "ui/windows/automations_window/records.h"
#include "ui/windows/automations_window/own_package/own_publish_rules.h"
#include "ui/windows/automations_window/own_package/own_registry_calls.h"
#include "ui/windows/automations_window/own_package/own_scene.h"

namespace korvel::ui::automations_window {

namespace {

using Task = window_kit::Task<Message>;
using cloud::api::CloudError;
using cloud::api::CloudResult;
using cloud::registry::PackageApiClient;

// Dereferences the base URL without a check, so callers test it first. They call this in the
// capture list, before the task starts, and the task then works on its own client without reading
// `w`.
PackageApiClient registry_of(const W& w) { return PackageApiClient(*w.cloud.api_base_url, w.cloud.credentials); }

// Moves a plain result into one that holds a shared pointer to const. The pointee type is read off
// the target: the `element_type` of its `value_type`. An error passes through unchanged, and
// copies of the message share one payload.
template <class T, class R>
R shared_result(CloudResult<T> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return std::make_shared<const typename R::value_type::element_type>(std::move(*result));
}

// Two types have the same name here: each grant of the registry client is wrapped in the window's
// own record. The elements are moved out, so `r` is spent afterwards.
R<std::vector<records::PackageGrantView>> grants_result(CloudResult<std::vector<cloud::registry::PackageGrantView>> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  std::vector<records::PackageGrantView> out;
  for (auto& g : *r) out.push_back(records::PackageGrantView{std::move(g)});
  return std::make_shared<const std::vector<records::PackageGrantView>>(std::move(out));
}

R<std::vector<cloud::registry::VersionListItem>> versions_result(CloudResult<std::vector<cloud::registry::VersionListItem>> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return std::make_shared<const std::vector<cloud::registry::VersionListItem>>(std::move(*r));
}

}  // namespace

// Needs an open package, a base URL and a cloud client. If one is absent no task starts and no
// OwnedShareLoaded follows, so a busy flag raised by the caller would not be cleared by that
// message.
Task own_package::load_owned_share(const W& w) {
  if (!w.own.package || !w.cloud.api_base_url || !w.cloud.client) return Task::none();
  return window_kit::awaited<Message>(
      w.window,
      [registry = registry_of(w), cloud = *w.cloud.client, name = w.own.package->name] {
        return own_package::sharing_data(registry, cloud, name);
      },
      [](CloudResult<records::OwnedShare> r) -> Message {
        return message::OwnedShareLoaded{shared_result<records::OwnedShare, R<records::OwnedShare>>(std::move(r))};
      });
}

Update handle(W& w, m::OwnedShareLoaded& m) {
  w.owned_busy = false;
  if (!m.result) {
    // Not found: never published. Any other failure leaves the versions unknown.
    if (!m.result.error().is<CloudError::NotFoundOrNoAccess>()) {
      w.owned_cloud_error = cloud_errors::display_error(m.result.error());
      w.own.versions_unread = true;
    }
    return Update::none();
  }
  const records::OwnedShare& share = **m.result;
  // The requests below are addressed by this id and do nothing while it is unset.
  w.own.package_id = share.package_id;
  w.owned_public = share.is_public;
  w.own.friends.assign(share.friends.begin(), share.friends.end());
  w.own.grants.assign(share.grants.begin(), share.grants.end());
  w.own.versions = share.versions;
  w.own.versions_unread = false;
  return Update::none();
}

Update handle(W& w, m::SetVisibility& m) {
  if (!w.own.package_id || !w.cloud.api_base_url) return Update::none();
  // Only the busy flag changes now. `owned_public` waits for the reply and then takes the value
  // the registry returned, not the one asked for.
  w.owned_busy = true;
  return window_kit::awaited<Message>(
      w.window,
      [registry = registry_of(w), id = *w.own.package_id, is_public = m.is_public] {
        return registry.patch_package(id, std::nullopt, is_public);
      },
      [](CloudResult<cloud::registry::PackageView> r) -> Message {
        if (!r) return message::VisibilityUpdated{std::unexpected(std::move(r.error()))};
        return message::VisibilityUpdated{r->is_public};
      });
}

Update handle(W& w, m::VisibilityUpdated& m) {
  w.owned_busy = false;
  if (m.result) {
    w.owned_public = *m.result;
  } else {
    // `owned_public` is left alone, so the window goes on showing the last confirmed visibility.
    w.owned_cloud_error = cloud_errors::display_error(m.result.error());
  }
  return Update::none();
}

Update handle(W& w, m::YankVersion& m) {
  if (!w.own.package_id || !w.cloud.api_base_url) return Update::none();
  w.owned_busy = true;
  // Worded now, while the version and direction are at hand, and carried along with the reply. It
  // travels with a failed result too, where the VersionsUpdated handler shows the error and
  // ignores it.
  std::string done = m.yanked ? fmt::format("Yanked v{}: new installs no longer choose it; existing installs keep it.",
                                            m.version)
                              : fmt::format("Unyanked v{}: new installs can choose it again.", m.version);
  return window_kit::awaited<Message>(
      w.window,
      [registry = registry_of(w), id = *w.own.package_id, version = m.version, yanked = m.yanked] {
        return registry.set_version_yanked(id, version, yanked);
      },
      [done = std::move(done)](CloudResult<std::vector<cloud::registry::VersionListItem>> r) -> Message {
        return message::VersionsUpdated{versions_result(std::move(r)), done};
      });
}

// First of two steps: this only remembers which version the question is about. CancelDeleteVersion
// drops it, and DeleteVersion sends the request.
Update handle(W& w, m::AskDeleteVersion& m) {
  w.own.confirm_delete_version = std::move(m.version);
  return Update::none();
}

Update handle(W& w, m::CancelDeleteVersion&) {
  w.own.confirm_delete_version.reset();
  return Update::none();
}

Update handle(W& w, m::DeleteVersion& m) {
  // Comes before the checks, so the question closes even when no request can start. The version to
  // delete is taken from the message and not from the field cleared here.
  w.own.confirm_delete_version.reset();
  if (!w.own.package_id || !w.cloud.api_base_url) return Update::none();
  w.owned_busy = true;
  return window_kit::awaited<Message>(
      w.window,
      [registry = registry_of(w), id = *w.own.package_id, version = m.version] {
        return own_package::delete_then_list(registry, id, version);
      },
      [done = fmt::format("Deleted v{}.", m.version)](CloudResult<std::vector<cloud::registry::VersionListItem>> r)
          -> Message { return message::VersionsUpdated{versions_result(std::move(r)), done}; });
}

// Common end of yanking and deleting. A success replaces the whole list, clears an earlier error
// and marks the versions as read, which also makes up for a failed first load. A failure keeps the
// list already shown.
Update handle(W& w, m::VersionsUpdated& m) {
  w.owned_busy = false;
  if (!m.result) {
    w.owned_cloud_error = cloud_errors::display_error(m.result.error());
    return Update::none();
  }
  w.own.versions = **m.result;
  w.own.versions_unread = false;
  w.owned_cloud_error.reset();
  return m.done.empty() ? Update::none() : show_toast(w, m.done);
}

Update handle(W& w, m::ShareWithFriend& m) {
  if (!w.own.package_id || !w.cloud.api_base_url) return Update::none();
  // A friend reached only through the grant to all friends keeps it: a
  // grant of their own would change nothing, and that grant is not theirs
  // to revoke.
  if (own_package::friend_share(w.own.grants, m.friend_id) == own_package::FriendShare::AllFriends) {
    return Update::none();
  }
  w.owned_busy = true;
  return window_kit::awaited<Message>(
      w.window,
      [registry = registry_of(w), id = *w.own.package_id, friend_id = m.friend_id, stored = w.own.grants] {
        return registry.share_with_friend(id, friend_id, stored);
      },
      [](CloudResult<std::vector<cloud::registry::PackageGrantView>> r) -> Message {
        return message::GrantsUpdated{grants_result(std::move(r))};
      });
}

Update handle(W& w, m::GrantsUpdated& m) {
  w.owned_busy = false;
  if (m.result) {
    // The returned grants are taken as the complete list and replace the old ones instead of being
    // merged; on failure the old ones stay.
    w.own.grants.assign((*m.result)->begin(), (*m.result)->end());
  } else {
    w.owned_cloud_error = cloud_errors::display_error(m.result.error());
  }
  return Update::none();
}

}  // namespace korvel::ui::automations_window
