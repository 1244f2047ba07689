// The stand-in's friends, friend request, user lookup and block routes.
//
// A block is silent, as the service's is: it removes the friendship and
// every pending request between the two, and from then on whatever the
// blocked user tries against the blocker (a request, an accept) gets the
// same answer as a request to a user who is not there; nothing the blocked
// user can list names the block. A block also ends all sharing between the
// two, both ways (grants and open transfers). Social routes want a verified
// email.

#include <algorithm>
#include <string>

#include "support/cloud_replies.h"
#include "support/stand_in_service.h"
#include "support/stand_in_sharing.h"

namespace korvel::test {

namespace {

constexpr const char* kGroup = "social";

HttpReply no_content() { return HttpReply::text(204, ""); }

// The answer for a user who is not there, or who may not be reached.
HttpReply not_there() { return error_reply(404, "not found"); }

std::string now_text() { return stand_in_time(std::chrono::system_clock::now()); }

// The group's records:
//   "friends":  [{"a", "b", "since"}]         one entry per pair
//   "requests": [{"from", "to", "created_at"}]
//   "blocks":   [{"by", "user", "created_at"}]
struct Social {
  // Arrays from the start, so a group with nothing stored, or with one list missing, still loads
  // as three lists that can be walked and appended to.
  StandInJson friends = StandInJson::array();
  StandInJson requests = StandInJson::array();
  StandInJson blocks = StandInJson::array();
};

// Returns an independent copy. No record, text that does not parse and a value that is no object
// all give empty lists, without an exception.
Social load(const StandInRequest& r) {
  Social s;
  const auto it = r.state.extra.find(kGroup);
  if (it == r.state.extra.end()) return s;
  const StandInJson all = StandInJson::parse(it->second, nullptr, false);
  if (!all.is_object()) return s;
  // Pairs each key with the member it fills; the keys must match those in save, or a list would
  // come back empty. A value that is not an array is passed over.
  for (auto [key, list] : {std::pair{"friends", &s.friends}, {"requests", &s.requests}, {"blocks", &s.blocks}}) {
    if (all.contains(key) && all[key].is_array()) *list = all[key];
  }
  return s;
}

// Replaces the whole record, so the Social must come from load in the same request; saving one
// with only some lists filled would wipe the others.
void save(StandInRequest& r, const Social& s) {
  r.state.extra[kGroup] = StandInJson{{"friends", s.friends}, {"requests", s.requests}, {"blocks", s.blocks}}.dump();
}

// A missing key reads as an empty string instead of throwing.
std::string text(const StandInJson& entry, const char* key) { return entry.value(key, std::string()); }

// Friendship has no direction and is stored once, so both orders are tried: {a: X, b: Y} matches
// (X, Y) and (Y, X).
bool befriended(const StandInJson& f, const std::string& x, const std::string& y) {
  return (text(f, "a") == x && text(f, "b") == y) || (text(f, "a") == y && text(f, "b") == x);
}

// Unlike befriended, direction counts here; callers that want either direction ask twice.
bool requested(const StandInJson& q, const std::string& from, const std::string& to) {
  return text(q, "from") == from && text(q, "to") == to;
}

// One-way: true only when `by` has blocked `user`. send_request asks in both directions and gives
// different answers.
bool blocked(const Social& s, const std::string& by, const std::string& user) {
  return std::ranges::any_of(s.blocks,
                             [&](const StandInJson& b) { return text(b, "by") == by && text(b, "user") == user; });
}

// Rebuilds the list without the matches, keeping the order of the rest, and tells whether anything
// went. The handlers use that result as their existence test: removing from an empty list gives
// false, which becomes a 404.
template <class Pred>
bool erase_where(StandInJson& list, Pred pred) {
  const std::size_t before = list.size();
  StandInJson kept = StandInJson::array();
  for (const StandInJson& entry : list) {
    if (!pred(entry)) kept.push_back(entry);
  }
  list = std::move(kept);
  return list.size() != before;
}

// Null when the account is unknown or has no nickname, so a stored entry can still be listed.
StandInJson nickname_of(StandInRequest& r, const std::string& id) {
  const StandInAccount* account = r.state.account_by_id(id);
  return account != nullptr && account->nickname ? StandInJson(*account->nickname) : StandInJson();
}

// The time's key is a parameter because friends are answered with "since", and requests and blocks
// with "created_at".
StandInJson person(StandInRequest& r, const std::string& id, const char* time_key, const std::string& time) {
  return {{"user_id", id}, {"nickname", nickname_of(r, id)}, {time_key, time}};
}

// The route's user id segment, when it names an account.
const StandInAccount* named_account(StandInRequest& r, std::size_t segment) {
  // The bounds check comes first, so a path with too few segments gives null just like an unknown
  // id.
  return segment < r.parts.size() ? r.state.account_by_id(r.parts[segment]) : nullptr;
}

// Folds only A to Z, by adding 32 ('K' is 75 and becomes 107, 'k'); other bytes, such as those of
// accented letters in UTF-8, must match exactly. Texts of different length are unequal.
bool ascii_iequal(std::string_view x, std::string_view y) {
  return std::ranges::equal(
      x, y, [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + 32 : a) == (b >= 'A' && b <= 'Z' ? b + 32 : b); });
}

// Every route of the group answers an unverified account with the
// service's refusal, before anything else.
StandInHandler verified(HttpReply (*handler)(StandInRequest&)) {
  return [handler](StandInRequest& r) {
    // Looked up on every call, not when the route is added, so an email verified in between counts
    // at the next request.
    const StandInAccount* me = r.state.account_by_id(r.caller->account);
    if (me == nullptr || !me->email_verified_at) return error_reply(403, "email_not_verified");
    return handler(r);
  };
}

HttpReply list_friends(StandInRequest& r) {
  const Social s = load(r);
  const std::string& me = r.caller->account;
  StandInJson out = StandInJson::array();
  for (const StandInJson& f : s.friends) {
    // The caller may stand on either side of the pair, depending on who sent the request, so each
    // side is tested and the other one is answered.
    if (text(f, "a") == me) out.push_back(person(r, text(f, "b"), "since", text(f, "since")));
    if (text(f, "b") == me) out.push_back(person(r, text(f, "a"), "since", text(f, "since")));
  }
  return envelope(200, std::move(out));
}

HttpReply lookup(StandInRequest& r) {
  std::optional<std::string> nickname;
  // Runs through all the pairs without stopping, so with the key repeated the last value is the
  // one used.
  for (const auto& [key, value] : r.http.query_pairs()) {
    if (key == "nickname") nickname = value;
  }
  if (!nickname || nickname->empty()) return error_reply(400, "nickname is required");
  for (const StandInAccount& a : r.state.accounts) {
    if (a.nickname && ascii_iequal(*a.nickname, *nickname)) {
      // Answers the nickname as the account spells it, not as it was typed.
      return envelope(200, {{"user_id", a.id}, {"nickname", *a.nickname}});
    }
  }
  return not_there();
}

HttpReply send_request(StandInRequest& r) {
  const auto body = r.body();
  if (!body || !body->contains("user_id") || !(*body)["user_id"].is_string()) {
    return error_reply(400, "user_id must be a string");
  }
  const std::string to = (*body)["user_id"].get<std::string>();
  const std::string& me = r.caller->account;
  if (to == me) return error_reply(400, "you cannot befriend yourself");
  Social s = load(r);
  // Both cases share one answer, and the test must stay ahead of the ones below. If the two have
  // blocked each other, the caller gets this 404 and not "unblock them first", which would differ
  // from the answer for an absent user.
  if (r.state.account_by_id(to) == nullptr || blocked(s, to, me)) return not_there();
  if (blocked(s, me, to)) return error_reply(400, "unblock them first");
  if (std::ranges::any_of(s.friends, [&](const StandInJson& f) { return befriended(f, me, to); })) {
    return error_reply(400, "already friends");
  }
  if (std::ranges::any_of(s.requests, [&](const StandInJson& q) { return requested(q, me, to); })) {
    return error_reply(400, "request already sent");
  }
  // Refusing the opposite request keeps at most one pending between two accounts, so accepting it
  // leaves nothing behind.
  if (std::ranges::any_of(s.requests, [&](const StandInJson& q) { return requested(q, to, me); })) {
    return error_reply(400, "they already asked you; accept their request");
  }
  s.requests.push_back({{"from", me}, {"to", to}, {"created_at", now_text()}});
  save(r, s);
  return no_content();
}

// Splits the pending requests by the caller's side, showing the other person in each row.
HttpReply list_requests(StandInRequest& r) {
  const Social s = load(r);
  const std::string& me = r.caller->account;
  StandInJson incoming = StandInJson::array();
  StandInJson outgoing = StandInJson::array();
  for (const StandInJson& q : s.requests) {
    if (text(q, "to") == me) incoming.push_back(person(r, text(q, "from"), "created_at", text(q, "created_at")));
    if (text(q, "from") == me) outgoing.push_back(person(r, text(q, "to"), "created_at", text(q, "created_at")));
  }
  return envelope(200, {{"incoming", std::move(incoming)}, {"outgoing", std::move(outgoing)}});
}

HttpReply accept_request(StandInRequest& r) {
  const std::string& me = r.caller->account;
  // Segment 2, since the path is /friends/requests/{}/accept; the routes of the form /friends/{}
  // and /blocks/{} use segment 1.
  const std::string& from = r.parts[2];
  Social s = load(r);
  // Only a request from that user to the caller counts, so nobody can accept their own. A block
  // has already removed the pending requests, which is why a blocked user's accept ends in this
  // 404 with no separate check.
  if (!erase_where(s.requests, [&](const StandInJson& q) { return requested(q, from, me); })) return not_there();
  // The request's removal and the new friendship go out in the same save.
  s.friends.push_back({{"a", from}, {"b", me}, {"since", now_text()}});
  save(r, s);
  return no_content();
}

HttpReply delete_request(StandInRequest& r) {
  const std::string& me = r.caller->account;
  const std::string& other = r.parts[2];
  Social s = load(r);
  // Matches both directions, so one route serves the receiver who declines and the sender who
  // withdraws.
  if (!erase_where(s.requests,
                   [&](const StandInJson& q) { return requested(q, other, me) || requested(q, me, other); })) {
    return not_there();
  }
  save(r, s);
  return no_content();
}

HttpReply remove_friend(StandInRequest& r) {
  const std::string& me = r.caller->account;
  const std::string& other = r.parts[1];
  Social s = load(r);
  if (!erase_where(s.friends, [&](const StandInJson& f) { return befriended(f, me, other); })) return not_there();
  save(r, s);
  return no_content();
}

HttpReply list_blocks(StandInRequest& r) {
  const Social s = load(r);
  StandInJson out = StandInJson::array();
  for (const StandInJson& b : s.blocks) {
    // Shows only the blocks the caller made; those made against the caller are left out.
    if (text(b, "by") == r.caller->account)
      out.push_back(person(r, text(b, "user"), "created_at", text(b, "created_at")));
  }
  return envelope(200, std::move(out));
}

// A block ends everything the two share, both ways: the grants either gave
// the other (a transfer's grant to the former owner among them) and the
// transfers still open between them.
void end_sharing_between(StandInState& state, const std::string& a, const std::string& b) {
  // True for a grant to `to` that `from` either owns or handed out. The owner test catches grants
  // passed on by a third account: if A owns an area and C re-shares it to B, a block between A and
  // B removes that grant although C is its grantor.
  auto between = [&](const StandInJson& g, const std::string& from, const std::string& to) {
    return g.value("grantee_id", std::string()) == to &&
           (g.value("owner_id", std::string()) == from || g.value("grantor_id", std::string()) == from);
  };
  StandInJson kept = StandInJson::array();
  for (const StandInJson& g : stand_in_grants(state)) {
    if (!between(g, a, b) && !between(g, b, a)) kept.push_back(g);
  }
  store_stand_in_grants(state, kept);
  StandInJson transfers = stand_in_list(state, "transfers");
  for (StandInJson& t : transfers) {
    const std::string from = t.value("from_user_id", std::string());
    const std::string to = t.value("to_user_id", std::string());
    // Only pending transfers change; they stay in the list as cancelled with the time of the
    // block, and those already settled keep their status.
    if (t.value("status", std::string()) == "pending" && ((from == a && to == b) || (from == b && to == a))) {
      t["status"] = "cancelled";
      t["responded_at"] = stand_in_now();
    }
  }
  store_stand_in_list(state, "transfers", transfers);
}

HttpReply block(StandInRequest& r) {
  const std::string& me = r.caller->account;
  // Comes before the segment is read below, as named_account also checks that it exists.
  if (named_account(r, 1) == nullptr) return not_there();
  const std::string& user = r.parts[1];
  if (user == me) return error_reply(400, "you cannot block yourself");
  Social s = load(r);
  // Blocking twice keeps the first block's time.
  if (!blocked(s, me, user)) s.blocks.push_back({{"by", me}, {"user", user}, {"created_at", now_text()}});
  // The results are ignored here: having no friendship or request to remove is no error for a
  // block.
  erase_where(s.friends, [&](const StandInJson& f) { return befriended(f, me, user); });
  erase_where(s.requests, [&](const StandInJson& q) { return requested(q, me, user) || requested(q, user, me); });
  save(r, s);
  // Writes the "shares" and "transfers" entries, not this group's own, so it does not touch the
  // record just saved. It also runs when the block was already there.
  end_sharing_between(r.state, me, user);
  return no_content();
}

// Removes only the caller's own block. The friendship, requests, grants and transfers that the
// block ended do not come back, and a block in the other direction stays in force.
HttpReply unblock(StandInRequest& r) {
  const std::string& me = r.caller->account;
  const std::string& user = r.parts[1];
  Social s = load(r);
  if (!erase_where(s.blocks, [&](const StandInJson& b) { return text(b, "by") == me && text(b, "user") == user; })) {
    return not_there();
  }
  save(r, s);
  return no_content();
}

}  // namespace

StandInGroup stand_in_social_routes() {
  // Each handler is passed through verified here; one added without it would also answer accounts
  // whose email is not verified.
  return [](StandInContext& context) {
    using A = StandInAccess;
    auto& routes = context.routes;
    routes.add("GET", "/friends", A::Bearer, verified(list_friends));
    routes.add("GET", "/users/lookup", A::Bearer, verified(lookup));
    routes.add("GET", "/friends/requests", A::Bearer, verified(list_requests));
    routes.add("POST", "/friends/requests", A::Bearer, verified(send_request));
    routes.add("POST", "/friends/requests/{}/accept", A::Bearer, verified(accept_request));
    routes.add("DELETE", "/friends/requests/{}", A::Bearer, verified(delete_request));
    routes.add("DELETE", "/friends/{}", A::Bearer, verified(remove_friend));
    routes.add("GET", "/blocks", A::Bearer, verified(list_blocks));
    routes.add("PUT", "/blocks/{}", A::Bearer, verified(block));
    routes.add("DELETE", "/blocks/{}", A::Bearer, verified(unblock));
  };
}

}  // namespace korvel::test
