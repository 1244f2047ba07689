// Package parameter values and secrets of a server: the plain values file,
// secrets in the credential store (a real Secret Service under make test,
// an in-memory store otherwise) and in the owner-only fallback file when the
// store cannot be used, the required-parameter check and what an uninstall
// takes away.

#include "core/package_plan/param_values.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/config/credential_store.h"
#include "core/config/memory_credential_store.h"

namespace korvel::package_plan {
namespace {

using ::testing::StartsWith;

constexpr std::string_view kSpec = "korvel://alice/tracker";

script::package::PackageParameter param(std::string key, bool required, bool secret = false) {
  script::package::PackageParameter p;
  p.key = std::move(key);
  p.required = required;
  p.secret = secret;
  return p;
}

// The tests read files under home()/srv and make their calls with korvel_home() and "srv", so they
// rely on both leading to the same folder.
class ParamValuesTest : public config::test::MemoryStoreHome {
 protected:
  std::filesystem::path server_dir() const { return home() / "srv"; }
  std::string file(std::string_view name) const { return test::read_text_file(server_dir() / std::string(name)); }
};

TEST_F(ParamValuesTest, PlainValuesAreSetReadAndCleared) {
  EXPECT_FALSE(get_param_value(korvel_home(), "srv", kSpec, "channel"));
  ASSERT_TRUE(set_param_value(korvel_home(), "srv", kSpec, "channel", Json("ooc")));
  ASSERT_TRUE(set_param_value(korvel_home(), "srv", kSpec, "limits", Json::parse(R"({"max": 3})")));
  EXPECT_EQ(get_param_value(korvel_home(), "srv", kSpec, "channel"), Json("ooc"));
  // Values are grouped by package specifier, then by key, and the file is indented by two spaces
  // without a final newline.
  EXPECT_EQ(file(kParamsFileName), R"({
  "korvel://alice/tracker": {
    "channel": "ooc",
    "limits": {
      "max": 3
    }
  }
})");
  ASSERT_TRUE(clear_param_value(korvel_home(), "srv", kSpec, "channel"));
  // Clearing the last value also removes the package's own object, which leaves "{}" and not an
  // empty entry under the specifier. The file itself stays.
  ASSERT_TRUE(clear_param_value(korvel_home(), "srv", kSpec, "limits"));
  EXPECT_EQ(file(kParamsFileName), "{}");
}

TEST_F(ParamValuesTest, AMalformedValuesFileIsAnErrorAndNeverWrittenOver) {
  // The cases are valid JSON that is no object, twice, then a package whose entry is no object,
  // then text that is cut off.
  for (const char* text : {"null", "[]", R"({"korvel://a/b": 1})", "{"}) {
    test::write_text_file(server_dir() / std::string(kParamsFileName), text);
    auto values = load_param_values_in(server_dir());
    ASSERT_FALSE(values) << text;
    EXPECT_THAT(values.error().message(), StartsWith("Failed to parse ")) << text;
    // The single-value read has no way to report the parse error and just finds nothing, so
    // callers who need the reason must use load_param_values_in.
    EXPECT_FALSE(get_param_value(korvel_home(), "srv", kSpec, "channel")) << text;
    EXPECT_FALSE(set_param_value(korvel_home(), "srv", kSpec, "channel", Json(1))) << text;
    // The refused write must leave the file byte for byte as it was, so that its content can still
    // be repaired by hand.
    EXPECT_EQ(file(kParamsFileName), text);
  }
  // A repeated package key is not an error here: the later object replaces the earlier one, so k
  // reads as 2.
  test::write_text_file(server_dir() / std::string(kParamsFileName), R"({"korvel://alice/tracker": {"k": 1}, "korvel://alice/tracker": {"k": 2}})");
  EXPECT_EQ(get_param_value(korvel_home(), "srv", kSpec, "k"), Json(2));
}

// A store in one place clears the other, so a read never meets two values.
TEST_F(ParamValuesTest, ASecretLivesInOnePlaceOnly) {
  auto kept = store_secret_param(korvel_home(), "srv", kSpec, "token", "s3cret");
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, SecretKept::InCredentialStore);
  // The entry's name joins a fixed prefix, the server, the specifier and the key with colons. The
  // specifier contains a colon itself, so the name cannot simply be split apart again.
  EXPECT_EQ(store().entries.at("pkgparam:srv:korvel://alice/tracker:token"), "s3cret");
  EXPECT_FALSE(std::filesystem::exists(server_dir() / std::string(kSecretsFallbackFileName)));

  // Makes the in-memory store act as unusable, which sends the next secret to the file.
  store().available = false;
  kept = store_secret_param(korvel_home(), "srv", kSpec, "token", "fallback");
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, SecretKept::InFallbackFile);
  const auto fallback = server_dir() / std::string(kSecretsFallbackFileName);
  struct stat st{};
  ASSERT_EQ(::stat(fallback.c_str(), &st), 0);
  // The fallback file is readable and writable by its owner and closed to everybody else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The value does not appear in the file as typed. That is no encryption, which is why the notice
  // checked at the end of this test must still say "unencrypted".
  EXPECT_EQ(file(kSecretsFallbackFileName).find("fallback"), std::string::npos);
  EXPECT_EQ(load_secret_param(korvel_home(), "srv", kSpec, "token"), std::optional<std::string>("fallback"));

  // Back in the store, the file's copy goes.
  store().available = true;
  // Emptied so that whatever the store holds afterwards was put there by the next call.
  store().entries.clear();
  ASSERT_TRUE(store_secret_param(korvel_home(), "srv", kSpec, "token", "again"));
  EXPECT_EQ(file(kSecretsFallbackFileName), "{}");
  EXPECT_EQ(load_secret_param(korvel_home(), "srv", kSpec, "token"), std::optional<std::string>("again"));

  ASSERT_TRUE(clear_secret_param(korvel_home(), "srv", kSpec, "token"));
  EXPECT_FALSE(load_secret_param(korvel_home(), "srv", kSpec, "token"));
  EXPECT_THAT(unencrypted_secret_notice("token"), ::testing::HasSubstr("unencrypted"));
}

TEST_F(ParamValuesTest, RequiredParametersAreMissingUntilStoredInTheirPlace) {
  const std::vector<script::package::PackageParameter> params = {param("channel", true), param("token", true, true),
                                                                 param("optional", false)};
  // The missing keys come back in declaration order, and a parameter that is not required is not
  // listed.
  EXPECT_EQ(missing_required_params(korvel_home(), "srv", kSpec, params), (std::vector<std::string>{"channel", "token"}));
  // A stored null is a value; a secret's key among the plain values is not.
  ASSERT_TRUE(set_param_value(korvel_home(), "srv", kSpec, "channel", Json(nullptr)));
  ASSERT_TRUE(set_param_value(korvel_home(), "srv", kSpec, "token", Json("plain")));
  EXPECT_EQ(missing_required_params(korvel_home(), "srv", kSpec, params), (std::vector<std::string>{"token"}));
  // An empty secret still counts as stored, just as a stored null does for a plain value.
  ASSERT_TRUE(store_secret_param(korvel_home(), "srv", kSpec, "token", ""));
  EXPECT_TRUE(missing_required_params(korvel_home(), "srv", kSpec, params).empty());
}

TEST_F(ParamValuesTest, AnUninstalledPackageTakesItsValuesAndSecretsAlong) {
  // Sets up everything that an uninstall has to tell apart: a plain value of the package, one of
  // another package, a secret in the credential store and a secret in the fallback file.
  ASSERT_TRUE(set_param_value(korvel_home(), "srv", kSpec, "channel", Json("ooc")));
  ASSERT_TRUE(set_param_value(korvel_home(), "srv", "korvel://bob/other", "x", Json(1)));
  ASSERT_TRUE(store_secret_param(korvel_home(), "srv", kSpec, "token", "s3cret"));
  store().available = false;
  // This secret is not among the parameters passed to forget_package_params below, so it has to be
  // cleared from the fallback file by package and not by declared key.
  ASSERT_TRUE(store_secret_param(korvel_home(), "srv", kSpec, "old", "gone"));
  store().available = true;
  // The declared parameters supply the key of the secret that the credential store holds.
  ASSERT_TRUE(forget_package_params(korvel_home(), "srv", kSpec, {param("token", true, true)}));
  EXPECT_FALSE(get_param_value(korvel_home(), "srv", kSpec, "channel"));
  // The other package shares the same values file and must come through untouched.
  EXPECT_EQ(get_param_value(korvel_home(), "srv", "korvel://bob/other", "x"), Json(1));
  EXPECT_TRUE(store().entries.empty());
  EXPECT_EQ(file(kSecretsFallbackFileName), "{}");
}

// The real Secret Service of make test; skipped where there is none.
class ParamValuesSecretServiceTest : public test::TempHome {
 protected:
  // Null takes out a store set by a test, so that the calls below reach the system's own.
  void SetUp() override { config::set_credential_store(nullptr); }
};

TEST_F(ParamValuesSecretServiceTest, ASecretGoesToTheSystemKeyring) {
  auto kept = store_secret_param(korvel_home(), "srv", kSpec, "token", "through the bus");
  ASSERT_TRUE(kept) << kept.error().full();
  // Storing succeeds without a Secret Service too, through the fallback file, so the returned
  // place is what tells whether there is anything to test here.
  if (*kept != SecretKept::InCredentialStore) GTEST_SKIP() << "no usable Secret Service here (run under make test)";
  EXPECT_EQ(load_secret_param(korvel_home(), "srv", kSpec, "token"), std::optional<std::string>("through the bus"));
  EXPECT_FALSE(std::filesystem::exists(home() / "srv" / std::string(kSecretsFallbackFileName)));
  // The entry lives in the Secret Service and not in the temporary home, so it has to be removed
  // explicitly.
  EXPECT_TRUE(clear_secret_param(korvel_home(), "srv", kSpec, "token"));
  EXPECT_FALSE(load_secret_param(korvel_home(), "srv", kSpec, "token"));
}

}  // namespace
}  // namespace korvel::package_plan
