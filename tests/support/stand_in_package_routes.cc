// The stand-in's package registry: packages owned by accounts, their
// versions published through begin -> uploads -> finalize, resolution and
// module bodies, search, visibility, comments, ratings and grants.
//
// A publication is checked as a strict registry would: begin refuses a
// version that exists ("version_unavailable: {}", 409) and asks only for
// the bodies it does not hold yet, each once; an upload must come without a
// bearer, with the headers begin handed out and with bytes whose SHA-256 is
// the hash it stands for; finalize must carry begin's bytes exactly and
// follow every upload. Private packages are seen by their owner and their
// grantees only (404 for everyone else).
//
// Records live in the state's extra["packages"]; module bodies as hex, so
// any bytes survive the JSON state file.

#include <algorithm>

#include <fmt/format.h>

#include "base/hex.h"
#include "base/sha256.h"
#include "support/cloud_replies.h"
#include "support/stand_in_package_seed.h"
#include "support/stand_in_service.h"

namespace korvel::test {

namespace {

using J = StandInJson;

// The request handlers and the seeding functions at the end share this one entry of the state, so
// what a test seeds is what the routes then serve.
constexpr std::string_view kGroup = "packages";

// Parses the stored text into a detached copy, so a handler's edits are lost unless it calls save.
// Text that does not parse, as when nothing has been stored yet, becomes an empty object, and a
// section that is missing or of the wrong type is replaced by an empty one. Later code therefore
// indexes "packages", "pending" and "blobs" without checking, even through a const reference.
J load(StandInRequest& r) {
  J all = J::parse(r.state.extra[std::string(kGroup)], nullptr, false);
  if (!all.is_object()) all = J::object();
  for (const char* key : {"packages", "pending"}) {
    if (!all.contains(key) || !all[key].is_array()) all[key] = J::array();
  }
  if (!all.contains("blobs") || !all["blobs"].is_object()) all["blobs"] = J::object();
  return all;
}

// Replaces the whole entry with the given document. Handlers call it last, after their checks, so
// a request refused halfway leaves the stored packages as they were.
void save(StandInRequest& r, const J& all) { r.state.extra[std::string(kGroup)] = all.dump(); }

// Removes the elements of a JSON array that `drop` picks; how many went.
template <class Pred>
std::size_t erase_where(J& array, Pred drop) {
  J kept = J::array();
  for (J& item : array) {
    if (!drop(item)) kept.push_back(std::move(item));
  }
  // Moved-out elements still count in the old array, so this must be computed before the
  // assignment below: 3 elements with 2 kept give 1 gone.
  const std::size_t gone = array.size() - kept.size();
  array = std::move(kept);
  return gone;
}

bool holds(const J& array, const J& value) { return std::find(array.begin(), array.end(), value) != array.end(); }

std::string now() { return stand_in_time(std::chrono::system_clock::now()); }

// The account behind the bearer, when one is sent and known: routes that
// answer everyone still show more to a signed-in caller.
std::optional<std::string> caller_of(const StandInRequest& r) {
  // A caller already set on the request wins; the header is read only when there is none.
  if (r.caller) return r.caller->account;
  const std::optional<std::string> authorization = r.http.header("authorization");
  if (!authorization || !authorization->starts_with("Bearer ")) return std::nullopt;
  // The prefix "Bearer " is 7 characters long, so the token starts at index 7. It is looked up
  // among the sessions first and then among the API keys; a token found in neither makes the
  // caller anonymous, not refused.
  const std::string token = authorization->substr(7);
  for (const StandInSession& s : r.state.sessions) {
    if (s.token == token) return s.account;
  }
  for (const StandInApiKey& k : r.state.api_keys) {
    if (k.key == token) return k.account;
  }
  return std::nullopt;
}

// Gives JSON null both for an unknown account and for one without a nickname, so callers that need
// a string must replace the null themselves, as search does.
J nickname_of(StandInRequest& r, const std::string& account) {
  const StandInAccount* a = r.state.account_by_id(account);
  return a && a->nickname ? J(*a->nickname) : J();
}

bool has_grant(const J& package, const std::string& account) {
  const J& grants = package["grants"];
  return std::any_of(grants.begin(), grants.end(), [&](const J& g) { return g["grantee_id"] == account; });
}

// An anonymous caller sees public packages only. The caller is tested before it is dereferenced,
// so the order of the conditions matters.
bool visible(const J& package, const std::optional<std::string>& caller) {
  if (package["is_public"].get<bool>()) return true;
  return caller && (package["owner"] == *caller || has_grant(package, *caller));
}

// The pointer leads into the given document, so edits through it reach what save writes. It stays
// valid only while the document lives and its "packages" array is neither grown nor reassigned.
J* find_package(J& all, std::string_view id) {
  for (J& p : all["packages"]) {
    if (p["id"] == id) return &p;
  }
  return nullptr;
}

// The newest version a resolution of "latest" gives: the last published
// that is neither yanked nor deleted.
const J* latest_of(const J& package) {
  // The loop runs to the end so that the last match wins, which makes the order of publishing
  // decide and not the version numbers. If 2.0.0 is published and then 1.5.0, the latest is 1.5.0;
  // once 1.5.0 is yanked it is 2.0.0 again. Null means no version can be installed as the latest.
  const J* found = nullptr;
  for (const J& v : package["versions"]) {
    if (!v["yanked"].get<bool>() && !v["deleted"].get<bool>()) found = &v;
  }
  return found;
}

// Reads the hosts from the latest version's manifest. No usable version, no "hosts" key and a
// value that is not an array all give an empty array, which search treats as fitting every host.
J aligned_hosts(const J& package) {
  const J* latest = latest_of(package);
  if (latest == nullptr || !(*latest)["manifest"].is_object()) return J::array();
  const J& hosts = (*latest)["manifest"].value("hosts", J::array());
  return hosts.is_array() ? hosts : J::array();
}

J view_json(StandInRequest& r, const J& p) {
  J out = J::object();
  for (const char* key : {"id", "owner_id", "name", "description", "is_public", "created_at", "updated_at"}) {
    // The record calls the field "owner" while the answer calls it "owner_id". The string_view
    // makes this a comparison of text; two plain char pointers would compare addresses.
    out[key] = key == std::string_view("owner_id") ? p["owner"] : p[key];
  }
  out["owner_nickname"] = nickname_of(r, p["owner"].get<std::string>());
  return out;
}

// Builds on view_json and adds what is worked out from versions and ratings at each request, so
// none of it can go stale in the store. The caller affects only "viewer_can_admin".
J detail_json(StandInRequest& r, const J& p, const std::optional<std::string>& caller) {
  J out = view_json(r, p);
  const J* latest = latest_of(p);
  out["latest_version"] = latest ? (*latest)["version"] : J();
  // Counts every version record, yanked and deleted ones included, since deleting only sets a
  // flag.
  out["version_count"] = p["versions"].size();
  out["aligned_hosts"] = aligned_hosts(p);
  const J& ratings = p["ratings"];
  // Without ratings the average is null, which also avoids dividing by zero. Ratings are an object
  // from account id to stars, so its size is the number of raters: 5 and 4 stars give 9 / 2 = 4.5.
  if (ratings.empty()) {
    out["avg_rating"] = nullptr;
  } else {
    double sum = 0;
    for (const auto& [who, stars] : ratings.items()) sum += stars.get<double>();
    out["avg_rating"] = sum / static_cast<double>(ratings.size());
  }
  out["rating_count"] = ratings.size();
  out["install_count"] = p["install_count"];
  out["readme"] = latest ? (*latest)["readme"] : J();
  out["viewer_can_admin"] = caller && p["owner"] == *caller;
  return out;
}

// Deleted versions stay in the list with their flag set, so a client can tell a removed version
// from one that never existed.
J version_list(const J& p) {
  J out = J::array();
  for (const J& v : p["versions"]) {
    out.push_back({{"version", v["version"]},
                   {"published_at", v["published_at"]},
                   {"yanked", v["yanked"]},
                   {"deleted", v["deleted"]}});
  }
  return out;
}

J grant_list(StandInRequest& r, const J& p) {
  J out = J::array();
  for (const J& g : p["grants"]) {
    // A grant to all friends (seeded by tests) names no grantee.
    const bool all_friends = g.value("all_friends", false);
    // The nickname is looked up at each request and not stored with the grant, so a changed
    // nickname shows at once. Grants made by add_grant have no "all_friends" key and are reported
    // as false.
    out.push_back({{"id", g["id"]},
                   {"all_friends", all_friends},
                   {"grantee_id", all_friends ? J() : g["grantee_id"]},
                   {"grantee_nickname", all_friends ? J() : nickname_of(r, g["grantee_id"].get<std::string>())},
                   {"created_at", g["created_at"]}});
  }
  return out;
}

// Builds links from the Host header, so they lead back to the address and port the client itself
// used.
std::string base_of(const StandInRequest& r) { return "http://" + r.http.header("host").value_or("127.0.0.1"); }

// The package the path's second segment names, as the caller may see it;
// with `owner_only`, only its owner gets past (403 for others who see it).
struct Found {
  // Points into the document the handler loaded. It is null exactly when the refusal is set, which
  // is why handlers may dereference the refusal after testing only the package.
  J* package = nullptr;
  std::optional<HttpReply> refusal;
};

// Visibility is checked before ownership: a stranger asking for a private package gets the same
// 404 as for an unknown id, while a grantee who tries an owner's action gets 403. With owner_only
// the caller is dereferenced unchecked, so such handlers must stay on routes registered as Bearer.
Found package_for(StandInRequest& r, J& all, bool owner_only) {
  const std::optional<std::string> caller = caller_of(r);
  J* p = find_package(all, r.parts.at(1));
  if (p == nullptr || !visible(*p, caller)) return {nullptr, error_reply(404, "package not found")};
  if (owner_only && (*p)["owner"] != *caller) return {nullptr, error_reply(403, "only the owner may do that")};
  return {p, std::nullopt};
}

// Finds yanked and deleted versions too. Begin and finalize rely on this to refuse a version
// number that was ever used in the package, and resolve has to test for deletion itself.
J* version_in(J& p, std::string_view version) {
  for (J& v : p["versions"]) {
    if (v["version"] == version) return &v;
  }
  return nullptr;
}

std::string lower(std::string text) {
  // std::tolower is undefined for negative values other than EOF, and a plain char may be negative
  // for bytes above 127, hence the cast to unsigned char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// --- reading -------------------------------------------------------------

HttpReply search(StandInRequest& r) {
  // The defaults apply when a parameter is absent; when one is repeated, the last value wins. The
  // query is lowered here once, and names and descriptions are lowered as they are compared.
  std::string category = "both", q;
  std::optional<std::string> host;
  for (const auto& [key, value] : r.http.query_pairs()) {
    if (key == "category") category = value;
    if (key == "host") host = value;
    if (key == "q") q = lower(value);
  }
  if (category != "both" && category != "mud" && category != "universal") {
    return error_reply(400, "category must be both, mud or universal");
  }
  const J all = load(r);
  J hits = J::array();
  for (const J& p : all["packages"]) {
    const J* latest = latest_of(p);
    // Search lists public packages only, even to their owner, and leaves out a package whose
    // versions are all yanked or deleted or that has none.
    if (!p["is_public"].get<bool>() || latest == nullptr) continue;
    const J hosts = aligned_hosts(p);
    const bool agnostic = hosts.empty();
    // A package without hosts is "universal" and one with hosts is "mud"; "both" passes either.
    // The host filter below drops only packages that name hosts but not the wanted one, so a
    // universal package passes for any host.
    if (category == "mud" && agnostic) continue;
    if (category == "universal" && !agnostic) continue;
    if (host && !agnostic && !holds(hosts, J(*host))) continue;
    // A hit needs the query as a substring of the name or of the description, so the package is
    // skipped only when both searches fail.
    if (!q.empty() && lower(p["name"].get<std::string>()).find(q) == std::string::npos &&
        lower(p["description"].get<std::string>()).find(q) == std::string::npos) {
      continue;
    }
    const J detail = detail_json(r, p, std::nullopt);
    // A missing nickname is sent as an empty string, so this field is a string in every hit, while
    // "avg_rating" may still be null.
    hits.push_back({{"package_id", p["id"]},
                    {"owner_nickname", detail["owner_nickname"].is_null() ? J("") : detail["owner_nickname"]},
                    {"name", p["name"]},
                    {"description", p["description"]},
                    {"latest_version", (*latest)["version"]},
                    {"aligned_hosts", hosts},
                    {"host_agnostic", agnostic},
                    {"avg_rating", detail["avg_rating"]},
                    {"rating_count", detail["rating_count"]},
                    {"install_count", detail["install_count"]}});
  }
  return envelope(200, std::move(hits));
}

HttpReply mine(StandInRequest& r) {
  const J all = load(r);
  J out = J::array();
  for (const J& p : all["packages"]) {
    // No filter on visibility or versions here: the owner also sees private packages and those
    // with nothing published yet.
    if (p["owner"] == r.caller->account) out.push_back(detail_json(r, p, r.caller->account));
  }
  return envelope(200, std::move(out));
}

HttpReply shared_with_me(StandInRequest& r) {
  const J all = load(r);
  J out = J::array();
  for (const J& p : all["packages"]) {
    // Tests for a grant and not for visibility, so a public package shows up here only if it was
    // also granted to the caller.
    if (p["owner"] != r.caller->account && has_grant(p, r.caller->account)) {
      out.push_back(detail_json(r, p, r.caller->account));
    }
  }
  return envelope(200, std::move(out));
}

HttpReply get_package(StandInRequest& r) {
  J all = load(r);
  Found found = package_for(r, all, false);
  if (!found.package) return *found.refusal;
  return envelope(200, detail_json(r, *found.package, caller_of(r)));
}

// Finds a package by its owner's nickname and its name instead of by id, and answers with all that
// an install needs: manifest, dependencies and a link for each module body. It is a GET that
// changes the store, since each success is counted as an install.
HttpReply resolve(StandInRequest& r) {
  std::string owner, name, wanted = "latest";
  for (const auto& [key, value] : r.http.query_pairs()) {
    if (key == "owner") owner = value;
    if (key == "name") name = value;
    if (key == "version") wanted = value;
  }
  const std::optional<std::string> caller = caller_of(r);
  J all = load(r);
  for (J& p : all["packages"]) {
    // Packages the caller may not see are skipped like those that do not match, so both end in the
    // same 404.
    if (p["name"] != name || nickname_of(r, p["owner"].get<std::string>()) != owner || !visible(p, caller)) continue;
    // A yanked version is passed over for "latest" but still resolves when asked for by its exact
    // number, so existing pins keep working. A deleted one never resolves.
    const J* v = wanted == "latest" ? latest_of(p) : version_in(p, wanted);
    // The first package that matches decides: with no usable version the loop ends in the common
    // 404 and looks at no further packages.
    if (v == nullptr || (*v)["deleted"].get<bool>()) break;
    J modules = J::array();
    for (const J& m : (*v)["modules"]) {
      J module = m;
      // The store keeps the bare 64 digits, which are also the key in "blobs". The answer adds the
      // "sha256-" prefix to the hash, but the link must carry the bare digits for the blob route
      // to find the body.
      module["content_hash"] = "sha256-" + m["content_hash"].get<std::string>();
      module["content_url"] = base_of(r) + "/blobs/" + m["content_hash"].get<std::string>();
      modules.push_back(std::move(module));
    }
    J record = {{"package_id", p["id"]},
                {"owner_nickname", owner},
                {"name", name},
                {"version", (*v)["version"]},
                {"manifest", (*v)["manifest"]},
                {"is_public", p["is_public"]},
                {"aligned_hosts", aligned_hosts(p)},
                {"readme", (*v)["readme"]},
                {"modules", std::move(modules)},
                {"dependencies", (*v)["dependencies"]}};
    // Counted only once a version has been found, so failed resolutions leave the number alone.
    // Without the save the increment would vanish with the local copy.
    p["install_count"] = p["install_count"].get<std::int64_t>() + 1;
    save(r, all);
    return envelope(200, std::move(record));
  }
  return error_reply(404, "package not found");
}

HttpReply blob(StandInRequest& r) {
  const J all = load(r);
  const auto it = all["blobs"].find(r.parts.at(1));
  if (it == all["blobs"].end()) return HttpReply::text(404, "no such blob");
  std::string bytes;
  const std::string& hex = it->get_ref<const std::string&>();
  // Two digits make one byte: "4b" gives 4 * 16 + 11 = 75. The bound i + 1 keeps the second read
  // inside the string.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(hex_value(hex[i]) * 16 + hex_value(hex[i + 1])));
  }
  return HttpReply::text(200, std::move(bytes), "application/octet-stream");
}

HttpReply versions(StandInRequest& r) {
  J all = load(r);
  Found found = package_for(r, all, false);
  if (!found.package) return *found.refusal;
  return envelope(200, version_list(*found.package));
}

// --- the owner's changes ---------------------------------------------------

HttpReply create(StandInRequest& r) {
  const auto body = r.body();
  if (!body || !(*body)["name"].is_string() || !body->value("description", J("")).is_string()) {
    return error_reply(422, "expected {\"name\": string, \"description\": string}");
  }
  const std::string name = (*body)["name"].get<std::string>();
  if (name.empty()) return error_reply(422, "name must not be empty");
  J all = load(r);
  for (const J& p : all["packages"]) {
    // Creating is repeatable: the same owner and name give the existing package with 200, and the
    // description sent this time is ignored. Only a new record gives 201. Other owners may use the
    // same name, as names are unique per owner.
    if (p["owner"] == r.caller->account && p["name"] == name) return envelope(200, view_json(r, p));
  }
  const std::string at = now();
  // A new package is private and has no versions, so it stays out of search until the owner makes
  // it public and publishes something. Handlers index these fields without checking, so a field
  // left out here would break them.
  J package = {{"id", r.state.new_id()}, {"owner", r.caller->account},
               {"name", name},           {"description", body->value("description", std::string())},
               {"is_public", false},     {"created_at", at},
               {"updated_at", at},       {"install_count", 0},
               {"versions", J::array()}, {"comments", J::array()},
               {"ratings", J::object()}, {"grants", J::array()}};
  // Must be built before the next line moves the record into the array.
  J answer = view_json(r, package);
  all["packages"].push_back(std::move(package));
  save(r, all);
  return envelope(201, std::move(answer));
}

HttpReply patch(StandInRequest& r) {
  const auto body = r.body();
  if (!body) return error_reply(422, "expected a JSON object");
  // Both fields are checked before anything is loaded, so a request with one good and one bad
  // field changes nothing. An absent field keeps its value.
  if (body->contains("description") && !(*body)["description"].is_string()) {
    return error_reply(422, "description must be a string");
  }
  if (body->contains("is_public") && !(*body)["is_public"].is_boolean()) {
    return error_reply(422, "is_public must be a boolean");
  }
  J all = load(r);
  Found found = package_for(r, all, true);
  if (!found.package) return *found.refusal;
  J& p = *found.package;
  if (body->contains("description")) p["description"] = (*body)["description"];
  if (body->contains("is_public")) p["is_public"] = (*body)["is_public"];
  p["updated_at"] = now();
  J answer = view_json(r, p);
  save(r, all);
  return envelope(200, std::move(answer));
}

// Sets the flag to whatever is sent, so the same route yanks a version and brings it back. The
// path splits into packages, id, versions and version, which makes the version part 3.
HttpReply yank(StandInRequest& r) {
  const auto body = r.body();
  if (!body || !(*body)["yanked"].is_boolean()) return error_reply(422, "expected {\"yanked\": boolean}");
  J all = load(r);
  Found found = package_for(r, all, true);
  if (!found.package) return *found.refusal;
  J* v = version_in(*found.package, r.parts.at(3));
  if (v == nullptr) return error_reply(404, "version not found");
  (*v)["yanked"] = (*body)["yanked"];
  J answer = version_list(*found.package);
  save(r, all);
  return envelope(200, std::move(answer));
}

HttpReply delete_version(StandInRequest& r) {
  J all = load(r);
  Found found = package_for(r, all, true);
  if (!found.package) return *found.refusal;
  J* v = version_in(*found.package, r.parts.at(3));
  if (v == nullptr) return error_reply(404, "version not found");
  // Deleting takes two steps, yank and then delete. The record is only marked, which keeps the
  // version number taken and the entry in version lists; the module bodies remain in "blobs".
  if (!(*v)["yanked"].get<bool>())
    return error_reply(409, fmt::format("version_not_yanked: yank {} first", r.parts[3]));
  (*v)["deleted"] = true;
  save(r, all);
  return HttpReply::text(204, "");
}

// --- publishing ------------------------------------------------------------

// Takes a copy: looking up a missing key in a const JSON object is not
// allowed, and the body is the client's, so anything may be missing.
std::optional<std::string> publication_fault(J body) {
  // On this non-const copy, indexing a missing key inserts null, so a missing field fails the type
  // test like one of the wrong type.
  if (!body["version"].is_string() || body["version"].get<std::string>().empty()) return "version must be a string";
  if (!body["manifest"].is_object()) return "manifest must be an object";
  if (!body["modules"].is_array() || body["modules"].empty()) return "modules must be a non-empty array";
  for (J& m : body["modules"]) {
    if (!m.is_object() || !m["subpath"].is_string() || !m["content_hash"].is_string() ||
        !m["byte_size"].is_number_integer() || !m["media_type"].is_string() || !m["is_entry"].is_boolean()) {
      return "every module needs subpath, content_hash, byte_size, media_type and is_entry";
    }
    // A SHA-256 has 32 bytes, so 64 hexadecimal digits. Upper case is refused because the hash is
    // later compared as text with a computed lower-case one and used as a key.
    const std::string& hash = m["content_hash"].get_ref<const std::string&>();
    if (hash.size() != 64 || hash.find_first_not_of("0123456789abcdef") != std::string::npos) {
      return "content_hash must be 64 lower-case hexadecimal digits";
    }
  }
  if (!body["dependencies"].is_array()) return "dependencies must be an array";
  // The key's presence must be tested first: null is a legal readme, and indexing a missing key
  // would create just that null and let the omission pass.
  if (!body.contains("readme") || !(body["readme"].is_string() || body["readme"].is_null())) {
    return "readme must be a string or null";
  }
  return std::nullopt;
}

// First half of publishing. It checks the body, hands out one upload ticket for each missing
// module body and records a pending publication, which upload works off and finalize turns into a
// version. Nothing shows up in the package until then.
HttpReply begin(StandInRequest& r) {
  const auto body = r.body();
  if (!body) return error_reply(422, "expected a JSON object");
  if (auto fault = publication_fault(*body)) return error_reply(422, *fault);
  J all = load(r);
  Found found = package_for(r, all, true);
  if (!found.package) return *found.refusal;
  const std::string version = (*body)["version"].get<std::string>();
  if (version_in(*found.package, version) != nullptr) {
    return error_reply(409, fmt::format("version_unavailable: {}", version));
  }
  J uploads = J::array();
  J wanted = J::array();
  for (const J& m : (*body)["modules"]) {
    const std::string hash = m["content_hash"].get<std::string>();
    // Skips a body the registry already holds, from whichever package, and one already asked for
    // in this request. With modules hashing to A, A and B, and B stored, a single upload for A is
    // requested.
    if (all["blobs"].contains(hash) || holds(wanted, J(hash))) continue;
    wanted.push_back(hash);
    const std::string ticket = r.state.new_secret("up");
    // Names out of byte order, so a client that sorts them shows it.
    J headers = J::object();
    headers["x-upload-ticket"] = ticket;
    headers["content-type"] = "application/octet-stream";
    uploads.push_back({{"content_hash", hash}, {"url", base_of(r) + "/uploads/" + ticket}, {"headers", headers}});
  }
  // A repeated begin replaces the earlier one for the same package and version, so the old tickets
  // stop working and at most one pending entry matches in finalize.
  erase_where(all["pending"],
              [&](const J& p) { return p["package"] == found.package->at("id") && p["version"] == version; });
  J tickets = J::object();
  for (const J& u : uploads) tickets[u["content_hash"].get<std::string>()] = u["headers"]["x-upload-ticket"];
  // Keeps the request's raw text and not the parsed JSON, because finalize compares byte for byte.
  // The tickets map each hash to its secret; an empty map means nothing is left to upload.
  all["pending"].push_back({{"package", found.package->at("id")},
                            {"version", version},
                            {"body", r.http.body},
                            {"tickets", std::move(tickets)}});
  save(r, all);
  return envelope(200, {{"uploads", std::move(uploads)}});
}

HttpReply upload(StandInRequest& r) {
  if (r.http.header("authorization")) return error_reply(400, "uploads take no bearer");
  const std::string& ticket = r.parts.at(1);
  // The ticket must be in both the path and the header. A missing header is an empty optional,
  // which never equals the ticket, so it is refused as well.
  if (r.http.header("x-upload-ticket") != ticket) return error_reply(403, "upload ticket missing or wrong");
  J all = load(r);
  for (J& pending : all["pending"]) {
    std::optional<std::string> hash;
    // The tickets are keyed by hash, so finding a ticket takes a walk over the values. The hash is
    // copied out, so erasing the entry further down does not disturb it.
    for (const auto& [key, issued] : pending["tickets"].items()) {
      if (issued == ticket) hash = key;
    }
    if (!hash) continue;
    // A mismatch returns before anything is changed, so the ticket stays good and the client may
    // try again with the right bytes.
    if (sha256_hex(r.http.body) != *hash) return error_reply(400, "body does not match its content hash");
    all["blobs"][*hash] = hex_lower(r.http.body);
    // Makes the ticket single-use and takes it off the list that finalize needs to be empty. Body
    // and ticket are saved together, so an upload is never half recorded.
    pending["tickets"].erase(*hash);
    save(r, all);
    return HttpReply::text(200, "");
  }
  return error_reply(403, "upload ticket missing or wrong");
}

// Second half of publishing: finds the pending entry begin left, checks that it is complete and
// turns it into a version. A refusal saves nothing, so the pending entry survives and the client
// can send what is missing and finalize again.
HttpReply finalize(StandInRequest& r) {
  J all = load(r);
  Found found = package_for(r, all, true);
  if (!found.package) return *found.refusal;
  J& p = *found.package;
  J body = J::parse(r.http.body, nullptr, false);
  if (!body.is_object() || !body["version"].is_string()) return error_reply(422, "expected a publication body");
  const std::string version = body["version"].get<std::string>();
  auto pending = std::find_if(all["pending"].begin(), all["pending"].end(),
                              [&](const J& x) { return x["package"] == p["id"] && x["version"] == version; });
  if (pending == all["pending"].end()) return error_reply(409, "finalize without begin");
  // Equal bytes also mean the body has already passed publication_fault in begin, which is why its
  // fields are used below without being checked again.
  if ((*pending)["body"] != r.http.body) return error_reply(400, "finalize body differs from begin");
  if (!(*pending)["tickets"].empty()) return error_reply(400, "a requested upload is missing");
  // Checked again because a version can be added between begin and finalize, for instance by
  // seeding.
  if (version_in(p, version) != nullptr) return error_reply(409, fmt::format("version_unavailable: {}", version));
  const std::string at = now();
  J stored = {{"version", version},
              {"published_at", at},
              {"yanked", false},
              {"deleted", false},
              {"manifest", body["manifest"]},
              {"modules", body["modules"]},
              {"dependencies", body["dependencies"]},
              {"readme", body["readme"]}};
  // The answer carries just these five fields of each module, while the stored version keeps the
  // modules as they were sent, with any further fields, and resolve passes those on.
  J modules = J::array();
  for (const J& m : body["modules"]) {
    modules.push_back({{"subpath", m["subpath"]},
                       {"content_hash", m["content_hash"]},
                       {"media_type", m["media_type"]},
                       {"byte_size", m["byte_size"]},
                       {"is_entry", m["is_entry"]}});
  }
  // This id appears in the answer only; the stored record has none, and versions are looked up by
  // their number.
  const std::string version_id = r.state.new_id();
  J answer = {{"id", version_id},
              {"package_id", p["id"]},
              {"version", version},
              {"manifest", body["manifest"]},
              {"modules", std::move(modules)},
              {"published_at", at}};
  // Appending matters, since latest_of takes the last usable entry. The pending iterator remains
  // valid here because it belongs to another array, so it can still be erased below.
  p["versions"].push_back(std::move(stored));
  p["updated_at"] = at;
  all["pending"].erase(pending);
  save(r, all);
  return envelope(200, std::move(answer));
}

// --- comments, ratings, grants ------------------------------------------------

HttpReply comments(StandInRequest& r) {
  J all = load(r);
  Found found = package_for(r, all, false);
  if (!found.package) return *found.refusal;
  J out = J::array();
  for (const J& c : (*found.package)["comments"]) {
    J comment = c;
    // Added to a copy for the answer. The store holds only the user id, so old comments show the
    // author's current nickname.
    comment["user_nickname"] = nickname_of(r, c["user_id"].get<std::string>());
    out.push_back(std::move(comment));
  }
  return envelope(200, std::move(out));
}

HttpReply add_comment(StandInRequest& r) {
  const auto body = r.body();
  if (!body || !(*body)["body"].is_string()) return error_reply(422, "expected {\"body\": string}");
  J all = load(r);
  Found found = package_for(r, all, false);
  if (!found.package) return *found.refusal;
  // Anyone who can see the package may comment. The comment is stored before the nickname is added
  // to the local copy, which keeps the nickname out of the store.
  J comment = {
      {"id", r.state.new_id()}, {"user_id", r.caller->account}, {"body", (*body)["body"]}, {"created_at", now()}};
  (*found.package)["comments"].push_back(comment);
  comment["user_nickname"] = nickname_of(r, r.caller->account);
  save(r, all);
  return envelope(201, std::move(comment));
}

HttpReply rate(StandInRequest& r) {
  const auto body = r.body();
  if (!body || !(*body)["stars"].is_number_integer()) return error_reply(422, "expected {\"stars\": integer}");
  const std::int64_t stars = (*body)["stars"].get<std::int64_t>();
  // Out-of-range stars are refused before the store is loaded. The value is kept under the account
  // id, so rating again replaces the earlier one: 2 and then 5 from the same account count as a
  // single 5.
  if (stars < 1 || stars > 5) return error_reply(422, "stars must be from 1 to 5");
  J all = load(r);
  Found found = package_for(r, all, false);
  if (!found.package) return *found.refusal;
  (*found.package)["ratings"][r.caller->account] = stars;
  // Worked out after the rating is set, so the answer already holds the new average and count.
  J answer = detail_json(r, *found.package, r.caller->account);
  save(r, all);
  return envelope(200, std::move(answer));
}

HttpReply grants(StandInRequest& r) {
  J all = load(r);
  Found found = package_for(r, all, true);
  if (!found.package) return *found.refusal;
  return envelope(200, grant_list(r, *found.package));
}

HttpReply add_grant(StandInRequest& r) {
  const auto body = r.body();
  if (!body || !(*body)["grantee_id"].is_string()) return error_reply(422, "expected {\"grantee_id\": string}");
  const std::string grantee = (*body)["grantee_id"].get<std::string>();
  J all = load(r);
  Found found = package_for(r, all, true);
  if (!found.package) return *found.refusal;
  // Checked after ownership, so only the package's owner can learn from this route whether an
  // account id exists.
  if (r.state.account_by_id(grantee) == nullptr) return error_reply(404, "no such user");
  if (grantee == r.caller->account) return error_reply(422, "a package is not shared with its owner");
  // Granting twice adds nothing and still answers 200 with the current list, so a client may
  // safely repeat the request.
  if (!has_grant(*found.package, grantee)) {
    (*found.package)["grants"].push_back({{"id", r.state.new_id()}, {"grantee_id", grantee}, {"created_at", now()}});
  }
  J answer = grant_list(r, *found.package);
  save(r, all);
  return envelope(200, std::move(answer));
}

HttpReply revoke_grant(StandInRequest& r) {
  J all = load(r);
  Found found = package_for(r, all, true);
  if (!found.package) return *found.refusal;
  J& list = (*found.package)["grants"];
  // The path names the grant's own id and not the grantee's account. The list is a reference into
  // the loaded document, so the removal shows in the answer and is saved; if nothing was removed
  // the 404 leaves the store untouched.
  if (erase_where(list, [&](const J& g) { return g["id"] == r.parts.at(3); }) == 0) {
    return error_reply(404, "grant not found");
  }
  J answer = grant_list(r, *found.package);
  save(r, all);
  return envelope(200, std::move(answer));
}

}  // namespace

// The group holds no data of its own: every handler reads the request's state afresh. Bearer
// routes may use r.caller directly, while open ones go through caller_of and have to cope with an
// anonymous caller.
StandInGroup stand_in_package_routes() {
  return [](StandInContext& context) {
    StandInRoutes& routes = context.routes;
    using A = StandInAccess;
    // Fixed paths before "/packages/{}", which would take them otherwise.
    routes.add("GET", "/packages/search", A::Open, search);
    routes.add("GET", "/packages/resolve", A::Open, resolve);
    routes.add("GET", "/packages/mine", A::Bearer, mine);
    routes.add("GET", "/packages/shared-with-me", A::Bearer, shared_with_me);
    routes.add("POST", "/packages", A::Bearer, create);
    // Open, so that public packages can be read without signing in; the handler itself hides
    // private ones behind a 404.
    routes.add("GET", "/packages/{}", A::Open, get_package);
    routes.add("PATCH", "/packages/{}", A::Bearer, patch);
    routes.add("GET", "/packages/{}/versions", A::Open, versions);
    routes.add("POST", "/packages/{}/versions/begin", A::Bearer, begin);
    routes.add("POST", "/packages/{}/versions/finalize", A::Bearer, finalize);
    routes.add("PATCH", "/packages/{}/versions/{}", A::Bearer, yank);
    routes.add("DELETE", "/packages/{}/versions/{}", A::Bearer, delete_version);
    routes.add("GET", "/packages/{}/comments", A::Open, comments);
    routes.add("POST", "/packages/{}/comments", A::Bearer, add_comment);
    routes.add("PUT", "/packages/{}/rating", A::Bearer, rate);
    routes.add("GET", "/packages/{}/grants", A::Bearer, grants);
    routes.add("POST", "/packages/{}/grants", A::Bearer, add_grant);
    routes.add("DELETE", "/packages/{}/grants/{}", A::Bearer, revoke_grant);
    // Where begin sends the bodies and resolutions fetch them: no bearer.
    routes.add("PUT", "/uploads/{}", A::Open, upload);
    routes.add("GET", "/blobs/{}", A::Open, blob);
  };
}

}  // namespace korvel::test

