// The stand-in's rules by method, collection and n-th request.
#include <gtest/gtest.h>

#include "peers/pocketbase/pb_rules.h"

using korvel::peers::RequestRule;
using korvel::peers::RequestRules;

TEST(StandInRules, MatchByMethodCollectionAndCountOnlyWhatTheyMatch) {
  RequestRules rules;
  rules.add(RequestRule{"POST", "library", 2, 400});
  rules.add(RequestRule{"PATCH", "", 0, 0, false, 50});
  rules.add(RequestRule{"", "connection", 1, 0, true});
  struct Case {
    const char *method, *collection;
    int status;
    bool drop;
    unsigned delay;
  } cases[] = {
      {"POST", "library", 0, false, 0},      // first create: real answer
      {"GET", "library", 0, false, 0},       // not counted against the create rule
      {"POST", "library", 400, false, 0},    // second create refused
      {"POST", "library", 0, false, 0},      // third: real again
      {"PATCH", "library", 0, false, 50},    // every update held
      {"PATCH", "users", 0, false, 50},
      {"GET", "connection", 0, true, 0},     // the first request on connection is cut off
      {"PATCH", "connection", 0, false, 50}, // its second is only held
  };
  for (const auto& c : cases) {
    auto a = rules.apply(c.method, c.collection);
    EXPECT_EQ(a.status, c.status) << c.method << " " << c.collection;
    EXPECT_EQ(a.drop, c.drop) << c.method << " " << c.collection;
    EXPECT_EQ(a.delayMs, c.delay) << c.method << " " << c.collection;
  }
}

TEST(StandInRules, TheCollectionOfAPath) {
  EXPECT_EQ(RequestRules::collectionOf("/api/collections/library/records/abc"), "library");
  EXPECT_EQ(RequestRules::collectionOf("/api/collections/users/auth-with-password"), "users");
  EXPECT_EQ(RequestRules::collectionOf("/api/collections/x"), "x");
  EXPECT_EQ(RequestRules::collectionOf("/api/files/users/a/b.png"), "");
}
