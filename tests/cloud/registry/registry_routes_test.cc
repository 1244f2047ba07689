// Every registry route of the client against the stand-in's registry: what
// goes out (method, path and query in order, body bytes, bearer or none) and
// what comes back, the refusals included.

#include <gtest/gtest.h>

#include <functional>

#include <boost/uuid/uuid_io.hpp>
#include <fmt/format.h>

#include "base/sha256.h"
#include "cloud/registry/package_api_client.h"
#include "cloud/run_awaitable.h"
#include "support/stand_in_service.h"

namespace korvel::cloud::registry {
namespace {

using korvel::test::RecordedRequest;
using korvel::test::run_awaitable;
using korvel::test::StandInService;
using korvel::test::StandInState;

// Account ids in lower-case hyphenated form. They go into the service as text and are parsed for
// client calls, and the grant rows expect `kBob` back in the body character for character, so the
// spelling here has to match what the client writes.
constexpr const char* kAnn = "5a0d1e00-0000-4000-8000-00000000a001";
constexpr const char* kBob = "5a0d1e00-0000-4000-8000-00000000b001";
constexpr const char* kEve = "5a0d1e00-0000-4000-8000-00000000e001";

// Wraps a token as a session credential. The rows expect it on the wire behind "Bearer ", so
// "tok-ann" goes out as "Bearer tok-ann".
api::CredentialSource signed_in(std::string token) {
  return api::CredentialSource(api::Credential{api::CredentialKind::Session, std::move(token)});
}

// Takes the parsed value without a fallback, so the text must be a well-formed id. Rows that pass
// `package_id` therefore depend on the create row having filled it.
boost::uuids::uuid uuid(std::string_view text) { return wire::parse_uuid(text).value(); }

// Turns a result into one string, the shown value on success or the error's display text on
// failure, so a row can expect either with a plain comparison. Callers name `T` explicitly because
// it cannot be deduced from a lambda or function passed where a `std::function` is wanted.
template <class T>
std::string outcome(const CloudResult<T>& r, const std::function<std::string(const T&)>& show) {
  // `show` runs only on success, so the lambdas in the rows may use the value without checking it.
  return r ? show(*r) : r.error().display();
}

// Overload for calls that answer with no value: success has nothing to show and reads "ok".
std::string outcome(const CloudStatus& r) { return r ? "ok" : r.error().display(); }

// Joins package names with commas in the order received, so order is part of what a row compares:
// two packages a and b give "a,b". An empty list gives an empty string.
std::string names(const std::vector<PackageDetail>& list) {
  std::string out;
  for (const PackageDetail& d : list) out += (out.empty() ? "" : ",") + d.package.name;
  return out;
}

std::string hits(const std::vector<PackageSearchResult>& list) {
  std::string out;
  for (const PackageSearchResult& h : list) {
    out += fmt::format("{}{}@{}", out.empty() ? "" : ",", h.name, h.latest_version.value_or("-"));
  }
  return out;
}

// Joins the grantees' nicknames with commas, with "?" for a grant without one. A list emptied by a
// revoke reads as an empty string, which differs from any error text.
std::string grantees(const std::vector<PackageGrantView>& list) {
  std::string out;
  for (const PackageGrantView& g : list) out += (out.empty() ? "" : ",") + g.grantee_nickname.value_or("?");
  return out;
}

// GoogleTest builds a new fixture for each test, so accounts, packages and recorded requests do
// not leak between tests. The members are public because the row lambdas reach them through a
// plain `RegistryRoutesTest&`, which protected access from the derived test class would not allow.
class RegistryRoutesTest : public ::testing::Test {
 public:
  // The members are already built when this body runs, so the accounts are added to a service
  // whose address the clients already hold. No request has been made yet, which keeps the request
  // log empty at the start of a test.
  RegistryRoutesTest() {
    service.with_state([](StandInState& s) {
      const std::string far = "2999-01-01T00:00:00Z";
      // The first pair spells out its type because the element type of the list is deduced from
      // it; the braces after it have no type of their own.
      for (auto [id, nick] : {std::pair{kAnn, "ann"}, {kBob, "bob"}, {kEve, "eve"}}) {
        s.accounts.push_back({id, std::string(nick) + "@example.com", nick, std::nullopt, "2026-01-01T00:00:00Z",
                              std::nullopt, "2026-01-01T00:00:00Z"});
        // The token is built from the nickname, as in "tok-ann", and has to equal what the
        // fixture's clients send. Otherwise their calls would not belong to a known session.
        s.sessions.push_back(
            {std::string(id) + "-s", std::string("tok-") + nick, id, "2026-01-01T00:00:00Z", std::nullopt, far});
      }
    });
  }

