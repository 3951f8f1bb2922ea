// Query compilation: every embedded text compiles; predicates and directives as the queries use
// them; rejected predicates disable only their patterns and are reported once.
#include "syntax/captures.h"
#include "syntax/query.h"

#include "text/buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Log_Capture {
  static inline std::vector<std::string> lines;
  static void sink(syntax::Log_Level, std::string_view m) { lines.emplace_back(m); }
};

// Every row's texts compile, or the failure is reported with its message; every row with a grammar
// and a highlights text ends up with a compiled highlights query.
TEST(Queries, EveryEmbeddedTextCompiles) {
  auto *old = syntax::log_sink;
  syntax::log_sink = Log_Capture::sink;
  int texts = 0, failed = 0;
  for (syntax::Language *row : syntax::all_languages()) {
    size_t before = Log_Capture::lines.size();
    syntax::ensure_queries(row);
    for (int k = 0; k < syntax::QUERY_KINDS; k++) {
      if (row->queries[k].empty() || !row->grammar) continue;
      texts++;
      if (!row->compiled[k]) failed++;
    }
    for (size_t i = before; i < Log_Capture::lines.size(); i++)
      if (Log_Capture::lines[i].find(" query: ") != std::string::npos) ADD_FAILURE() << Log_Capture::lines[i];
  }
  syntax::log_sink = old;
  std::printf("query texts compiled: %d, failed: %d\n", texts - failed, failed);
  for (const std::string &l : Log_Capture::lines) std::printf("  %s\n", l.c_str());
  EXPECT_EQ(failed, 0);
  EXPECT_GT(texts, 100);
}

}