// --- seeding from tests ------------------------------------------------------

namespace korvel::test {

// Returns the token of a fresh session, not the account id, so a test can send it as a bearer at
// once. The account counts as verified and the session is dated to end 24 hours from now.
std::string stand_in_seed_account(StandInState& state, const std::string& email, const std::string& nickname) {
  StandInAccount account;
  account.id = state.new_id();
  account.email = email;
  account.nickname = nickname;
  account.email_verified_at = now();
  account.created_at = now();
  state.accounts.push_back(account);
  StandInSession session;
  session.id = state.new_id();
  session.token = state.new_secret("sess_");
  session.account = account.id;
  session.created_at = now();
  session.expires_at = stand_in_time(std::chrono::system_clock::now() + std::chrono::hours(24));
  state.sessions.push_back(session);
  return session.token;
}

namespace {

// Does for a bare state what load does for a request, since seeding has none. Both must fill in
// the same defaults, or the handlers would index sections that are missing.
J seed_store(StandInState& state) {
  J all = J::parse(state.extra[std::string(kGroup)], nullptr, false);
  if (!all.is_object()) all = J::object();
  for (const char* key : {"packages", "pending"}) {
    if (!all.contains(key) || !all[key].is_array()) all[key] = J::array();
  }
  if (!all.contains("blobs") || !all["blobs"].is_object()) all["blobs"] = J::object();
  return all;
}

// Makes a version record without begin and finalize, storing the module bodies straight into the
// given document. The caller must save that same document, or the version would point at bodies
// that do not exist.
J seeded_version(J& all, const SeedVersion& v) {
  J modules = J::array();
  for (const auto& m : v.modules) {
    const std::string hash = sha256_hex(m.bytes);
    all["blobs"][hash] = hex_lower(m.bytes);
    modules.push_back({{"subpath", m.subpath},
                       {"content_hash", hash},
                       {"media_type", "text/plain"},
                       {"byte_size", m.stated_size.value_or(static_cast<std::int64_t>(m.bytes.size()))},
                       {"is_entry", m.is_entry}});
  }
  J manifest = v.manifest;
  // Filled in only when absent, so a test can seed a manifest whose version disagrees with the
  // record's.
  if (!manifest.contains("version")) manifest["version"] = v.version;
  return {{"version", v.version},       {"published_at", now()},  {"yanked", false},
          {"deleted", false},           {"manifest", manifest},   {"modules", std::move(modules)},
          {"dependencies", v.dependencies}, {"readme", v.readme ? J(*v.readme) : J()}};
}

}  // namespace

// The owner is found by nickname, so the account has to be seeded first. Versions are stored in
// the order given, which makes the last one the latest. Unlike a package made through the route,
// this one starts public. Returns the package id.
std::string stand_in_seed_package(StandInState& state, const std::string& nickname, const std::string& name,
                                  const std::string& description, const std::vector<SeedVersion>& versions) {
  std::string owner;
  for (const auto& a : state.accounts) {
    if (a.nickname == nickname) owner = a.id;
  }
  J all = seed_store(state);
  const std::string at = now();
  J stored = J::array();
  for (const auto& v : versions) stored.push_back(seeded_version(all, v));
  const std::string id = state.new_id();
  all["packages"].push_back({{"id", id},
                             {"owner", owner},
                             {"name", name},
                             {"description", description},
                             {"is_public", true},
                             {"created_at", at},
                             {"updated_at", at},
                             {"install_count", 0},
                             {"versions", std::move(stored)},
                             {"comments", J::array()},
                             {"ratings", J::object()},
                             {"grants", J::array()}});
  state.extra[std::string(kGroup)] = all.dump();
  return id;
}

void stand_in_seed_version(StandInState& state, const std::string& package_id, const SeedVersion& version) {
  J all = seed_store(state);
  // An unknown package id adds nothing and reports nothing. Storing the bodies while the pointer
  // is held is fine, since they go into "blobs" and leave the "packages" array in place.
  if (J* p = find_package(all, package_id)) (*p)["versions"].push_back(seeded_version(all, version));
  state.extra[std::string(kGroup)] = all.dump();
}

}  // namespace korvel::test
