// Publishing a version: begin, the uploads the registry asks for, finalize;
// and the upload transfer, which goes around the request core.

#include <gtest/gtest.h>

#include <boost/uuid/uuid_io.hpp>
#include <fmt/format.h>

#include "base/sha256.h"
#include "base/version.h"
#include "cloud/registry/package_api_client.h"
#include "cloud/run_awaitable.h"
#include "support/cloud_replies.h"
#include "support/http_route_server.h"
#include "support/stand_in_service.h"
#include "support/temp_home.h"

namespace korvel::cloud::registry {
namespace {

using namespace std::chrono_literals;
using korvel::test::HttpReply;
using korvel::test::HttpRouteServer;
using korvel::test::RecordedRequest;
using korvel::test::run_awaitable;
using korvel::test::StandInService;
using korvel::test::StandInState;

constexpr const char* kAnn = "5a0d1e00-0000-4000-8000-00000000a001";
const std::string kShared = "export const shared = 1;\n";
// The two escapes are the UTF-8 bytes of one accented letter, so the size in bytes differs from
// the count of characters and any re-encoding on the way would change the hash.
const std::string kUtil = "export const util = () => '\xC3\xA9';\n";

api::CredentialSource signed_in() {
  return api::CredentialSource(api::Credential{api::CredentialKind::Session, "tok-ann"});
}

// Hash and size are both taken from the bytes, so a module built here agrees with the body that
// bodies_of() files under the same hash.
PublishModule module(std::string subpath, const std::string& bytes, bool entry = false) {
  return {std::move(subpath), sha256_hex(bytes), static_cast<std::int64_t>(bytes.size()), "text/typescript", entry};
}

// Two files with the same bytes and a third of its own.
PublicationBody three_files(std::string version) {
  // The readme stays unset, which the publishing test later sees as a null in the request.
  PublicationBody body;
  body.version = std::move(version);
  body.manifest = Json::parse(R"({"name":"mapper","entry":"mod.ts"})");
  // The order matters to the tests: mod.ts comes before copy.ts and is the one named when their
  // common body fails to upload, and lib/util.ts is read back as element 2.
  body.modules = {module("mod.ts", kShared, true), module("copy.ts", kShared), module("lib/util.ts", kUtil)};
  body.dependencies = {{"bob", "util", "^2", "2.3.0"}};
  return body;
}

// Keyed by content hash, the way the client looks bodies up, so the two files with equal bytes
// need one entry between them.
std::map<std::string, std::string> bodies_of(std::initializer_list<std::string> files) {
  std::map<std::string, std::string> out;
  for (const std::string& bytes : files) out[sha256_hex(bytes)] = bytes;
  return out;
}

// The session repeats the token of signed_in() and the account's id; changing one of them means
// changing its partner.
void add_ann(StandInService& service) {
  service.with_state([](StandInState& s) {
    s.accounts.push_back(
        {kAnn, "ann@example.com", "ann", std::nullopt, "2026-01-01T00:00:00Z", std::nullopt, "2026-01-01T00:00:00Z"});
    s.sessions.push_back({"s1", "tok-ann", kAnn, "2026-01-01T00:00:00Z", std::nullopt, "2999-01-01T00:00:00Z"});
  });
}

class PublishVersionTest : public ::testing::Test {
 protected:
  // The account must exist before the first call, since create_package() already sends ann's
  // token. An ASSERT cannot be used in a constructor, so a failed creation is only reported and
  // leaves the package id all zero.
  PublishVersionTest() {
    add_ann(service);
    auto created = run_awaitable(client.create_package("mapper", "Maps rooms"));
    EXPECT_TRUE(created) << created.error().display();
    if (created) package = created->id;
    (void)run_awaitable(client.patch_package(package, std::nullopt, true));
  }

