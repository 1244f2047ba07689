// The Copy dialog over the window's update: which maps it opens for, in
// which form, each message's effect and the work it returns, results of a
// closed or replaced dialog, and a copy made through the loopback service.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "cloud/api/cloud_api_client.h"
#include "cloud/api/two_accounts.h"
#include "cloud/http/http_request.h"
#include "support/run_awaits.h"
#include "ui/windows/map_editor_window/modals/copy_update.h"
#include "ui/windows/map_editor_window/window_fixture.h"

namespace korvel::ui::map_editor_window {
namespace {

using cloud::api::AtlasCopyReport;
using cloud::api::CloudError;
using mapper::area_id;
using modals::CopyDialog;
namespace copy = modals::copy;

// An open message puts a CopyDialog into model->modal, Confirm or CopyWholeAtlas marks it busy and
// returns one awaited request, and an AreaCopied or AtlasCopied message brings the result. Results
// repeat the generation of the dialog that asked, which keeps a late answer away from a newer
// dialog. Most tests leave the returned work unrun and write the result messages by hand, so they
// can choose failures and their order. The last test lets the work run against a service and
// checks what was made there.
const map::AtlasId kNorth{mapper::uuid_of(60)};

// Gives the window a client, which is what makes it count as signed in; without one the open
// messages only leave a notice.
class CopyDialogTest : public WindowFixture {
 protected:
  // The base class must set up first, since model is used right after it.
  void SetUp() override {
    WindowFixture::SetUp();
    // Requests are built, never sent: the tests look at the work returned.
    model->cloud.client = std::make_shared<cloud::api::CloudApiClient>("http://127.0.0.1:9", credentials);
  }
  Update apply(Message m) { return update(*model, std::move(m)); }
  // Wraps a dialog message the way the window receives it. Like the overload above, it returns the
  // work without running it.
  Update apply(modals::CopyMessage m) { return apply(message::Copy{std::move(m)}); }
  // Null when no modal is open or a different one is. The pointer refers into model->modal, so ask
  // again after each message instead of keeping it.
  CopyDialog* dialog() { return model->modal ? std::get_if<CopyDialog>(&*model->modal) : nullptr; }
  // Drops the dialog and notices of the previous row, then picks the area that the open messages
  // act on.
  void show(const map::AreaId& area) {
    model->modal.reset();
    model->notices.clear();
    model->editor.set_area(area);
  }

