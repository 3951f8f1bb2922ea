/*
 * Checks how a child's environment is put together: which inherited variables survive, which are
 * replaced, and when a LANG is added. Each table case goes through child_env, which feeds one
 * array first to term_env and then to build_env. The whole resulting list is compared, so the
 * order of the variables counts as much as their values.
 */
#include "pty/environment.h"

#include <gtest/gtest.h>

namespace {

// The vector is taken by value, so the null pointer that ends an environment array can be appended
// without changing the caller's case. Both calls read the same array: the overrides are worked out
// from the very environment they are then applied to.
std::vector<std::string> child_env(std::vector<const char *> given) {
  given.push_back(nullptr);
  return pty::build_env(given.data(), pty::term_env(given.data()).overrides);
}

TEST(Term_Env, OverridesAndTheChildsEnvironment) {
  struct Case {
    const char *what;
    std::vector<const char *> given;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"nothing set: the terminal's variables and LANG",
       {},
       {"TERM=xterm-256color", "COLORTERM=truecolor", "TERM_PROGRAM=orvex", "LANG=C.UTF-8"}},
      {"inherited ones replaced, in place of nothing; others kept in order",
       {"A=1", "TERM=vt100", "TERMX=x", "COLORTERM=24bit", "B=2", "TERM_PROGRAM=other"},
       {"A=1", "TERMX=x", "B=2", "TERM=xterm-256color", "COLORTERM=truecolor", "TERM_PROGRAM=orvex", "LANG=C.UTF-8"}},
      {"LC_ALL set: no LANG",
       {"LC_ALL=C"},
       {"LC_ALL=C", "TERM=xterm-256color", "COLORTERM=truecolor", "TERM_PROGRAM=orvex"}},
      {"LANG set: kept, not added",
       {"LANG=fr_FR.UTF-8"},
       {"LANG=fr_FR.UTF-8", "TERM=xterm-256color", "COLORTERM=truecolor", "TERM_PROGRAM=orvex"}},
      {"LC_CTYPE set: no LANG",
       {"LC_CTYPE=C.UTF-8"},
       {"LC_CTYPE=C.UTF-8", "TERM=xterm-256color", "COLORTERM=truecolor", "TERM_PROGRAM=orvex"}},
      {"names compare exactly: term and TERM_ kept, TERM without value replaced",
       {"term=a", "TERM_=b", "TERM", "LANGUAGE=en"},
       {"term=a", "TERM_=b", "LANGUAGE=en", "TERM=xterm-256color", "COLORTERM=truecolor", "TERM_PROGRAM=orvex",
        "LANG=C.UTF-8"}},
  };
  for (const Case &c : cases) EXPECT_EQ(child_env(c.given), c.expected) << c.what;
}

TEST(Term_Env, KeyIsTheTextBeforeTheFirstEquals) {
  EXPECT_EQ(pty::env_key("A=b=c"), "A");
  EXPECT_EQ(pty::env_key("NOVALUE"), "NOVALUE");
  EXPECT_EQ(pty::env_key("=x"), "");
}

}
