/*
 * Carries out the steps the publishing tests share, against the in-process service. Signing in
 * fills a person's clients and nickname, which the later steps rely on, so it comes first. Draft
 * edits are written to the manifest on disk, and publishing then reads the package from that
 * folder and sends it through the person's registry client.
 */
#include "own_publish_fixture.h"

namespace korvel::package_plan::own_publish_testing {

void OwnPublishStandIn::sign_in(Person& p, const std::string& nickname) {
  p.nickname = nickname;
  const std::string email = nickname + "@example.com";
  p.cloud = std::make_unique<cloud::api::CloudApiClient>(service.base_url(), p.credentials);
  ASSERT_TRUE(run_awaitable(p.cloud->login(email)));
  // The code exists only once login has asked for it, and the session token only once the code is
  // verified, which fixes the order of these calls.
  auto session = run_awaitable(p.cloud->verify_email(email, service.mailed_code(email).value_or("")));
  ASSERT_TRUE(session) << session.error().display();
  p.credentials.set(cloud::api::Credential{cloud::api::CredentialKind::Session, session->session_token});
  p.id = session->user.id;
  ASSERT_TRUE(run_awaitable(p.cloud->set_nickname(nickname)));
  p.registry = std::make_unique<cloud::registry::PackageApiClient>(service.base_url(), p.credentials);
}

PublishTools OwnPublishStandIn::tools(const Person& p) {
  PublishTools t;
  t.libraries = {{"korvel-core.d.ts",
                  "declare module \"korvel:core\" {\n"
                  "  export function createState<T>(name?: string): { get(): T };\n"
                  "  export function createEvent<T>(name?: string): { emit(v: T): void };\n"
                  "}\n"}};
  // Captures a copy of the shared pointer, so the callback keeps the transpiler alive and does not
  // refer back to the fixture.
  t.extract_interop_handles = [transpiler = transpiler](std::string_view url, std::string_view text) {
    return script::modules::extract_interop_handles(*transpiler, url, text);
  };
  t.nickname = p.nickname;
  return t;
}

Result<PublishSummary> OwnPublishStandIn::publish(const Person& p, std::string name) {
  return run_awaitable(publish_local_package(p.server(), std::move(name), *p.registry, tools(p)));
}

void OwnPublishStandIn::publish_lib(const std::string& version) {
  // An existing folder is fine here and both files are overwritten, so this can run for one
  // version after another.
  fs::create_directories(dev.package("lib"));
  test::write_text_file(dev.package("lib") / "korvel.package.json",
                        fmt::format(R"({{"version": "{}", "entry": "index.js"}})", version));
  test::write_text_file(dev.package("lib") / "index.js", fmt::format("export const v = \"{}\";\n", version));
  auto published = publish(dev, "lib");
  ASSERT_TRUE(published) << published.error().full();
  // The package id is assigned by the registry, so it is looked up by name after publishing.
  auto lib = run_awaitable(dev.registry->resolve_package("dev", "lib", std::nullopt));
  ASSERT_TRUE(lib);
  ASSERT_TRUE(run_awaitable(dev.registry->patch_package(lib->package_id, std::nullopt, true)));
}

void OwnPublishStandIn::save_draft(const Person& p, std::string_view name, const std::vector<ManifestEdit>& edits) {
  auto package = load_local_package(p.server(), name);
  // Two checks in one: the folder could be read, and a package of that name was there.
  ASSERT_TRUE(package && *package);
  ManifestDraft draft = ManifestDraft::from_manifest((*package)->manifest);
  // Edits apply in the order given, so a row index refers to the list as the earlier edits left
  // it.
  for (const auto& e : edits) apply_manifest_edit(draft, e);
  auto saved = save_manifest_draft(p.server(), name, draft);
  ASSERT_TRUE(saved) << saved.error().full();
}

}  // namespace korvel::package_plan::own_publish_testing
