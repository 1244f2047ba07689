/*
 * Sets up an in-process cloud service, three people with separate home folders, and the helpers
 * that take a package from an edited manifest to the registry. A test signs in the people it
 * needs, edits their packages on disk and publishes them; what one person publishes reaches
 * another only through the shared service. Several members are built from earlier ones, so their
 * order of declaration matters.
 */
#pragma once

// The own-package tests' people and fixture, against the cloud stand-in: each
// person has a home folder and signed-in clients, as one running korvel
// would.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cloud/api/cloud_api_client.h"
#include "cloud/map/uuid_text.h"
#include "cloud/registry/package_api_client.h"
#include "cloud/run_awaitable.h"
#include "core/package_plan/fork_package.h"
#include "core/package_plan/install_flow.h"
#include "core/package_plan/install_closure.h"
#include "core/package_plan/local_packages.h"
#include "core/package_plan/lock.h"
#include "core/package_plan/manifest_draft.h"
#include "core/package_plan/own_package.h"
#include "core/package_plan/own_publish.h"
#include "core/package_plan/param_values.h"
#include "core/package_plan/version_floor.h"
#include "script/js_runtime/v8_platform.h"
#include "script/modules/package_text.h"
#include "script/modules/typescript_transpiler.h"
#include "support/cloud_map_service.h"
#include "support/stand_in_service.h"
#include "support/temp_home.h"

namespace korvel::package_plan::own_publish_testing {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using korvel::test::run_awaitable;
using Op = ManifestEdit::Op;

// Publishes two interop handles, the state "vitals" and the event "died", for a later version to
// be compared with.
inline constexpr std::string_view kEntryV1 = R"(import { createEvent, createState } from "korvel:core";

export const vitals = createState<{ hp: number }>();
export const died = createEvent<{ by: string }>();
export function heal(by: number): number {
  return by * 2;
}
)";

// The same module without the event: publishing it after the first text gives exactly one warning,
// about "died", as "vitals" is still there.
inline constexpr std::string_view kEntryV2 = R"(import { createState } from "korvel:core";

export const vitals = createState<{ hp: number }>();
export function heal(by: number): number {
  return by * 2;
}
)";

// One person with their own home folder and signed-in clients, as one
// running korvel would be.
struct Person {
  std::string nickname;
  boost::uuids::uuid id{};
  cloud::api::CredentialSource credentials;
  std::unique_ptr<cloud::api::CloudApiClient> cloud;
  // Both clients are null until sign_in has run, and publish dereferences this one.
  std::unique_ptr<cloud::registry::PackageApiClient> registry;
  std::unique_ptr<test::TempDir> dir = std::make_unique<test::TempDir>();
  // Resolved from the temporary folder above, so it must stay declared after dir: members are
  // initialised in that order.
  config::Home home = config::Home::resolve(dir->path());

  fs::path server() const { return dir->path() / "srv"; }
  fs::path package(std::string_view name) const { return server() / "packages" / std::string(name); }
};

class OwnPublishStandIn : public ::testing::Test {
 protected:
  // Runs once before the suite's first fixture object is built, so V8 is up before the transpiler
  // member is constructed.
  static void SetUpTestSuite() { script::js_runtime::ensure_v8_platform(); }

  void sign_in(Person& p, const std::string& nickname);

  // Takes the nickname from the person, so it gives the right tools only after sign_in.
  PublishTools tools(const Person& p);

  Result<PublishSummary> publish(const Person& p, std::string name);

  // A plain JavaScript package of dev's at each version.
  void publish_lib(const std::string& version);

  // Loads the manifest, applies the edits in turn and saves it; the package folder must exist
  // already.
  void save_draft(const Person& p, std::string_view name, const std::vector<ManifestEdit>& edits);

  // Declared ahead of service, whose options take it.
  std::shared_ptr<test::CloudMapService> maps = std::make_shared<test::CloudMapService>(
      "", korvel::map::parse_uuid_text("5a0d1e00-0000-4000-8000-00000000ffff").value());
  test::StandInService service{test::StandInService::Options{
      .folder = std::nullopt, .port = 0, .on_mail = nullptr, .groups = test::all_stand_in_groups(maps)}};
  // Comes before the transpiler that is given a folder in it, and so is also destroyed after the
  // fixture lets go of the transpiler.
  test::TempDir caches;
  std::shared_ptr<script::modules::TypeScriptTranspiler> transpiler =
      std::make_shared<script::modules::TypeScriptTranspiler>(caches.path() / "typescript");
  // Nobody is signed in at the start. publish_lib works as dev, so dev has to be signed in before
  // it is called.
  Person ann;
  Person bob;
  Person dev;
};

}  // namespace korvel::package_plan::own_publish_testing
