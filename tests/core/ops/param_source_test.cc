// Package parameters read from the home directory's files and the credential
// store.

#include "core/config/memory_credential_store.h"
#include "core/ops/param_source.h"

namespace korvel::ops {
namespace {

class ParamSourceTest : public config::test::MemoryStoreHome {};

TEST_F(ParamSourceTest, ReadsPlainValuesAndSecretsAndNothingForWhatIsMissingOrBroken) {
  // One source serves the whole test, created before the parameter file exists, so the later reads
  // show that it picks up a file written, and then rewritten, after construction.
  auto source = home_param_source(korvel_home());
  std::filesystem::create_directories(home() / "Aardwolf");
  EXPECT_FALSE(source->value("Aardwolf", "korvel://alice/tracker", "channel"));  // no file yet
  test::write_text_file(home() / "Aardwolf" / "korvel.params.json",
                        R"({"korvel://alice/tracker": {"channel": "ooc", "limits": {"max": 3}, "off": null},
                            "korvel://bob/bank": 5})");
  EXPECT_EQ(*source->value("Aardwolf", "korvel://alice/tracker", "channel"), Json("ooc"));
  EXPECT_EQ(source->value("Aardwolf", "korvel://alice/tracker", "limits")->dump(), R"({"max":3})");
  // A stored null is a value: the result is engaged and holds JSON null, unlike the absent
  // "missing" on the next line.
  EXPECT_EQ(*source->value("Aardwolf", "korvel://alice/tracker", "off"), Json(nullptr));
  EXPECT_FALSE(source->value("Aardwolf", "korvel://alice/tracker", "missing"));
  EXPECT_FALSE(source->value("Aardwolf", "korvel://Alice/tracker", "channel"));
  // Bob's entry is the number 5, not an object, so there is no parameter to look up in it and the
  // result is empty.
  EXPECT_FALSE(source->value("Aardwolf", "korvel://bob/bank", "x"));
  EXPECT_FALSE(source->value("Other", "korvel://alice/tracker", "channel"));

  test::write_text_file(home() / "Aardwolf" / "korvel.params.json", "{not json");
  EXPECT_FALSE(source->value("Aardwolf", "korvel://alice/tracker", "channel"));

  store().entries["pkgparam:Aardwolf:korvel://bob/bank:token"] = "s3cret";
  EXPECT_EQ(*source->secret("Aardwolf", "korvel://bob/bank", "token"), "s3cret");
  EXPECT_FALSE(source->secret("Aardwolf", "korvel://bob/bank", "other"));
  // The entry stays in the map, so the empty result below comes from the store being unavailable,
  // not from a missing key.
  store().available = false;
  EXPECT_FALSE(source->secret("Aardwolf", "korvel://bob/bank", "token"));
}

}  // namespace
}  // namespace korvel::ops