  // The requests of the publication: method and path, from `from` on.
  std::vector<std::string> sent_since(std::size_t from) const {
    std::vector<std::string> out;
    const auto all = service.requests();
    for (std::size_t i = from; i < all.size(); ++i) {
      std::string path = all[i].path;
      // The rest of an upload path is chosen by the service, so it is folded into a fixed text
      // that can be compared.
      if (path.starts_with("/uploads/")) path = "/uploads/…";
      // A UUID in text is 36 characters, 32 hex digits and 4 hyphens; replacing them leaves
      // "/packages/{}/versions/begin" whatever id the run was given.
      if (auto at = path.find(boost::uuids::to_string(package)); at != std::string::npos) path.replace(at, 36, "{}");
      out.push_back(all[i].method + " " + path);
    }
    return out;
  }

  // Must stay above the client: members are built in order of declaration, and the client's
  // initializer asks the service for its address.
  StandInService service;
  PackageApiClient client{service.base_url(), signed_in()};
  boost::uuids::uuid package{};
};

TEST_F(PublishVersionTest, TwoFilesOfOneBodyAreUploadedOnceBetweenBeginAndFinalize) {
  // The fixture has already sent requests of its own, so the count is taken here and everything is
  // indexed from it.
  const std::size_t from = service.requests().size();
  auto published = run_awaitable(client.publish_version(package, three_files("1.0.0"), bodies_of({kShared, kUtil})));
  ASSERT_TRUE(published) << published.error().display();
  EXPECT_EQ(published->version, "1.0.0");
  EXPECT_EQ(published->package_id, package);
  ASSERT_EQ(published->modules.size(), 3U);
  EXPECT_EQ(published->modules[2].subpath, "lib/util.ts");
  // Sorted keys would put "entry" first, so this also shows that the manifest keeps its order
  // through the round trip.
  EXPECT_EQ(published->manifest.dump(), R"({"name":"mapper","entry":"mod.ts"})");

  // Three modules but two distinct hashes, hence two uploads.
  EXPECT_EQ(sent_since(from), (std::vector<std::string>{"POST /packages/{}/versions/begin", "PUT /uploads/…",
                                                        "PUT /uploads/…", "POST /packages/{}/versions/finalize"}));
  // The references below point into this copy, so it has to live as long as they do.
  const auto all = service.requests();
  const RecordedRequest& begin = all[from];
  // Position 3 follows from the list just checked: begin at 0, the two uploads at 1 and 2.
  const RecordedRequest& finalize = all[from + 3];
  EXPECT_EQ(finalize.body, begin.body) << "finalize carries begin's bytes";
  // An unset readme is still sent, as null, and is the last key of the body.
  EXPECT_TRUE(begin.body.ends_with(R"("readme":null})")) << begin.body;
  EXPECT_EQ(begin.header("authorization"), "Bearer tok-ann");
  for (const RecordedRequest* put : {&all[from + 1], &all[from + 2]}) {
    EXPECT_FALSE(put->header("authorization")) << "an upload never carries the token";
    EXPECT_EQ(put->header("x-korvel-client-version"), std::string(kVersion));
    // The stand-in hands them out as x-upload-ticket, content-type: they go
    // in byte order.
    std::vector<std::string> handed_out;
    // The recorded headers keep their order of arrival; filtering out the client's own leaves just
    // the two the upload ticket asked for.
    for (const auto& [name, value] : put->headers) {
      if (name == "content-type" || name == "x-upload-ticket") handed_out.push_back(name);
    }
    EXPECT_EQ(handed_out, (std::vector<std::string>{"content-type", "x-upload-ticket"}));
  }
  // Uploads follow the order of the modules, so the bytes shared by mod.ts and copy.ts go first.
  EXPECT_EQ(all[from + 1].body, kShared);
  EXPECT_EQ(all[from + 2].body, kUtil);

  // What was published resolves, and every file's body checks out.
  auto resolved = run_awaitable(client.resolve_package("ann", "mapper", std::nullopt));
  ASSERT_TRUE(resolved) << resolved.error().display();
  EXPECT_EQ(resolved->version, "1.0.0");
  ASSERT_EQ(resolved->modules.size(), 3U);
  for (const ResolvedModuleWire& m : resolved->modules) {
    // The hash goes along with the address so that the body can be checked against it; mod.ts and
    // copy.ts both give back the shared bytes.
    auto bytes = run_awaitable(client.fetch_module_body(m.content_url, m.content_hash));
    ASSERT_TRUE(bytes) << m.subpath << ": " << bytes.error().display();
    EXPECT_EQ(*bytes, m.subpath == "lib/util.ts" ? kUtil : kShared);
  }

  // The next version has the same bytes: nothing to upload.
  const std::size_t again = service.requests().size();
  auto next = run_awaitable(client.publish_version(package, three_files("1.0.1"), bodies_of({kShared, kUtil})));
  ASSERT_TRUE(next) << next.error().display();
  EXPECT_EQ(sent_since(again),
            (std::vector<std::string>{"POST /packages/{}/versions/begin", "POST /packages/{}/versions/finalize"}));
}

TEST_F(PublishVersionTest, AFailedStepEndsThePublicationBeforeFinalize) {
  // The right hash in capitals. The cast to unsigned char is needed because std::toupper is
  // undefined for negative values other than EOF.
  const std::string upper = [] {
    std::string h = sha256_hex(kShared);
    for (char& c : h) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return h;
  }();
  struct Case {
    const char* what;
    std::string method;
    std::string prefix;
    HttpReply reply;
    std::string display;
    std::vector<std::string> sent;
  };
  // Built from the real id, because the fault is matched against the path as sent and not against
  // its folded form.
  const std::string begin_path = fmt::format("/packages/{}/versions/begin", boost::uuids::to_string(package));
  // The first two cases let begin succeed and break the first upload: a 403 reads as a refusal, a
  // 503 as a network error, and both name the file. The other three spoil begin's own answer, so
  // no upload follows. Finalize is absent from all five lists.
  const std::vector<Case> cases = {
      {"an upload refused",
       "PUT",
       "/uploads/",
       korvel::test::error_reply(403, "expired"),
       "Permission denied: failed to upload package module body: mod.ts",
       {"POST /packages/{}/versions/begin", "PUT /uploads/…"}},
      {"an upload the storage fails",
       "PUT",
       "/uploads/",
       HttpReply::text(503, "busy"),
       "Network error: HTTP 503: failed to upload package module body: mod.ts",
       {"POST /packages/{}/versions/begin", "PUT /uploads/…"}},
      {"a hash matched without regard to case",
       "POST",
       begin_path,
       korvel::test::envelope(200, {{"uploads", {{{"content_hash", upper}, {"url", service.base_url() + "/x"}}}}}),
       "Serialization error: server requested upload of an unknown blob " + upper,
       {"POST /packages/{}/versions/begin"}},
      {"uploads given as null",
       "POST",
       begin_path,
       korvel::test::envelope(200, {{"uploads", nullptr}}),
       "Serialization error: invalid type: null, expected a sequence",
       {"POST /packages/{}/versions/begin"}},
      {"a begin answer without data",
       "POST",
       begin_path,
       HttpReply::json(200, "{}"),
       "Serialization error: missing data field in response envelope",
       {"POST /packages/{}/versions/begin"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    service.fail(c.method, c.prefix, c.reply, 1);
    const std::size_t from = service.requests().size();
    // The same version can be tried in each case because a publication that isn't finalized leaves
    // no version behind, as the listing after the loop confirms.
    auto r = run_awaitable(client.publish_version(package, three_files("2.0.0"), bodies_of({kShared, kUtil})));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), c.display);
    EXPECT_EQ(sent_since(from), c.sent);
    // Keeps a planned fault from reaching into the next case or the listing below.
    service.clear_faults();
  }
  auto listed = run_awaitable(client.list_versions(package));
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->empty()) << "no attempt was finalised";
}

// Someone trying the windows by hand publishes on one run of the stand-in
// and installs on the next.
TEST(StandInRegistryState, APublishedVersionIsServedAgainAfterARestart) {
  // Declared first so that the folder outlives both services that use it.
  korvel::test::TempDir folder;
  StandInService::Options options;
  options.folder = folder.path();
  {
    // The inner block ends the first service before the second one opens the same folder; what
    // passes between them can only come from disk.
    StandInService first(options);
    add_ann(first);
    const PackageApiClient client(first.base_url(), signed_in());
    auto created = run_awaitable(client.create_package("mapper", ""));
    ASSERT_TRUE(created) << created.error().display();
    ASSERT_TRUE(run_awaitable(client.patch_package(created->id, std::nullopt, true)));
    PublicationBody body = three_files("1.0.0");
    auto published = run_awaitable(client.publish_version(created->id, body, bodies_of({kShared, kUtil})));
    ASSERT_TRUE(published) << published.error().display();
  }
  // add_ann() isn't called again: the account, the session, the package and the module bodies all
  // have to come out of the folder.
  StandInService second(options);
  const PackageApiClient client(second.base_url(), signed_in());
  auto resolved = run_awaitable(client.resolve_package("ann", "mapper", std::nullopt));
  ASSERT_TRUE(resolved) << resolved.error().display();
  ASSERT_EQ(resolved->modules.size(), 3U);
  // Element 2 is lib/util.ts, the file whose bytes are its own.
  auto util =
      run_awaitable(client.fetch_module_body(resolved->modules[2].content_url, resolved->modules[2].content_hash));
  ASSERT_TRUE(util) << util.error().display();
  EXPECT_EQ(*util, kUtil);
  auto mine = run_awaitable(client.list_my_packages());
  ASSERT_TRUE(mine) << mine.error().display() << ": the session survived too";
  EXPECT_EQ(mine->size(), 1U);
}

// The upload on its own, against a plain loopback server.
class UploadBlobTest : public ::testing::Test {
 protected:
  // Shortens only the limit for module bodies, so the storage that never answers costs half a
  // second. It reads no member, which is why the client's initializer may call it while the
  // fixture is still being built.
  api::ApiLimits quick() const {
    api::ApiLimits limits;
    limits.module_body.total_timeout = 500ms;
    return limits;
  }
  // "ab" is not the hash of anything sent here; the upload to /ok succeeds all the same, so
  // upload_blob() leaves matching hash and bytes to its caller.
  PresignedUpload upload(std::string path, std::map<std::string, std::string> headers = {}) const {
    return {"ab", server.base_url() + path, std::move(headers)};
  }