  // Publishes one module at `version` for ann.
  CloudResult<PublishedVersionView> publish(const std::string& version) {
    // Hash, size and uploaded bytes are all derived from this one string, so they agree with each
    // other. The text is 28 bytes long, line feed included.
    const std::string bytes = "export const on = () => {};\n";
    PublicationBody body;
    body.version = version;
    // The host named here is the one the search row with "mud.example" looks for, so changing it
    // changes what that row finds.
    body.manifest = Json::parse(R"({"name":"mapper","entry":"mod.ts","hosts":["mud.example"]})");
    // The version stands both in the body and inside the manifest; it is written over the parsed
    // manifest so the two stay equal for whatever version is passed.
    body.manifest["version"] = version;
    // The hash in the module entry is the key under which the bytes are handed over below. If the
    // two differed, the module would name content that is not among the uploads.
    body.modules = {{"mod.ts", sha256_hex(bytes), static_cast<std::int64_t>(bytes.size()), "text/typescript", true}};
    body.readme = "# Mapper";
    // Publishing takes more than one request. When it succeeds the last one is the finalize call;
    // when the version is taken it stops at the begin call. That is why the two publish rows
    // expect different targets. It needs `package_id`, so the create row has to come first.
    return run_awaitable(ann.publish_version(uuid(package_id), body, {{sha256_hex(bytes), bytes}}));
  }

  // Returns a copy of the newest request. At least one must have been recorded, since `back()` on
  // an empty list is undefined; the row loop checks that the count has grown before it calls this.
  RecordedRequest last() const { return service.requests().back(); }

