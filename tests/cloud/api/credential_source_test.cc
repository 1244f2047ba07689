#include "cloud/api/credential_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace korvel::cloud::api {
namespace {

Credential session(std::string token) { return Credential{CredentialKind::Session, std::move(token)}; }

TEST(CredentialSource, StartsAtGenerationZeroAndSignedOutWithoutACredential) {
  const CredentialSource source;
  EXPECT_FALSE(source.get());
  EXPECT_FALSE(source.has_credential());
  EXPECT_EQ(source.auth_generation(), 0U);
  const auto header = auth_header(source);
  ASSERT_FALSE(header);
  EXPECT_EQ(header.error().display(), "Not signed in: no credential configured");

  const CredentialSource signed_in(session("tok"));
  EXPECT_EQ(signed_in.auth_generation(), 0U);
  EXPECT_EQ(auth_header(signed_in).value(), "Bearer tok");
}

TEST(CredentialSource, EverySetCountsWhateverItSets) {
  CredentialSource source(session("a"));
  source.set(session("a"));  // the same credential again
  source.set(std::nullopt);
  source.set(std::nullopt);  // none twice counts twice
  source.set(Credential{CredentialKind::ApiKey, "k"});
  EXPECT_EQ(source.auth_generation(), 4U);
  // The kind plays no part in the header.
  EXPECT_EQ(auth_header(source).value(), "Bearer k");
}

TEST(CredentialSource, AnEmptyTokenStillGivesTheBearerWithItsBlank) {
  EXPECT_EQ(auth_header(CredentialSource(session(""))).value(), "Bearer ");
}

TEST(CredentialSource, CopiesShareTheCellAndTheCounterWhileSnapshotsKeepTheirValue) {
  CredentialSource shared(session("old"));
  const CredentialSource copy = shared;
  const auto snapshot = copy.get();

  shared.set(session("new"));
  EXPECT_EQ(copy.get()->token, "new");
  EXPECT_EQ(copy.auth_generation(), 1U);
  EXPECT_EQ(snapshot->token, "old");

  // A detached source made from a copy of the credential (the sign-out
  // client's) keeps it after the shared one is cleared, with its own counter.
  const CredentialSource detached(shared.get());
  shared.set(std::nullopt);
  EXPECT_FALSE(copy.get());
  EXPECT_EQ(detached.get()->token, "new");
  EXPECT_EQ(detached.auth_generation(), 0U);
  EXPECT_EQ(shared.auth_generation(), 2U);
}

// One thread replaces the credential through one copy while another reads
// through a second copy: the i-th replacement holds token i (or none every
// third time). A reader that sees generation g must then read a credential
// at least as new as the g-th, since the counter moves only after the
// exchange; tokens never tear and never go backwards.
TEST(CredentialSource, AReaderThatSeesAGenerationSeesItsCredentialFromAnotherThread) {
  constexpr std::uint64_t kSets = 20000;
  CredentialSource writer_copy;
  const CredentialSource reader_copy = writer_copy;
  std::atomic<bool> done{false};
  std::atomic<std::uint64_t> faults{0};

  std::thread reader([&] {
    std::uint64_t last_seen = 0;
    while (!done.load()) {
      const std::uint64_t generation = reader_copy.auth_generation();
      const auto credential = reader_copy.get();
      // Which replacement the credential came from: none marks the sets
      // that are multiples of 3, whose number the reader cannot know.
      if (!credential) continue;
      const std::uint64_t number = std::stoull(credential->token);
      if (number < generation || number < last_seen || credential->token != std::to_string(number)) ++faults;
      last_seen = number;
    }
  });
  for (std::uint64_t i = 1; i <= kSets; ++i) {
    writer_copy.set(i % 3 == 0 ? std::nullopt : std::optional(session(std::to_string(i))));
  }
  done.store(true);
  reader.join();

  EXPECT_EQ(faults.load(), 0U);
  EXPECT_EQ(reader_copy.auth_generation(), kSets);
  EXPECT_EQ(reader_copy.get()->token, std::to_string(kSets));  // 20000 is no multiple of 3
}

}  // namespace
}  // namespace korvel::cloud::api