  HttpRouteServer server;
  PackageApiClient client{server.base_url(), signed_in(), quick()};
};

TEST_F(UploadBlobTest, TheBodyGoesAsItIsUnderTheSameTransferRulesAsEveryRequest) {
  server.route("PUT", "/ok", [](const RecordedRequest&) { return HttpReply::text(201, ""); });
  // The target would answer 201, so a client that followed the redirect would report success and
  // fail the case below.
  server.route("PUT", "/moved", [this](const RecordedRequest&) {
    return HttpReply::text(307, "").with_header("location", server.base_url() + "/ok");
  });
  // Nothing is sent back, not even a status line, so only the client's own time limit can end this
  // request.
  HttpReply stalled;
  stalled.stall = HttpReply::Stall::BeforeHead;
  server.route("PUT", "/stalled", [stalled](const RecordedRequest&) { return stalled; });

  // The length is given because the bytes start with a zero, where a plain C string would end.
  // They are 0x00, 0xFF, "raw", CR and LF: seven in all.
  const std::string bytes("\x00\xFFraw\r\n", 7);
  ASSERT_TRUE(run_awaitable(client.upload_blob(upload("/ok", {{"x-b", "2"}, {"x-a", "1"}}), bytes)));
  const RecordedRequest sent = server.requests().back();
  EXPECT_EQ(sent.method, "PUT");
  EXPECT_EQ(sent.body, bytes);
  EXPECT_FALSE(sent.header("authorization"));
  EXPECT_FALSE(sent.header("content-type")) << "no type of its own";
  EXPECT_EQ(sent.header("x-korvel-client-version"), std::string(kVersion));
  // Given as x-b, x-a but held in a map, so they go out sorted by name; the client's version
  // header is left out of the comparison.
  std::vector<std::string> order;
  for (const auto& [name, value] : sent.headers) {
    if (name.starts_with("x-") && name != "x-korvel-client-version") order.push_back(name + "=" + value);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"x-a=1", "x-b=2"}));

  struct Case {
    const char* what;
    PresignedUpload upload;
    std::string display;  // a prefix ending in "..." or the whole text
    // Tells a request refused before anything is sent from one that fails after the server has
    // seen it.
    bool reaches_server;
  };
  // The three cases that don't reach the server are stopped by the address or the headers alone.
  // The line break matters because it would otherwise start a second header, x-evil, inside the
  // value of the first.
  const std::vector<Case> cases = {
      {"a redirect is not followed", upload("/moved"), "Network error: HTTP 307: failed to upload package module body",
       true},
      {"plain http beyond this machine",
       {"ab", "http://registry.example/up", {}},
       "Invalid input: package module bodies are uploaded only over https or to this machine",
       false},
      {"not a web URL", {"ab", "file:///etc/passwd", {}}, "Network error: error building request: ...", false},
      {"a header value with a line break", upload("/ok", {{"x-a", "1\r\nx-evil: 2"}}),
       "Network error: error building request: ...", false},
      {"a storage that never answers", upload("/stalled"), "Network error: ...", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = server.request_count();
    auto r = run_awaitable(client.upload_blob(c.upload, bytes));
    ASSERT_FALSE(r);
    const std::string shown = r.error().display();
    // Cuts off the three dots and compares the rest as a prefix, for messages whose tail comes
    // from the transport.
    if (c.display.ends_with("...")) {
      EXPECT_TRUE(shown.starts_with(c.display.substr(0, c.display.size() - 3))) << shown;
    } else {
      EXPECT_EQ(shown, c.display);
    }
    EXPECT_EQ(server.request_count() > before, c.reaches_server);
  }
  EXPECT_EQ(server.requests().back().path, "/stalled") << "the redirect's target was never asked";
}

