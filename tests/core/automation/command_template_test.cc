/*
 * Runs expand_template over fixed capture lists and compares the exact text it returns, first for
 * a table of reference forms, then for captures that themselves hold a reference and line breaks.
 */
#include "core/automation/command_template.h"

#include <gtest/gtest.h>

namespace korvel::automation {
namespace {

using session::MatchCapture;

TEST(ExpandTemplate, Table) {
  // A capture's place in the list is its group number: 0 is the whole match, 1 can also be read as
  // who, 2 as msg. Group 9 is past the end and expands to nothing.
  const std::vector<MatchCapture> captures = {
      {"Bob tells you 'hi'", std::nullopt},
      {"Bob", std::string("who")},
      {"hi", std::string("msg")},
  };
  struct Case {
    std::string tmpl;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"$1", "Bob"},
      {"$9", ""},
      {"$12", "Bob2"},  // one digit only
      {"$$1", "$1"},
      {"$$$1", "$Bob"},
      {"${2}", "hi"},
      {"${02}", "hi"},
      {"${99999999999999999999999}", ""},  // beyond 64 bits
      {"${who}", "Bob"},
      {"${nobody}", ""},
      {"${}", ""},
      {"x${", "x${"},
      {"${who", "${who"},
      {"${ $1", "${ Bob"},  // scanning goes on after the lone "$"
      {"$who!", "Bob!"},
      {"$who_x", ""},  // the longest name run is "who_x"
      {"$_", ""},
      {"$msg$who", "hiBob"},
      {"cost $ 5", "cost $ 5"},
      {"end$", "end$"},
      {"$-1", "$-1"},
      {"tell $1 ${msg} back", "tell Bob hi back"},
  };
  for (const Case& c : cases) EXPECT_EQ(expand_template(c.tmpl, captures), c.out) << c.tmpl;
}

TEST(ExpandTemplate, InsertedTextIsNotScannedAndLosesLineBreaks) {
  const std::vector<MatchCapture> captures = {{"all", std::nullopt},
                                              {"$2 and\r\nmore\n", std::nullopt},
                                              {"secret", std::nullopt}};
  // The inserted "$2" stays as written and does not become "secret"; CR and LF go with no space in
  // their place, so "and" and "more" join.
  EXPECT_EQ(expand_template("say $1", captures), "say $2 andmore");
}

}  // namespace
}  // namespace korvel::automation
