#include <gtest/gtest.h>

#include "git/log.h"
#include "git/runner.h"

namespace {

struct Word_Case {
  const char *what, *word, *shown;
};

TEST(Shell_Word, PlainQuotedAndEmpty) {
  const Word_Case cases[] = {
      {"plain bytes stay", "refs/heads/main:x=1@%+,-._", "refs/heads/main:x=1@%+,-._"},
      {"a blank is quoted", "my file", "'my file'"},
      {"a quote inside", "it's", "'it'\\''s'"},
      {"empty", "", "''"},
      {"a star", "*.c", "'*.c'"},
      {"non-ASCII bytes are quoted", "caf\xc3\xa9", "'caf\xc3\xa9'"},
  };
  for (const Word_Case &c : cases) {
    std::string out;
    git::write_shell_word(out, c.word);
    EXPECT_EQ(out, c.shown) << c.what;
  }
}

// What a real shell reads back from the words is the argument list again.
TEST(Shell_Word, ShellReadsThemBack) {
  const char *words[] = {"it's", "a b", "", "$(echo no)", "back\\slash", "\"q\"", "new\nline"};
  std::string line = "printf '%s\\0'";
  for (const char *w : words) {
    line += ' ';
    git::write_shell_word(line, w);
  }
  FILE *p = popen(line.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string got;
  char buf[256];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) got.append(buf, n);
  pclose(p);
  std::string want;
  for (const char *w : words) want += std::string(w) + '\0';
  EXPECT_EQ(got, want);
}

struct Url_Case {
  const char *what, *text, *cleaned;
};

TEST(Url_Without_Userinfo, Cases) {
  const Url_Case cases[] = {
      {"user and password", "https://user:secret@example.com/repo.git", "https://example.com/repo.git"},
      {"user only", "ssh://git@example.com/x", "ssh://example.com/x"},
      {"an at sign later in the path stays", "https://example.com/a@b", "https://example.com/a@b"},
      {"the last at sign before the path", "https://a@b:c@host/p", "https://host/p"},
      {"no path", "https://u:p@host", "https://host"},
      {"a scheme with + - .", "git+ssh.x-y://u@h/p", "git+ssh.x-y://h/p"},
      {"a scheme with _ is not a URL", "my_scheme://u:p@host/", "my_scheme://u:p@host/"},
      {"no scheme", "://u:p@host/", "://u:p@host/"},
      {"scp-like form", "git@example.com:repo.git", "git@example.com:repo.git"},
      {"plain text", "main", "main"},
  };
  for (const Url_Case &c : cases) EXPECT_EQ(git::url_without_userinfo(c.text), c.cleaned) << c.what;
}

TEST(Text_Without_Userinfo, EveryUrlInsideText) {
  const Url_Case cases[] = {
      {"config output", "https://user:secret@host/x.git\n", "https://host/x.git\n"},
      {"two URLs", "From https://a:b@h1/r\n To ssh://c@h2/s\n", "From https://h1/r\n To ssh://h2/s\n"},
      {"remote -v", "origin\thttps://u:p@h/r (fetch)\n", "origin\thttps://h/r (fetch)\n"},
      {"quoted", "fatal: 'https://u:p@h' not found", "fatal: 'https://h' not found"},
      {"an e-mail is no URL", "Author: a@b.c", "Author: a@b.c"},
      {"at sign after the path", "https://h/a@b", "https://h/a@b"},
  };
  for (const Url_Case &c : cases) EXPECT_EQ(git::text_without_userinfo(c.text), c.cleaned) << c.what;
}

TEST(Environment, MergeReplacesInPlaceOrAppends) {
  std::vector<std::string> env = {"A=1", "GIT_TERMINAL_PROMPT=1", "B", "C=3"};
  git::merge_env(env, "GIT_TERMINAL_PROMPT=0");
  git::merge_env(env, "GIT_OPTIONAL_LOCKS=0");
  git::merge_env(env, "B=2");
  EXPECT_EQ(env, (std::vector<std::string>{"A=1", "GIT_TERMINAL_PROMPT=0", "B=2", "C=3", "GIT_OPTIONAL_LOCKS=0"}));
  EXPECT_EQ(git::env_key("NAME=a=b"), "NAME");
  EXPECT_EQ(git::env_key("NAME"), "NAME");
}

}