  // Declared before the clients because their initialisers read its address, and members are built
  // in declaration order. It is also destroyed after them.
  StandInService service;
  PackageApiClient ann{service.base_url(), signed_in("tok-ann")};
  PackageApiClient bob{service.base_url(), signed_in("tok-bob")};
  // An empty credential source stands for a signed-out user: routes open to the public go out
  // without an authorization header, the others are refused before sending.
  PackageApiClient anyone{service.base_url(), api::CredentialSource()};
  std::string package_id;  // set by the first row
  // The grant list as the last successful grant or toggle row left it. The toggle rows pass it
  // back to the client, and the revoke rows take the grant's id from it.
  std::vector<PackageGrantView> shown_grants;
};

// One row per call, in the order a user's session would make them: the
// request that went out last and what came of the call.
struct RouteRow {
  const char* what;
  // Makes the call and returns its outcome as text. It may also store ids or grants on the fixture
  // for later rows, so it has to run before the row's target is filled in.
  std::function<std::string(RegistryRoutesTest&)> call;
  const char* method;
  std::string target;               // "{pkg}" stands for the package's id, "{grant}" for the last grant's
  std::optional<std::string> body;  // none: not looked at
  // None here means the header must be absent, unlike `body`, where none means the check is
  // skipped.
  std::optional<std::string> bearer;
  // Compared exactly, so error texts are pinned word for word, prefixes such as "Network error:
  // HTTP 422: " included.
  std::string outcome;
};

// The rows share one fixture and build on each other: the package made by the first is patched,
// published, shared, hidden and stripped of its version by the later ones. Moving, adding or
// removing a row can change what the rows after it should expect.
TEST_F(RegistryRoutesTest, EveryRouteSendsItsRequestAndReadsItsAnswer) {
  const std::string bob_id = kBob;
  const std::vector<RouteRow> rows = {
      {"create",
       [](auto& t) {
         // Stores the new id for the later rows and for "{pkg}" in the targets. A failed create
         // leaves it empty.
         auto r = run_awaitable(t.ann.create_package("mapper", "Maps rooms"));
         if (r) t.package_id = boost::uuids::to_string(r->id);
         return outcome<PackageView>(r, [](auto& v) { return v.name + (v.is_public ? " public" : " private"); });
       },
       "POST", "/packages", R"({"name":"mapper","description":"Maps rooms"})", "Bearer tok-ann", "mapper private"},
      {"create again answers the owner's package",
       [](auto& t) {
         // The owner creating the same name twice is not an error. Comparing ids shows that the
         // answer is the existing package and not a second one with an equal name.
         return outcome<PackageView>(run_awaitable(t.ann.create_package("mapper", "")), [&](auto& v) {
           return boost::uuids::to_string(v.id) == t.package_id ? "same" : "another";
         });
       },
       "POST", "/packages", R"({"name":"mapper","description":""})", "Bearer tok-ann", "same"},
      {"describe",
       [](auto& t) {
         // A field passed as `nullopt` is left out of the body altogether rather than sent as
         // null.
         return outcome<PackageView>(
             run_awaitable(t.ann.patch_package(uuid(t.package_id), "Maps every room", std::nullopt)),
             [](auto& v) { return v.description; });
       },
       "PATCH", "/packages/{pkg}", R"({"description":"Maps every room"})", "Bearer tok-ann", "Maps every room"},
      {"describe and publish, description first",
       [](auto& t) {
         // Bodies are compared as text, so the order of the keys matters as well as their values.
         return outcome<PackageView>(run_awaitable(t.ann.patch_package(uuid(t.package_id), "Maps rooms", true)),
                                     [](auto& v) { return v.is_public ? "public" : "private"; });
       },
       "PATCH", "/packages/{pkg}", R"({"description":"Maps rooms","is_public":true})", "Bearer tok-ann", "public"},
      {"a patch of nothing is still sent",
       [](auto& t) {
         // The answer still shows the description set by the row before, so an empty patch changes
         // nothing.
         return outcome<PackageView>(run_awaitable(t.ann.patch_package(uuid(t.package_id), std::nullopt, std::nullopt)),
                                     [](auto& v) { return v.description; });
       },
       "PATCH", "/packages/{pkg}", "{}", "Bearer tok-ann", "Maps rooms"},
      {"someone else's package",
       [](auto& t) {
         // The package is public by this row, so the refusal is about ownership and not about
         // visibility. The request does go out; the service is what turns it down.
         return outcome<PackageView>(run_awaitable(t.bob.patch_package(uuid(t.package_id), "mine", std::nullopt)),
                                     [](auto& v) { return v.description; });
       },
       "PATCH", "/packages/{pkg}", R"({"description":"mine"})", "Bearer tok-bob",
       "Permission denied: only the owner may do that"},
      {"publish",
       [](auto& t) { return outcome<PublishedVersionView>(t.publish("1.0.0"), [](auto& v) { return v.version; }); },
       "POST", "/packages/{pkg}/versions/finalize", std::nullopt, "Bearer tok-ann", "1.0.0"},
      {"a version that is taken",
       [](auto& t) { return outcome<PublishedVersionView>(t.publish("1.0.0"), [](auto& v) { return v.version; }); },
       "POST", "/packages/{pkg}/versions/begin", std::nullopt, "Bearer tok-ann",
       "Version 1.0.0 is already taken; choose a new one"},
      {"details, signed out",
       [](auto& t) {
         // One version is counted although two publishes were tried, because the second was
         // refused. The same route serves signed-out users, who are told they cannot administer
         // the package.
         return outcome<PackageDetail>(run_awaitable(t.anyone.get_package(uuid(t.package_id))), [](auto& d) {
           return fmt::format("{} {} of {} admin={}", d.package.name, d.latest_version.value_or("-"), d.version_count,
                              d.viewer_can_admin);
         });
       },
       "GET", "/packages/{pkg}", "", std::nullopt, "mapper 1.0.0 of 1 admin=false"},
      {"details, as the owner",
       [](auto& t) {
         // The readme shown is the one `publish` sent along with the version.
         return outcome<PackageDetail>(run_awaitable(t.ann.get_package(uuid(t.package_id))), [](auto& d) {
           return fmt::format("admin={} readme={}", d.viewer_can_admin, d.readme.value_or("-"));
         });
       },
       "GET", "/packages/{pkg}", "", "Bearer tok-ann", "admin=true readme=# Mapper"},
      {"search by category alone",
       [](auto& t) {
         // Host and text are `nullopt`, so neither key appears in the query. The published mapper
         // is not found under this category, while the search for both categories further down
         // does find it.
         return outcome<std::vector<PackageSearchResult>>(
             run_awaitable(t.anyone.search_packages(std::nullopt, SearchCategory::Universal, std::nullopt)), hits);
       },
       "GET", "/packages/search?category=universal", "", std::nullopt, ""},
      {"search by category, host and text, in that order",
       [](auto& t) {
         // The query order is fixed by the client and differs from the argument order, where the
         // text comes first. The space in the text is encoded as a plus sign: "maps rooms" becomes
         // "maps+rooms".
         return outcome<std::vector<PackageSearchResult>>(
             run_awaitable(t.ann.search_packages("maps rooms", SearchCategory::Mud, "mud.example")), hits);
       },
       "GET", "/packages/search?category=mud&host=mud.example&q=maps+rooms", "", "Bearer tok-ann", "mapper@1.0.0"},
      {"an empty query text is still sent",
       [](auto& t) {
         // An empty string counts as a given text, so "q=" is sent; only `nullopt` drops the key.
         return outcome<std::vector<PackageSearchResult>>(
             run_awaitable(t.anyone.search_packages("", SearchCategory::Both, std::nullopt)), hits);
       },
       "GET", "/packages/search?category=both&q=", "", std::nullopt, "mapper@1.0.0"},
      {"versions, signed out",
       [](auto& t) {
         // The size is tested before the first element is read, so an unexpected empty list shows
         // up as "?" and not as a read out of bounds.
         return outcome<std::vector<VersionListItem>>(run_awaitable(t.anyone.list_versions(uuid(t.package_id))),
                                                      [](auto& l) { return l.size() == 1 ? l[0].version : "?"; });
       },
       "GET", "/packages/{pkg}/versions", "", std::nullopt, "1.0.0"},
      {"comments, none yet",
       [](auto& t) {
         return outcome<std::vector<CommentView>>(run_awaitable(t.anyone.list_comments(uuid(t.package_id))),
                                                  [](auto& l) { return std::to_string(l.size()); });
       },
       "GET", "/packages/{pkg}/comments", "", std::nullopt, "0"},
      {"comment",
       [](auto& t) {
         // The brackets make the outer spaces visible: the comment is neither trimmed on its way
         // out nor in the answer.
         return outcome<CommentView>(run_awaitable(t.bob.add_comment(uuid(t.package_id), " Nice! ")),
                                     [](auto& c) { return "[" + c.body + "] by " + c.user_nickname.value_or("?"); });
       },
       "POST", "/packages/{pkg}/comments", R"({"body":" Nice! "})", "Bearer tok-bob", "[ Nice! ] by bob"},
      {"an empty comment is sent as it is",
       [](auto& t) {
         return outcome<CommentView>(run_awaitable(t.bob.add_comment(uuid(t.package_id), "")),
                                     [](auto& c) { return "[" + c.body + "]"; });
       },
       "POST", "/packages/{pkg}/comments", R"({"body":""})", "Bearer tok-bob", "[]"},
      {"comments, in order, with a bearer",
       [](auto& t) {
         // Both of bob's comments come back in the order they were made, the empty one as "[]".
         // The earlier listing went out without a bearer, so this route works either way.
         return outcome<std::vector<CommentView>>(run_awaitable(t.ann.list_comments(uuid(t.package_id))), [](auto& l) {
           std::string out;
           for (auto& c : l) out += "[" + c.body + "]";
           return out;
         });
       },
       "GET", "/packages/{pkg}/comments", "", "Bearer tok-ann", "[ Nice! ][]"},
      {"rate",
       [](auto& t) {
         // With a single rating the average is that rating, hence "5 of 1".
         return outcome<PackageDetail>(run_awaitable(t.bob.rate_package(uuid(t.package_id), 5)), [](auto& d) {
           return fmt::format("{} of {}", d.avg_rating.value_or(0), d.rating_count);
         });
       },
       "PUT", "/packages/{pkg}/rating", R"({"stars":5})", "Bearer tok-bob", "5 of 1"},
      {"a rating the registry refuses",
       [](auto& t) {
         // The client does not check the range itself: -2 goes out unchanged, and the refusal
         // comes from the service's 422 answer.
         return outcome<PackageDetail>(run_awaitable(t.bob.rate_package(uuid(t.package_id), -2)),
                                       [](auto& d) { return std::to_string(d.rating_count); });
       },
       "PUT", "/packages/{pkg}/rating", R"({"stars":-2})", "Bearer tok-bob",
       "Network error: HTTP 422: stars must be from 1 to 5"},
      {"grants, none yet",
       [](auto& t) {
         return outcome<std::vector<PackageGrantView>>(run_awaitable(t.ann.list_grants(uuid(t.package_id))), grantees);
       },
       "GET", "/packages/{pkg}/grants", "", "Bearer tok-ann", ""},
      {"grant",
       [&](auto& t) {
         // The answer to a grant is the list of grants, not just the new one, so it can replace
         // the stored list as a whole.
         auto r = run_awaitable(t.ann.add_grant(uuid(t.package_id), uuid(bob_id)));
         if (r) t.shown_grants = *r;
         return outcome<std::vector<PackageGrantView>>(r, grantees);
       },
       "POST", "/packages/{pkg}/grants", fmt::format(R"({{"grantee_id":"{}"}})", kBob), "Bearer tok-ann", "bob"},
      {"shared with the grantee",
       [](auto& t) { return outcome<std::vector<PackageDetail>>(run_awaitable(t.bob.list_shared_with_me()), names); },
       "GET", "/packages/shared-with-me", "", "Bearer tok-bob", "mapper"},
      {"a grant to nobody",
       [](auto& t) {
         // The id is well formed but belongs to none of the seeded accounts. The stored grants are
         // left alone, so the toggle row after this still starts from bob's grant.
         return outcome<std::vector<PackageGrantView>>(
             run_awaitable(t.ann.add_grant(uuid(t.package_id), uuid("5a0d1e00-0000-4000-8000-0000000000ff"))),
             grantees);
       },
       "POST", "/packages/{pkg}/grants", R"({"grantee_id":"5a0d1e00-0000-4000-8000-0000000000ff"})", "Bearer tok-ann",
       "Not found or no access"},
      {"the sharing toggle revokes the friend's grant",
       [&](auto& t) {
         // The toggle decides from the list it is given: bob is in it, so the grant is deleted.
         // Storing the answer matters, because the next row makes the same call and must pass the
         // emptied list to get the opposite effect.
         auto r = run_awaitable(t.ann.share_with_friend(uuid(t.package_id), uuid(bob_id), t.shown_grants));
         if (r) t.shown_grants = *r;
         return outcome<std::vector<PackageGrantView>>(r, grantees);
       },
       "DELETE", "/packages/{pkg}/grants/{grant}", "", "Bearer tok-ann", ""},
      {"and adds it again",
       [&](auto& t) {
         // Identical arguments except for the list, which is now empty, so a POST goes out where
         // the row before sent a DELETE.
         auto r = run_awaitable(t.ann.share_with_friend(uuid(t.package_id), uuid(bob_id), t.shown_grants));
         if (r) t.shown_grants = *r;
         return outcome<std::vector<PackageGrantView>>(r, grantees);
       },
       "POST", "/packages/{pkg}/grants", fmt::format(R"({{"grantee_id":"{}"}})", kBob), "Bearer tok-ann", "bob"},
      {"revoke",
       [](auto& t) {
         // The answer is deliberately not stored in `shown_grants`: the next row needs the id of
         // the grant that this one removes.
         return outcome<std::vector<PackageGrantView>>(
             run_awaitable(t.ann.revoke_grant(uuid(t.package_id), t.shown_grants.at(0).id)), grantees);
       },
       "DELETE", "/packages/{pkg}/grants/{grant}", "", "Bearer tok-ann", ""},
      {"revoke a grant that is gone",
       [](auto& t) {
         // The stored list still holds the grant revoked just before, so this repeats a revoke of
         // an id that no longer exists.
         return outcome<std::vector<PackageGrantView>>(
             run_awaitable(t.ann.revoke_grant(uuid(t.package_id), t.shown_grants.at(0).id)), grantees);
       },
       "DELETE", "/packages/{pkg}/grants/{grant}", "", "Bearer tok-ann", "Not found or no access"},
      {"own packages",
       [](auto& t) { return outcome<std::vector<PackageDetail>>(run_awaitable(t.ann.list_my_packages()), names); },
       "GET", "/packages/mine", "", "Bearer tok-ann", "mapper"},
      {"hide it again",
       [](auto& t) {
         // `false` is a given value and is sent, in contrast to `nullopt`, which would leave the
         // key out.
         return outcome<PackageView>(run_awaitable(t.ann.patch_package(uuid(t.package_id), std::nullopt, false)),
                                     [](auto& v) { return v.is_public ? "public" : "private"; });
       },
       "PATCH", "/packages/{pkg}", R"({"is_public":false})", "Bearer tok-ann", "private"},
      {"a private package, signed out",
       [](auto& t) {
         // A signed-out caller gets the same text as for something that does not exist, so the
         // answer does not reveal that the private package is there.
         return outcome<PackageDetail>(run_awaitable(t.anyone.get_package(uuid(t.package_id))),
                                       [](auto& d) { return d.package.name; });
       },
       "GET", "/packages/{pkg}", "", std::nullopt, "Not found or no access"},
      {"delete a version that is not yanked",
       [](auto& t) { return outcome(run_awaitable(t.ann.delete_version(uuid(t.package_id), "1.0.0"))); }, "DELETE",
       "/packages/{pkg}/versions/1.0.0", "", "Bearer tok-ann", "Yank this version before deleting it"},
      {"yank",
       [](auto& t) {
         // Deletion was refused in the row before because the version was not yanked. This row
         // lifts that condition, so the final delete can succeed.
         return outcome<std::vector<VersionListItem>>(
             run_awaitable(t.ann.set_version_yanked(uuid(t.package_id), "1.0.0", true)),
             [](auto& l) { return l.at(0).yanked ? "yanked" : "kept"; });
       },
       "PATCH", "/packages/{pkg}/versions/1.0.0", R"({"yanked":true})", "Bearer tok-ann", "yanked"},
      {"delete", [](auto& t) { return outcome(run_awaitable(t.ann.delete_version(uuid(t.package_id), "1.0.0"))); },
       "DELETE", "/packages/{pkg}/versions/1.0.0", "", "Bearer tok-ann", "ok"},
  };
  for (const RouteRow& row : rows) {
    SCOPED_TRACE(row.what);
    // The count before the call tells a row that sent nothing from one that did; without it, the
    // previous row's request would be checked in its place.
    const std::size_t before = service.requests().size();
    // Runs first because the create row sets `package_id`, which the target below needs.
    EXPECT_EQ(row.call(*this), row.outcome);
    // Stops the whole test, since the checks below would be reading a stale request.
    ASSERT_GT(service.requests().size(), before) << "nothing was sent";
    const RecordedRequest seen = last();
    std::string target = row.target;
    // Replaces the five characters of the placeholder; a target holds it at most once.
    if (auto at = target.find("{pkg}"); at != std::string::npos) target.replace(at, 5, package_id);
    // The service makes up the grant's id, so it is taken from the last segment of the path that
    // was seen. What gets checked is the rest of the target and the shape of the id: 32 hex digits
    // and four hyphens make 36 characters.
    if (auto at = target.find("{grant}"); at != std::string::npos) {
      const std::string& path = seen.path;
      target.replace(at, 7, path.substr(path.rfind('/') + 1));
      EXPECT_EQ(path.size() - path.rfind('/') - 1, 36U) << "a grant id in its hyphenated form";
    }
    EXPECT_EQ(seen.method, row.method);
    EXPECT_EQ(seen.target, target);
    // An expected empty string still demands an empty body; only the publish rows skip this check.
    if (row.body) {
      EXPECT_EQ(seen.body, *row.body);
    }
    // Holds in both directions: a request with a body must announce JSON, and one without must not
    // carry the header at all.
    EXPECT_EQ(seen.header("content-type"),
              seen.body.empty() ? std::nullopt : std::optional<std::string>("application/json"));
    EXPECT_EQ(seen.header("authorization"), row.bearer);
  }
}

// The client has to notice the missing credential by itself. Each call must fail with the sign-in
// error, and the service must not have seen a single request.
TEST_F(RegistryRoutesTest, RoutesThatNeedSignInSendNothingWhileSignedOut) {
  // No such package exists, but that must not matter, because the calls should end before anything
  // is looked up.
  const auto id = uuid("5a0d1e00-0000-4000-8000-000000000001");
  // Each entry reduces its result to a string. "sent", or a list of names, would appear only if
  // the call had succeeded, and neither matches the expected error.
  const std::vector<std::function<std::string()>> calls = {
      [&] { return outcome<PackageView>(run_awaitable(anyone.create_package("m", "")), [](auto&) { return "sent"; }); },
      [&] {
        return outcome<PackageView>(run_awaitable(anyone.patch_package(id, "d", true)), [](auto&) { return "sent"; });
      },
      [&] { return outcome<std::vector<PackageDetail>>(run_awaitable(anyone.list_my_packages()), names); },
      [&] { return outcome<std::vector<PackageDetail>>(run_awaitable(anyone.list_shared_with_me()), names); },
      [&] { return outcome<CommentView>(run_awaitable(anyone.add_comment(id, "hi")), [](auto&) { return "sent"; }); },
      [&] { return outcome<PackageDetail>(run_awaitable(anyone.rate_package(id, 4)), [](auto&) { return "sent"; }); },
      [&] { return outcome<std::vector<PackageGrantView>>(run_awaitable(anyone.list_grants(id)), grantees); },
      [&] { return outcome<std::vector<PackageGrantView>>(run_awaitable(anyone.add_grant(id, id)), grantees); },
      [&] { return outcome<std::vector<PackageGrantView>>(run_awaitable(anyone.revoke_grant(id, id)), grantees); },
      [&] {
        // The body is empty and no module bytes are given, so the sign-in error has to come ahead
        // of any complaint about the content.
        return outcome<PublishedVersionView>(run_awaitable(anyone.publish_version(id, PublicationBody{}, {})),
                                             [](auto&) { return "sent"; });
      },
  };
  // The entries have no names, so the index in the failure message tells which call it was.
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i](), "Not signed in: no credential configured") << "call " << i;
  }
  EXPECT_TRUE(service.requests().empty());
}

