// Writes of the cloud map back-end against the loopback stand-in that
// carries a request out and then drops its answer: a whole-record write (the
// PUT of a room, exit, label or shape) is sent once more and succeeds; one
// that makes something new goes out once and says the service may have
// done it.

#include <functional>

#include <boost/uuid/uuid_io.hpp>
#include <gtest/gtest.h>

#include "cloud/api/cloud_api_client.h"
#include "cloud/maps/cloud_mapper.h"
#include "cloud/run_awaitable.h"
#include "support/stand_in_service.h"

namespace korvel::cloud::maps {
namespace {

using test::run_awaitable;

// Signs an account in by its mailed code and makes one area for the tests to write to. Checks in
// the constructor use EXPECT, because ASSERT returns from the function and a constructor does not
// allow that.
class WholeRecordResendTest : public ::testing::Test {
 protected:
  WholeRecordResendTest() {
    api::CloudApiClient account{service.base_url(), credentials};
    EXPECT_TRUE(run_awaitable(account.login("ada@example.com")));
    auto session =
        run_awaitable(account.verify_email("ada@example.com", service.mailed_code("ada@example.com").value()));
    EXPECT_TRUE(session);
    // The mapper member already exists at this point, built on a source with no credential.
    // Setting it here is what signs the mapper in.
    if (session) credentials.set(api::Credential{api::CredentialKind::Session, session->session_token});
    backends::CreateAreaRequest request;
    request.name = "Docks";
    auto made = run_awaitable(mapper.create_area(request));
    EXPECT_TRUE(made) << made.error().display();
    if (made) area = made->id;
  }

  // The count runs from the start of the service, so a test that has already written must compare
  // with a count taken beforehand.
  std::size_t sent(std::string_view method, const std::string& prefix) const { return service.count(method, prefix); }

  // The order matters: the mapper's initialiser uses the service's address and the credentials, so
  // both must be declared before it.
  korvel::test::StandInService service;
  api::CredentialSource credentials;
  CloudMapper mapper{service.base_url(), credentials};
  map::AreaId area;
};

// Turns a result of whatever value type into text, so that a failed comparison prints the error
// itself.
template <class T>
std::string outcome(const api::CloudResult<T>& r) {
  return r ? "ok" : r.error().display();
}

TEST_F(WholeRecordResendTest, AWholeRecordWriteWhoseAnswerWasLostIsSentOnceMore) {
  const std::string base = "/areas/" + area.to_string();
  map::RoomUpdates title;
  title.title = "Quay";
  // This title differs from the one written in the cases, so the final check can tell the later
  // write from this set-up.
  ASSERT_EQ(outcome(run_awaitable(mapper.update_room({area, 1}, title))), "ok");
  map::ExitArgs north;
  north.from_direction = map::ExitDirection::North;
  auto exit = run_awaitable(mapper.create_room_exit({area, 1}, north));
  ASSERT_TRUE(exit) << exit.error().display();
  map::LabelArgs gate;
  gate.text = "Gate";
  gate.color = "#fff";
  auto label = run_awaitable(mapper.create_label(area, gate));
  ASSERT_TRUE(label) << label.error().display();
  auto shape = run_awaitable(mapper.create_shape(area, map::ShapeArgs{}));
  ASSERT_TRUE(shape) << shape.error().display();

  // write is called twice for each case and must send the same PUT to path both times.
  struct Case {
    const char* what;
    std::string path;
    std::function<std::string()> write;
  };
  // The lambdas capture by reference; the exit, label and shape they use live until the end of the
  // test.
  const Case cases[] = {
      {"a room", base + "/1",
       [&] {
         map::RoomUpdates u;
         u.title = "Old quay";
         return outcome(run_awaitable(mapper.update_room({area, 1}, u)));
       }},
      {"an exit", base + "/exits/" + boost::uuids::to_string(exit->id),
       [&] {
         map::ExitUpdates u;
         u.command = "climb";
         return outcome(run_awaitable(mapper.update_exit(area, exit->id, u)));
       }},
      {"a label", base + "/labels/" + boost::uuids::to_string(label->id),
       [&] {
         map::LabelUpdates u;
         u.text = "Old gate";
         return outcome(run_awaitable(mapper.update_label(area, label->id, u)));
       }},
      {"a shape", base + "/shapes/" + boost::uuids::to_string(shape->id),
       [&] {
         map::ShapeUpdates u;
         u.stroke_width = 2.0F;
         return outcome(run_awaitable(mapper.update_shape(area, shape->id, u)));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken anew for each case, as the set-up has already written room 1. With 1 PUT before, the
    // room's count goes to 3 after one lost answer and to 5 after two.
    const std::size_t before = sent("PUT", c.path);
    service.lose_answer("PUT", c.path, 1);
    EXPECT_EQ(c.write(), "ok");
    EXPECT_EQ(sent("PUT", c.path), before + 2) << "sent once more after the lost answer";

    // Lost both times: it fails, saying the service may have done it.
    service.lose_answer("PUT", c.path, 2);
    // Now the resend loses its answer as well, so the caller gets an error although the service
    // carried the write out.
    const std::string twice = c.write();
    EXPECT_NE(twice.find("the service may have done it"), std::string::npos) << twice;
    EXPECT_EQ(sent("PUT", c.path), before + 4) << "never a third time";
  }
  // The service holds what was written.
  auto stored = run_awaitable(mapper.get_area(area));
  // One object of each kind, however often its PUT went out: a repeated whole record replaces what
  // is there and adds nothing.
  ASSERT_TRUE(stored) << stored.error().display();
  ASSERT_EQ(stored->rooms.size(), 1U);
  EXPECT_EQ(stored->rooms[0].title, "Old quay");
  ASSERT_EQ(stored->rooms[0].exits.size(), 1U);
  EXPECT_EQ(stored->rooms[0].exits[0].command, "climb");
  ASSERT_EQ(stored->labels.size(), 1U);
  EXPECT_EQ(stored->labels[0].text, "Old gate");
  ASSERT_EQ(stored->shapes.size(), 1U);
  EXPECT_EQ(stored->shapes[0].stroke_width, 2.0F);
}

TEST_F(WholeRecordResendTest, AWriteThatMakesSomethingNewGoesOutOnce) {
  const std::string labels = "/areas/" + area.to_string() + "/labels";
  // One lost answer is enough. A resend would get its answer, so the call would report "ok" and
  // the count of requests would be 2.
  service.lose_answer("POST", labels, 1);
  map::LabelArgs gate;
  gate.text = "Gate";
  const std::string made = outcome(run_awaitable(mapper.create_label(area, gate)));
  EXPECT_NE(made.find("the service may have done it"), std::string::npos) << made;
  // Compared with a plain 1, since nothing else in this test posts a label.
  EXPECT_EQ(sent("POST", labels), 1U);
  auto stored = run_awaitable(mapper.get_area(area));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->labels.size(), 1U) << "made once, as the service did";
}

}  // namespace
}  // namespace korvel::cloud::maps
