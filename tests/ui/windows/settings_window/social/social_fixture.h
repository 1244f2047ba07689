#pragma once

// Two signed-in accounts of the cloud stand-in, ada and bob, each with the
// handles a settings window would give its social panel, and the steps the
// panel tests share: a task's requests run to their end with every result
// fed back, what the stand-in was sent meanwhile, a panel's state in a line.

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cloud/api/cloud_api_client.h"
#include "cloud/map/uuid_text.h"
#include "cloud/run_awaitable.h"
#include "support/run_awaited.h"
#include "support/stand_in_service.h"
#include "ui/windows/settings_window/social/social_panel.h"

namespace korvel::ui::settings_window::social::test {

using cloud::api::CloudApiClient;
using cloud::api::Credential;
using cloud::api::CredentialKind;
using cloud::api::CredentialSource;

struct Account {
  Account(korvel::test::StandInService& service, const std::string& email, const std::string& nick) {
    auto client = std::make_shared<CloudApiClient>(service.base_url(), credentials);
    handles = window_kit::CloudHandles{std::make_shared<window_kit::SnapshotCell>(window_kit::AccountSnapshot{}),
                                       std::make_shared<const std::string>(service.base_url()), credentials, client};
    EXPECT_TRUE(korvel::test::run_awaitable(client->login(email)));
    auto session = korvel::test::run_awaitable(client->verify_email(email, service.mailed_code(email).value_or("")));
    EXPECT_TRUE(session) << session.error().display();
    if (!session) return;
    id = session->user.id;
    token = session->session_token;
    credentials.set(Credential{CredentialKind::Session, token});
    EXPECT_TRUE(korvel::test::run_awaitable(client->set_nickname(nick)));
  }
  CredentialSource credentials;
  window_kit::CloudHandles handles;
  boost::uuids::uuid id{};
  std::string token;
};

class SocialFixture : public ::testing::Test {
 public:
  // Runs the task's requests, feeds each result to the panel and runs what
  // that starts, to the end; the stand-in's requests it made, in order.
  std::vector<std::string> settle(SocialPanel& panel, Task task) {
    const std::size_t before = service.requests().size();
    while (!task.empty()) {
      Task next;
      for (Message& m : korvel::test::run_awaited(std::move(task))) next.append(update(panel, std::move(m)));
      task = std::move(next);
    }
    return sent(before);
  }
  std::vector<std::string> act(SocialPanel& panel, Message m) { return settle(panel, update(panel, std::move(m))); }

  // "METHOD target" of the stand-in's requests from the `from`-th on, the
  // two accounts' ids written as {ada} and {bob}.
  std::vector<std::string> sent(std::size_t from = 0) const {
    std::vector<std::string> out;
    const auto all = service.requests();
    for (std::size_t i = from; i < all.size(); ++i) out.push_back(named(all[i].method + " " + all[i].target));
    return out;
  }
  std::string named(std::string text) const {
    for (const auto& [mark, id] : {std::pair{"{ada}", ada.id}, {"{bob}", bob.id}}) {
      const std::string written = map::uuid_text(id);
      for (auto at = text.find(written); at != std::string::npos; at = text.find(written)) {
        text.replace(at, written.size(), mark);
      }
    }
    return text;
  }

  korvel::test::StandInService service;
  Account ada{service, "ada@example.com", "ada"};
  Account bob{service, "bob@example.com", "bob"};
};

template <class T>
std::string nicknames(const std::optional<std::vector<T>>& list) {
  if (!list) return "-";
  std::string out;
  for (const T& e : *list) out += (out.empty() ? "" : ",") + e.nickname.value_or("(none)");
  return out.empty() ? "none" : out;
}

// What the panel shows, in one line: the lists ("-" not loaded), then
// whatever of the lines, flows and inputs is set.
inline std::string summary(const SocialPanel& p) {
  std::string out = fmt::format("friends {} | in {} | out {} | blocks {}", nicknames(p.friends), nicknames(p.incoming),
                                nicknames(p.outgoing), nicknames(p.blocks));
  if (p.error) out += " | error " + *p.error;
  if (p.notice) out += " | notice " + *p.notice;
  if (p.busy) out += fmt::format(" | busy {}", *p.busy);
  if (!p.add_friend_input.empty()) out += " | add '" + p.add_friend_input + "'";
  if (!p.block_input.empty()) out += " | block '" + p.block_input + "'";
  if (p.confirm_block) out += " | confirm block";
  if (p.pending_unfriend) out += " | unfriend?";
  if (p.needs_verification) out += " | verify";
  return out;
}

}  // namespace korvel::ui::settings_window::social::test