// Feeds the same 200 answers to two DELETE calls. `revoke_grant` parses the remaining grants and
// fails when they are missing or of the wrong type, while `delete_version` goes by the status and
// accepts all three.
TEST_F(RegistryRoutesTest, RevokingReadsTheGrantsLeftWhereADeleteWouldTakeAnyAnswer) {
  const auto id = uuid("5a0d1e00-0000-4000-8000-000000000001");
  struct Case {
    korvel::test::HttpReply reply;
    std::string revoked;  // what revoke_grant makes of the answer
    std::string deleted;  // and delete_version of the same answer
  };
  // The three answers differ in one step each: no data field, a data field that is an object, and
  // an empty list. Only the last one is a list of grants, and it reads as "0 left".
  const Case cases[] = {
      {korvel::test::HttpReply::json(200, "{}"), "Serialization error: missing data field in response envelope", "ok"},
      {korvel::test::HttpReply::json(200, R"({"data":{}})"),
       "Serialization error: invalid type: map, expected a sequence", "ok"},
      {korvel::test::HttpReply::json(200, R"({"data":[]})"), "0 left", "ok"},
  };
  for (const Case& c : cases) {
    // Both calls below are DELETEs under this path, so the one canned answer serves the two of
    // them, and no package has to be created first.
    service.fail("DELETE", "/packages/", c.reply);
    EXPECT_EQ((outcome<std::vector<PackageGrantView>>(run_awaitable(ann.revoke_grant(id, id)),
                                                      [](auto& l) { return fmt::format("{} left", l.size()); })),
              c.revoked);
    EXPECT_EQ(outcome(run_awaitable(ann.delete_version(id, "1.0.0"))), c.deleted);
    // Shows that the second call really went to the version route and that its "ok" is not a
    // leftover of the revoke.
    EXPECT_EQ(last().target, "/packages/" + boost::uuids::to_string(id) + "/versions/1.0.0");
    // Removes the canned answer so that the next case starts with its own alone.
    service.clear_faults();
  }
}

}  // namespace
}  // namespace korvel::cloud::registry