  cloud::api::CredentialSource credentials;
};

// Exactly one effect, and it awaits: a request sent twice fails here as surely as none. The size
// is checked first because front() needs an element.
bool awaits_once(const Update& u) {
  return u.task.effects().size() == 1 &&
         std::holds_alternative<window_kit::Task<Message>::Await>(u.task.effects().front());
}

TEST_F(CopyDialogTest, OpensAsACopyForSharedMapsThatAllowItAndAsADuplicateForOwnCloudMaps) {
  // Area 3 can be duplicated on ownership alone, without can_copy, while area 5 shows that the
  // right to edit does not bring the right to copy.
  shared(3, "Keep", map::AreaAccess{.is_owner = true, .can_edit = true});
  shared(4, "Hall", map::AreaAccess{.is_owner = false, .can_copy = true});
  shared(5, "Cellar", map::AreaAccess{.is_owner = false, .can_edit = true});
  {
    // Built by hand because this area also needs an atlas, which is what makes the dialog offer
    // the whole folder.
    auto doc = mapper::area_doc(6, {mapper::room(1, "Nave")});
    doc.area.name = "Chapel";
    doc.area.atlas_id = kNorth;
    doc.area.access = map::AreaAccess{.is_owner = false, .can_copy = true};
    backend->put_area(doc);
    load();
  }
  struct Case {
    const char* what;
    map::AreaId area;
    Message open;
    std::optional<CopyDialog> opened;  // none: nothing opens
    std::vector<std::string> notices;
  };
  // The proposed name is the area's own with a suffix, so "Hall" gives "Hall (copy)".
  const auto form = [](const char* area, std::optional<map::AtlasId> atlas, bool duplicate, map::AreaId id) {
    CopyDialog d;
    d.area_name = area;
    d.name = std::string(area) + " (copy)";
    d.area = id;
    d.atlas = atlas;
    d.duplicate = duplicate;
    return d;
  };
  // Of the refusals in this table, only duplicating a map of this device explains itself with a
  // notice; the others leave the window unchanged.
  const Case cases[] = {
      {"a shared map that may be copied", area_id(4), message::OpenCopyToMyMaps{},
       form("Hall", std::nullopt, false, area_id(4)), {}},
      {"one in a folder offers the whole folder", area_id(6), message::OpenCopyToMyMaps{},
       form("Chapel", kNorth, false, area_id(6)), {}},
      {"a shared map without copy rights", area_id(5), message::OpenCopyToMyMaps{}, std::nullopt, {}},
      {"an own map is duplicated, not copied", area_id(3), message::OpenCopyToMyMaps{}, std::nullopt, {}},
      {"an own cloud map duplicates", area_id(3), message::OpenDuplicateArea{},
       form("Keep", std::nullopt, true, area_id(3)), {}},
      {"a shared map is not the user's to duplicate", area_id(4), message::OpenDuplicateArea{}, std::nullopt, {}},
      {"a map of this device has nothing in the cloud to copy", area_id(1), message::OpenDuplicateArea{},
       std::nullopt, {"“Area 1” must be in the cloud first: only cloud maps can be duplicated."}},
      {"nor does it copy", area_id(1), message::OpenCopyToMyMaps{}, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    show(c.area);
    const Update u = apply(c.open);
    EXPECT_TRUE(u.task.empty()) << "opening sends nothing";
    EXPECT_EQ(model->notices, c.notices);
    if (!c.opened) {
      EXPECT_FALSE(model->modal.has_value());
      continue;
    }
    ASSERT_NE(dialog(), nullptr);
    CopyDialog expected = *c.opened;
    expected.generation = dialog()->generation;
    EXPECT_EQ(dialog()->area_name, expected.area_name);
    EXPECT_EQ(dialog()->name, expected.name);
    EXPECT_EQ(dialog()->area, expected.area);
    EXPECT_EQ(dialog()->atlas, expected.atlas);
    EXPECT_EQ(dialog()->duplicate, expected.duplicate);
    EXPECT_FALSE(dialog()->busy);
    EXPECT_FALSE(dialog()->error);
  }
  // Signed out, the window says so instead.
  show(area_id(4));
  // Area 4 opened the dialog in the table above, so the missing client alone is what stops it now.
  model->cloud.client.reset();
  (void)apply(message::OpenCopyToMyMaps{});
  EXPECT_FALSE(model->modal.has_value());
  EXPECT_EQ(model->notices, std::vector<std::string>{"Sign in to copy maps."});
}

// The rows run in order on one dialog and each starts from the state the previous one left, so
// they cannot be moved or run alone.
TEST_F(CopyDialogTest, EachMessageChangesTheDialogAndReturnsItsWork) {
  auto doc = mapper::area_doc(6, {mapper::room(1, "Nave")});
  doc.area.name = "Chapel";
  doc.area.atlas_id = kNorth;
  doc.area.access = map::AreaAccess{.is_owner = false, .can_copy = true};
  backend->put_area(doc);
  load();
  model->editor.set_area(area_id(6));
  (void)apply(message::OpenCopyToMyMaps{});
  ASSERT_NE(dialog(), nullptr);
  // Stays valid for the whole table, because no row closes or replaces the dialog; gen - 1 stands
  // for an older one.
  const std::uint64_t gen = dialog()->generation;
  AtlasCopyReport report;
  report.copied = {area_id(8), area_id(9)};
  report.skipped = {area_id(10)};
  struct Row {
    const char* what;
    modals::CopyMessage message;
    std::function<void(const CopyDialog&)> check;
    bool awaits = false;
  };
  // A name of blanks stops the confirm, while "  Mine " keeps its blanks in the field. Once busy,
  // the dialog ignores both ways of starting a copy until a result with its own generation
  // arrives, so each failure row is also what lets the next start go through.
  const std::vector<Row> rows = {
      {"a name of blanks", copy::NameChanged{"   "}, [](const CopyDialog& d) { EXPECT_EQ(d.name, "   "); }},
      {"is not copied", copy::Confirm{}, [](const CopyDialog& d) { EXPECT_FALSE(d.busy); }},
      {"a name", copy::NameChanged{"  Mine "}, [](const CopyDialog& d) { EXPECT_EQ(d.name, "  Mine "); }},
      {"confirm sends one copy", copy::Confirm{}, [](const CopyDialog& d) { EXPECT_TRUE(d.busy); }, true},
      {"a second confirm while it runs sends nothing", copy::Confirm{},
       [](const CopyDialog& d) { EXPECT_TRUE(d.busy); }},
      {"nor does the whole folder", copy::CopyWholeAtlas{}, [](const CopyDialog& d) { EXPECT_TRUE(d.busy); }},
      {"an older dialog's refusal is not this one's",
       copy::AreaCopied{gen - 1, CloudError(CloudError::NotFoundOrNoAccess{}), false},
       [](const CopyDialog& d) { EXPECT_TRUE(d.busy); }},
      {"a refusal says copying is not available",
       copy::AreaCopied{gen, CloudError(CloudError::NotFoundOrNoAccess{}), false},
       [](const CopyDialog& d) {
         // This error gets wording of its own; the network failure further down shows the error's
         // general text instead.
         EXPECT_FALSE(d.busy);
         EXPECT_EQ(d.error, "Copying isn't available for this map.");
       }},
      {"the whole folder clears the error", copy::CopyWholeAtlas{},
       [](const CopyDialog& d) {
         // The old error goes away when the new attempt starts, not when it ends.
         EXPECT_TRUE(d.busy);
         EXPECT_FALSE(d.error);
       },
       true},
      {"another failure shows its own text", copy::AtlasCopied{gen, CloudError(CloudError::Network{"down"})},
       [](const CopyDialog& d) { EXPECT_EQ(d.error, "Network error: down"); }},
      {"again", copy::CopyWholeAtlas{}, [](const CopyDialog&) {}, true},
      {"the folder's count shows and the dialog stays", copy::AtlasCopied{gen, report},
       [](const CopyDialog& d) {
         EXPECT_FALSE(d.busy);
         EXPECT_EQ(d.notice, "Copied 2 areas; skipped 1 (not copyable).");
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Update u = apply(row.message);
    ASSERT_NE(dialog(), nullptr);
    row.check(*dialog());
    // Rows not marked as awaiting must return no work at all, so an unexpected request or reload
    // fails too.
    if (row.awaits) {
      EXPECT_TRUE(awaits_once(u));
    } else {
      EXPECT_TRUE(u.task.empty());
    }
  }
  // The report lists 8 and 9 as copied, and the first of them is taken.
  EXPECT_EQ(model->pending_open_area, area_id(8)) << "the first copied map opens once it is fetched";
  (void)apply(copy::Confirm{});
  // Unlike a folder's result, a single copy closes the dialog, and its area 11 replaces the
  // pending 8. The last member is false because this is not a duplicate.
  const Update done = apply(copy::AreaCopied{gen, area_id(11), false});
  EXPECT_FALSE(model->modal.has_value());
  EXPECT_EQ(model->pending_open_area, area_id(11));
  EXPECT_FALSE(done.event) << "a copy of a shared map stays active";
  EXPECT_TRUE(model->mapper.is_area_enabled(area_id(11)));
}

TEST_F(CopyDialogTest, ADuplicateStartsInactiveEvenWhenItsDialogClosedAndStaleResultsLeaveTheNewDialogBe) {
  shared(3, "Keep", map::AreaAccess{.is_owner = true, .can_edit = true});
  shared(6, "Chapel", map::AreaAccess{.is_owner = false, .can_copy = true});
  model->editor.set_area(area_id(3));
  (void)apply(message::OpenDuplicateArea{});
  EXPECT_EQ(dialog()->name, "Keep (copy)");
  // Saved now because the dialog that holds it is gone by the time its result arrives.
  const std::uint64_t first = dialog()->generation;
  (void)apply(copy::Confirm{});
  (void)apply(message::CloseModal{});
  // The copy was made: a duplicate never competes with its original.
  const Update u = apply(copy::AreaCopied{first, area_id(12), true});
  // Switching the duplicate off does not depend on its dialog being open; only the opening of the
  // new map does.
  EXPECT_FALSE(model->mapper.is_area_enabled(area_id(12)));
  // The mapper's change alone is not enough: the event has to carry the new disabled set out of
  // the window.
  ASSERT_TRUE(u.event);
  const auto* prefs = std::get_if<event::AreaPrefsChanged>(&*u.event);
  ASSERT_NE(prefs, nullptr);
  EXPECT_TRUE(prefs->disabled.contains(area_id(12)));
  EXPECT_FALSE(model->pending_open_area) << "the closed dialog's copy does not take over the canvas";

  // A newer dialog keeps its own state against the old one's answers.
  model->editor.set_area(area_id(6));
  (void)apply(message::OpenCopyToMyMaps{});
  (void)apply(copy::Confirm{});
  // The late answers below would clear this flag or leave an error or notice if they were
  // accepted, so it must be set before they arrive.
  ASSERT_TRUE(dialog()->busy);
  (void)apply(copy::AreaCopied{first, CloudError(CloudError::Network{"late"}), true});
  (void)apply(copy::AtlasCopied{first, AtlasCopyReport{}});
  ASSERT_NE(dialog(), nullptr);
  EXPECT_TRUE(dialog()->busy);
  EXPECT_FALSE(dialog()->error);
  EXPECT_FALSE(dialog()->notice);
}

// When the answer is lost the copy may still have been made, so the error is shown and the list is
// read again to find out.
TEST_F(CopyDialogTest, ACopyWhoseAnswerWasLostShowsWhyAndReadsTheListAgain) {
  shared(6, "Chapel", map::AreaAccess{.is_owner = false, .can_copy = true});
  // The kAnswerLost text inside the error is what matters: the plain "down" failure in the table
  // test returns no work, while this one must return a reload.
  const CloudError lost = CloudError::Network{fmt::format("error sending request: reset; {}", cloud::http::kAnswerLost)};
  struct Row {
    const char* what;
    modals::CopyMessage start;
    // A function rather than a message, because the generation is known only once the row's dialog
    // is open.
    std::function<modals::CopyMessage(std::uint64_t)> answer;
  };
  const std::vector<Row> rows = {
      {"one map", copy::Confirm{}, [&](std::uint64_t gen) { return copy::AreaCopied{gen, lost, false}; }},
      {"its whole folder", copy::CopyWholeAtlas{}, [&](std::uint64_t gen) { return copy::AtlasCopied{gen, lost}; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    show(area_id(6));
    (void)apply(message::OpenCopyToMyMaps{});
    ASSERT_NE(dialog(), nullptr);
    // The area was made without a folder, so the dialog is given one by hand for the whole-folder
    // row to have something to copy.
    dialog()->atlas = kNorth;
    (void)apply(row.start);
    Update answered = apply(row.answer(dialog()->generation));
    ASSERT_NE(dialog(), nullptr);
    EXPECT_FALSE(dialog()->busy);
    EXPECT_EQ(dialog()->error, lost.display());
    // Runs the returned work to its end and collects the messages it yields; others may come
    // along, but AtlasesLoaded has to be among them.
    const std::vector<Message> reloads = test::run_awaits(std::move(answered.task), io->executor());
    EXPECT_TRUE(std::ranges::any_of(
        reloads, [](const Message& m) { return std::holds_alternative<message::AtlasesLoaded>(m); }));
  }
}

// The report carries the right generation, but no dialog is open to receive it, so the copied area
// must not be opened.
TEST_F(CopyDialogTest, ClosingWhileTheWholeFolderCopiesDropsItsResultAndItsOpening) {
  auto doc = mapper::area_doc(6, {mapper::room(1, "Nave")});
  doc.area.atlas_id = kNorth;
  doc.area.access = map::AreaAccess{.is_owner = false, .can_copy = true};
  backend->put_area(doc);
  load();
  model->editor.set_area(area_id(6));
  (void)apply(message::OpenCopyToMyMaps{});
  const std::uint64_t gen = dialog()->generation;
  (void)apply(copy::CopyWholeAtlas{});
  (void)apply(message::CloseModal{});
  // A successful report with one copied area, so it is the closed dialog and not an empty result
  // that leaves nothing pending.
  AtlasCopyReport report;
  report.copied = {area_id(8)};
  (void)apply(copy::AtlasCopied{gen, report});
  EXPECT_FALSE(model->pending_open_area);
  EXPECT_FALSE(model->modal.has_value());
}

// The empty TestBody makes this fixture concrete, so a test of another fixture can hold it as a
// local variable. GoogleTest does not call SetUp on such an object; only its constructor runs.
struct TwoAccounts : cloud::api::test::TwoAccounts {
  void TestBody() override {}
};

TEST_F(CopyDialogTest, AMapSharedWithCopyingIsCopiedThroughTheServiceUnderTheTypedName) {
  TwoAccounts cloud;
  // Ada and Bob become friends and Ada then shares the area with copying allowed. Each step is
  // asserted, since a failed one would only show up later as a refused copy.
  ASSERT_TRUE(cloud::api::test::run_awaitable(cloud.ada.client->send_friend_request(cloud.bob.id)));
  ASSERT_TRUE(cloud::api::test::run_awaitable(cloud.bob.client->accept_friend_request(cloud.ada.id)));
  const map::AreaId hall = cloud.own_area(cloud.ada, "Hall");
  ASSERT_TRUE(cloud::api::test::run_awaitable(
      cloud.ada.client->create_share({.grantee_id = cloud.bob.id, .scope = hall, .can_copy = true})));
  auto doc = mapper::area_doc(9, {mapper::room(1, "Hall")});
  // Replaces the made-up id with the service's, so that the dialog asks for the copy of the area
  // Ada really shared.
  doc.area.id = hall;
  doc.area.name = "Hall";
  doc.area.access = map::AreaAccess{.is_owner = false, .can_copy = true};
  backend->put_area(doc);
  load();
  // From here the window acts as Bob, which is why the copy must end up under his id and not
  // Ada's.
  model->cloud.client = std::make_shared<cloud::api::CloudApiClient>(*cloud.bob.client);
  model->editor.set_area(hall);

  send(message::OpenCopyToMyMaps{});
  send(message::Copy{copy::NameChanged{" Bob's hall "}});
  // Unlike apply, send also runs the returned work and feeds its result back, so the dialog has
  // already closed on the next line.
  send(message::Copy{copy::Confirm{}});
  EXPECT_FALSE(model->modal.has_value()) << (dialog() != nullptr ? dialog()->error.value_or("") : "");
  EXPECT_EQ(cloud.service.count("POST", "/areas/" + hall.to_string() + "/copy"), 1U);
  // Holds the id the service gave the copy; it is asserted before it is used to look the copy up.
  ASSERT_TRUE(model->pending_open_area);
  const auto made = cloud.maps->area(*model->pending_open_area);
  ASSERT_TRUE(made);
  // The blanks typed around the name are gone, so trimming happens before the request is sent or
  // stored.
  EXPECT_EQ(made->area.name, "Bob's hall");
  EXPECT_EQ(made->area.user_id, cloud.bob.id);
}

}  // namespace
}  // namespace korvel::ui::map_editor_window