TEST_F(UploadBlobTest, UploadsOfOnePublicationGoOneAtATime) {
  const std::string id = "5a0d1e00-0000-4000-8000-000000000001";
  // Each text serves as a module's path and as its content, so the three hashes differ and three
  // uploads are needed.
  std::vector<std::string> files = {"one\n", "two\n", "three\n"};
  Json uploads = Json::array();
  for (const std::string& f : files) {
    // Dropping the final newline turns "one\n" into the path /up/one.
    uploads.push_back(
        {{"content_hash", sha256_hex(f)}, {"url", server.base_url() + "/up/" + f.substr(0, f.size() - 1)}});
  }
  server.route("POST", "/packages/" + id + "/versions/begin", [uploads](const RecordedRequest&) {
    return korvel::test::envelope(200, {{"uploads", uploads}});
  });
  // The delay keeps each upload open long enough for a second one, if sent in parallel, to overlap
  // with it and raise the server's peak.
  server.route_prefix("PUT", "/up/", [](const RecordedRequest&) {
    HttpReply slow = HttpReply::text(200, "");
    slow.delay = 60ms;
    return slow;
  });
  // The answer needn't match what was sent: its module list is empty, and the publication still
  // succeeds.
  server.route("POST", "/packages/" + id + "/versions/finalize", [id](const RecordedRequest&) {
    return korvel::test::envelope(200, {{"id", id},
                                        {"package_id", id},
                                        {"version", "1.0.0"},
                                        {"modules", Json::array()},
                                        {"published_at", "2026-01-01T00:00:00Z"}});
  });
  PublicationBody body;
  body.version = "1.0.0";
  for (const std::string& f : files) body.modules.push_back(module(f, f));
  std::map<std::string, std::string> bytes;
  for (const std::string& f : files) bytes[sha256_hex(f)] = f;

  auto r = run_awaitable(client.publish_version(wire::parse_uuid(id).value(), body, bytes));
  ASSERT_TRUE(r) << r.error().display();
  std::vector<std::string> paths;
  for (const RecordedRequest& q : server.requests()) paths.push_back(q.method + " " + q.path);
  // Order alone would not rule out overlap, since requests can start in sequence and still run
  // together; the peak below settles that.
  EXPECT_EQ(paths, (std::vector<std::string>{"POST /packages/" + id + "/versions/begin", "PUT /up/one", "PUT /up/two",
                                             "PUT /up/three", "POST /packages/" + id + "/versions/finalize"}));
  EXPECT_EQ(server.peak_unanswered(), 1U);
}

}  // namespace
}  // namespace korvel::cloud::registry
