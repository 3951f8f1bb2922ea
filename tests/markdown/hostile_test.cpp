// Inputs built to exhaust the stack or to make scans quadratic: each must parse, on a small stack,
// within the test's time-out, and keep the invariants.
#include <gtest/gtest.h>
#include <pthread.h>

#include <string>

#include "markdown/describe.h"
#include "markdown/hostile_inputs.h"

namespace {

using markdown_hostile::repeat_piece;

struct Hostile_Job {
  std::string source;
  std::string broken;
  size_t blocks = 0;
};

void *run(void *arg) {
  Hostile_Job &job = *static_cast<Hostile_Job *>(arg);
  std::pmr::monotonic_buffer_resource arena;
  auto blocks = markdown::parse(job.source, {false, true}, &arena);
  job.broken = markdown_invariants::check_blocks(job.source, blocks);
  job.blocks = blocks.size();
  return nullptr;
}

// Parses on a thread whose stack is 256 KiB, as small as a layout thread's may be.
Hostile_Job parse_on_small_stack(std::string source) {
  Hostile_Job job{std::move(source)};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  EXPECT_EQ(pthread_create(&thread, &attr, run, &job), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  return job;
}

TEST(Markdown_Hostile, DeepNestingStaysOnASmallStack) {
  // At least 100,000 levels of each.
  for (const markdown_hostile::Input &input : markdown_hostile::deep_nesting(500000)) {
    Hostile_Job job = parse_on_small_stack(input.source);
    EXPECT_EQ(job.broken, "") << input.name;
    EXPECT_GE(job.blocks, 1u) << input.name;
  }
}

TEST(Markdown_Hostile, NestingStopsAtTheCapAndTheRestIsText) {
  markdown_test::Parsed p = markdown_test::parse(repeat_piece(">", 40) + " a");
  EXPECT_EQ(p.text, "P q32 \"" + repeat_piece(">", 8) + " a\"");
}

TEST(Markdown_Hostile, UnmatchedConstructsScanInLinearTime) {
  // Each of these took quadratic time with a naive scan; at 2 MiB they would run for minutes.
  for (const markdown_hostile::Input &input : markdown_hostile::unmatched_constructs(1 << 21)) {
    Hostile_Job job = parse_on_small_stack(input.source);
    EXPECT_EQ(job.broken, "") << input.name;
  }
}

TEST(Markdown_Hostile, LimitsThatKeepScansLinear) {
  struct Row {
    std::string source;
    bool links;
    const char *what;
  };
  const std::string label(999, 'a'), accented = repeat_piece("\u00c9", 999);
  const Row rows[] = {
      {"[a](" + repeat_piece("(", 32) + repeat_piece(")", 32) + ")", true, "parentheses nest 32 deep in a destination"},
      {"[a](" + repeat_piece("(", 33) + repeat_piece(")", 33) + ")", false, "but not 33"},
      {"[" + label + "]\n\n[" + label + "]: /u", true, "a label of 999 characters names its definition"},
      {"[" + label + "a]\n\n[" + label + "a]: /u", false, "one of 1000 does not"},
      {"[" + accented + "]\n\n[" + accented + "]: /u", true, "characters count, not bytes"},
  };
  for (const Row &r : rows) {
    std::pmr::monotonic_buffer_resource arena;
    auto blocks = markdown::parse(r.source, {}, &arena);
    ASSERT_FALSE(blocks.empty() || blocks[0].inlines.empty()) << r.what;
    EXPECT_EQ((blocks[0].inlines[0].style & markdown::Link) != 0, r.links) << r.what;
  }
}

}
