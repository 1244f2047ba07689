// A package's settings section: seeding from what is stored, saving every
// value converted before any is written, keeping and clearing secrets.

#include "core/package_plan/param_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/config/memory_credential_store.h"
#include "core/package_plan/param_values.h"

namespace korvel::package_plan {
namespace {

using script::package::PackageParameter;
using script::package::ParamKind;
namespace pv = param_values;

constexpr std::string_view kSpec = "korvel://pat/pack";

PackageParameter param(std::string key, ParamKind kind, bool required, bool secret = false) {
  PackageParameter p;
  p.key = std::move(key);
  p.kind = kind;
  p.required = required;
  p.secret = secret;
  return p;
}

class ParamConfigTest : public config::test::MemoryStoreHome {
 protected:
  // Uses EXPECT because a gtest ASSERT cannot leave a function that returns a value; a failed seed
  // is reported and the test goes on with an empty config.
  ParamConfig seeded(std::vector<PackageParameter> params) {
    auto c = seed_param_config(korvel_home(), "srv", kSpec, params);
    EXPECT_TRUE(c);
    return c ? *c : ParamConfig{};
  }
};

TEST_F(ParamConfigTest, UntouchedOptionalValuesStayAndAnEditedEmptyOneIsRemoved) {
  ASSERT_TRUE(set_param_value(korvel_home(), "srv", kSpec, "color", Json("red")));
  ASSERT_TRUE(set_param_value(korvel_home(), "srv", kSpec, "size", Json(3)));
  auto c = seeded({param("color", ParamKind::String, false), param("size", ParamKind::Number, false)});
  // A stored number is seeded as the text of its field. Saving converts it back, so the 3 stored
  // above is still the number 3 at the end, not "3".
  EXPECT_EQ(c.values["size"], pv::ParamValueState(pv::state::Text{"3"}));
  param_config_edit(c, "color", pv::edit::Scalar{pv::scalar::Text{""}});
  // The last argument is true here and packages_changed comes back set; the next test passes false
  // and expects it unset.
  auto out = param_config_save(c, korvel_home(), "srv", true);
  EXPECT_EQ(out.toast, "Saved settings.");
  EXPECT_TRUE(out.packages_changed);
  EXPECT_TRUE(c.saved);
  // An optional value edited to empty is taken out of the store, not kept as an empty string.
  EXPECT_FALSE(get_param_value(korvel_home(), "srv", kSpec, "color"));
  EXPECT_EQ(get_param_value(korvel_home(), "srv", kSpec, "size"), Json(3));
}

TEST_F(ParamConfigTest, AStoredRequiredSecretIsKeptByAnEmptyFieldAndReplacedByANewOne) {
  auto c = seeded({param("token", ParamKind::String, true, true), param("name", ParamKind::String, true)});
  param_config_edit(c, "name", pv::edit::Scalar{pv::scalar::Text{"x"}});
  (void)param_config_save(c, korvel_home(), "srv", false);
  EXPECT_EQ(c.error, "'token' is required.");
  EXPECT_FALSE(get_param_value(korvel_home(), "srv", kSpec, "name")) << "nothing written";

  // Stored behind the section's back, so the section is seeded again to learn of it. The
  // parameters are passed by value, which makes it fine to read them from c while c is being
  // replaced.
  ASSERT_TRUE(store_secret_param(korvel_home(), "srv", kSpec, "token", "old"));
  c = seeded(c.params);
  EXPECT_TRUE(c.stored_secrets.contains("token"));
  EXPECT_EQ(c.values["token"], pv::ParamValueState(pv::state::Text{})) << "the stored secret is never shown";
  // Seeding again dropped the earlier edit, and that save wrote nothing, so the required name has
  // to be entered once more.
  param_config_edit(c, "name", pv::edit::Scalar{pv::scalar::Text{"x"}});
  // The token field is still empty, but a stored secret satisfies the required check and is left
  // as it was.
  EXPECT_FALSE(param_config_save(c, korvel_home(), "srv", false).packages_changed);
  EXPECT_EQ(load_secret_param(korvel_home(), "srv", kSpec, "token"), "old");
  param_config_edit(c, "token", pv::edit::Scalar{pv::scalar::Text{"new"}});
  (void)param_config_save(c, korvel_home(), "srv", false);
  EXPECT_EQ(load_secret_param(korvel_home(), "srv", kSpec, "token"), "new");
  // After a save the typed secret is wiped from the field, which puts it back in the state that
  // seeding gives.
  EXPECT_EQ(c.values["token"], pv::ParamValueState(pv::state::Text{}));

  auto cleared = param_config_clear_secret(c, korvel_home(), "srv", "token", false);
  EXPECT_EQ(cleared.toast, "Cleared secret.");
  EXPECT_FALSE(load_secret_param(korvel_home(), "srv", kSpec, "token"));
  // The key must leave this set together with the secret itself, or the section would go on
  // reporting a secret that no longer exists.
  EXPECT_FALSE(c.stored_secrets.contains("token"));
}

// Being secret decides where a value goes, whatever its kind: the number is kept as the text
// "1234" in the secret store and not among the plain values. Unlike a string secret, it is shown
// again when the section is seeded.
TEST_F(ParamConfigTest, ASecretOfAnotherKindIsKeptAsASecretAndSeededBack) {
  auto c = seeded({param("pin", ParamKind::Number, true, true)});
  param_config_edit(c, "pin", pv::edit::Scalar{pv::scalar::Text{"1234"}});
  (void)param_config_save(c, korvel_home(), "srv", false);
  EXPECT_EQ(load_secret_param(korvel_home(), "srv", kSpec, "pin"), "1234");
  EXPECT_FALSE(get_param_value(korvel_home(), "srv", kSpec, "pin"));
  // The required check finds the value among the secrets, although the plain values hold nothing
  // for it.
  EXPECT_TRUE(missing_required_params(korvel_home(), "srv", kSpec, c.params).empty());
  EXPECT_EQ(seeded(c.params).values["pin"], pv::ParamValueState(pv::state::Text{"1234"}));
}

}  // namespace
}  // namespace korvel::package_plan
