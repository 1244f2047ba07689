// Switching areas off and the scopes' exclusions: each setter keeps the
// other sets, and a setter that changes nothing publishes nothing.

#include "cloud/mapper/mapper_harness.h"

namespace korvel::mapper {
namespace {

// Checks the two kinds of exclusion a snapshot carries: the areas switched off, and the atlases
// and areas a scope leaves out. Publishes are detected by comparing snapshot pointers, where an
// equal pointer means nothing was rebuilt. The fixture puts no area in storage, so a test that
// needs one in the snapshot puts and loads it itself.
class EnablementTest : public MapperHarness {
 protected:
  void SetUp() override { start(); }
  const Exclusions& exclusions() { return mapper->get_current_atlas()->exclusions(); }
};

TEST_F(EnablementTest, SwitchingAnAreaPublishesOnlyWhenItChanges) {
  const AreaId id = area_id(1);
  const AtlasPtr first = mapper->get_current_atlas();
  mapper->set_area_enabled(id, true);
  EXPECT_EQ(mapper->get_current_atlas(), first) << "enabling an enabled area";
  mapper->set_area_enabled(id, false);
  const AtlasPtr disabled = mapper->get_current_atlas();
  EXPECT_NE(disabled, first);
  mapper->set_area_enabled(id, false);
  EXPECT_EQ(mapper->get_current_atlas(), disabled);
  EXPECT_FALSE(mapper->is_area_enabled(id)) << "an area not loaded can be disabled";
  mapper->set_disabled_areas({id});
  EXPECT_NE(mapper->get_current_atlas(), disabled) << "the whole set always rebuilds";
  // Switching areas touches the snapshot alone: none of the calls above put a write in the storage
  // queue.
  EXPECT_EQ(mapper->stats().queued.load(), 0U);
}

TEST_F(EnablementTest, EachSetterKeepsTheOtherSets) {
  const AreaId off = area_id(1);
  const AreaId scoped = area_id(2);
  const map::AtlasId atlas{uuid_of(0xa1)};
  mapper->set_disabled_areas({off});
  mapper->set_scope_exclusions({atlas}, {scoped});
  EXPECT_EQ(*exclusions().disabled_areas, AreaIdSet{off});
  mapper->set_area_enabled(area_id(3), false);
  // This replaces the whole set, so area 3 must be named again to stay off; the size of 2 below
  // counts areas 1 and 3.
  mapper->set_disabled_areas({off, area_id(3)});
  EXPECT_EQ(*exclusions().excluded_atlases, AtlasIdSet{atlas});
  EXPECT_EQ(*exclusions().excluded_areas, AreaIdSet{scoped});
  EXPECT_TRUE(mapper->is_area_enabled(scoped)) << "a scope-excluded area is still enabled";

  backend->put_area(area_doc(2));
  load();
  EXPECT_TRUE(mapper->get_current_atlas()->area_is_excluded(scoped));
  AreaIdSet copy = mapper->disabled_areas();
  copy.clear();
  EXPECT_EQ(mapper->disabled_areas().size(), 2U);
}

}  // namespace
}  // namespace korvel::mapper
