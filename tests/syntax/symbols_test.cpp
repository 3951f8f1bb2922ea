// Document symbols: kinds, names, name ranges and nesting for C, C++, Python, JavaScript,
// TypeScript, Go and Rust samples; the job's snapshot, wake-up and refusals.
#include "support.h"

#include "syntax/symbols.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>

namespace {

using namespace syntax_test;

// Indexed by the numeric value of a symbol's kind, so the entries have to stay in the order of the
// enumerators; a kind without an entry here would read past the end of the array.
const char *KIND_NAMES[] = {"Function", "Method", "Type", "Enum", "Field", "Constant", "Macro", "Namespace", "Heading"};

// The wake callback and its counter in one object: wake() receives the Waiter through the data
// pointer. The count is cumulative over everything that wakes the document, so a reader compares
// it with an earlier value instead of testing it for zero.
struct Waiter {
  std::mutex m;
  std::condition_variable cv;
  int wakes = 0;
  static void wake(void *data) {
    auto *w = static_cast<Waiter *>(data);
    // Notifying with the lock held keeps a thread in Job_Run::finish() from leaving its wait, and
    // then destroying the condition variable, while notify_all() still uses it.
    std::lock_guard lock(w->m);
    w->wakes++;
    w->cv.notify_all();
  }
};

// One symbols job over one parsed document. The destructor body destroys the job first; then the
// members go in reverse order, the document before the waiter, so the waiter outlives everything
// that holds its address.
struct Job_Run {
  Waiter waiter;
  std::unique_ptr<Parsed_Doc> doc;
  syntax::Symbols_Job *job = nullptr;
  int wakes_before = 0;  // the parse worker's
  Job_Run(const char *lang, const std::string &text) {
    doc = std::make_unique<Parsed_Doc>(lang, text, Waiter::wake, &waiter);
    {
      // Read after the first parse is adopted and before the job starts. If the parse woke the
      // document once, finish() needs a second wake.
      std::lock_guard lock(waiter.m);
      wakes_before = waiter.wakes;
    }
    // May be null when there is nothing to list from; finish() dereferences the job, so a test
    // checks it first.
    job = syntax::symbols_start(doc->syntax);
  }
  // Waits until the job is done and has woken the document; false after syntax_test::wait_limit().
  bool finish() {
    std::unique_lock lock(waiter.m);
    // Both conditions are needed: the parse worker shares the callback, so a wake alone does not
    // prove the job is done, and done alone does not prove that the job woke the document.
    return waiter.cv.wait_for(lock, syntax_test::wait_limit(),
                              [&] { return job->done.load() && waiter.wakes > wakes_before; });
  }
  ~Job_Run() { syntax::symbols_destroy(job); }
};

// "Kind name parent" per symbol, each name checked against the bytes of its range.
std::string listing(const syntax::Symbols_Job &job, const std::string &text) {
  std::ostringstream out;
  // Below every offset, so a first symbol at offset 0 still counts as in order.
  int64_t last = -1;
  for (const syntax::Symbol &s : job.symbols) {
    out << KIND_NAMES[int(s.kind)] << " " << s.name << " " << s.parent << "\n";
    // A mismatch adds a line to the listing, so the caller's comparison with the expected text
    // fails and shows which symbol it was.
    if (std::string_view(text).substr(size_t(s.start), size_t(s.end - s.start)) != s.name)
      out << "  (range holds another text)\n";
    if (s.start <= last)
      out << "  (out of order)\n";
    last = s.start;
  }
  return out.str();
}

// In the expected text the last number is the parent's index in the same list, counted from 0, or
// -1 at the top level. In the C sample MAX is 0, SQ 1 and point 2, so its fields x and next carry
// 2.
struct Symbols_Case {
  const char *lang;
  std::string text;
  std::string expected;
};

TEST(Symbols, KindsNamesAndNesting) {
  // Some less obvious rows: Circle::area defined outside its class has the namespace as parent,
  // Python's lower and the imports are not listed, and Rust's impl block is a second Type S that
  // owns get.
  const Symbols_Case cases[] = {
      {"c",
       "#include <stdio.h>\n#define MAX 10\n#define SQ(x) ((x) * (x))\nstruct point {\n    int x;\n    int *next;\n};\n"
       "enum color { RED, GREEN };\ntypedef int number;\nstatic int add(int a, int b) { return a + b; }\n"
       "int *make(void) { return 0; }\n",
       "Macro MAX -1\nMacro SQ -1\nType point -1\nField x 2\nField next 2\nEnum color -1\nConstant RED 5\n"
       "Constant GREEN 5\nType number -1\nFunction add -1\nFunction make -1\n"},
      {"cpp",
       "namespace geo {\nclass Circle {\npublic:\n    double area();\n    int r;\n};\n"
       "double Circle::area() { return r; }\n}\n",
       "Namespace geo -1\nType Circle 0\nMethod area 1\nField r 1\nMethod area 0\n"},
      {"python",
       "import os as system\nMAX_SIZE = 3\nlower = 1\nclass Shape:\n    def area(self):\n        pass\n"
       "    @property\n    def name(self):\n        return 's'\ndef helper():\n    def inner():\n        pass\n",
       "Constant MAX_SIZE -1\nType Shape -1\nMethod area 1\nMethod name 1\nFunction helper -1\nFunction inner 4\n"},
      {"javascript",
       "import { a as b } from 'm';\nclass Box {\n  size = 1;\n  area() { return 1; }\n}\nfunction top() {}\n"
       "const arrow = () => 1;\n",
       "Type Box -1\nField size 0\nMethod area 0\nFunction top -1\nFunction arrow -1\n"},
      {"typescript",
       "interface Shape {\n  area(): number;\n  name: string;\n}\nenum Color { Red, Green = 2 }\ntype Id = number;\n"
       "namespace NS {\n  export function f() {}\n}\nabstract class Base {\n  abstract run(): void;\n}\n",
       "Type Shape -1\nMethod area 0\nField name 0\nEnum Color -1\nConstant Green 3\nType Id -1\n"
       "Namespace NS -1\nFunction f 6\nType Base -1\nMethod run 8\n"},
      {"go",
       "package main\nimport str \"strings\"\nconst Max = 3\ntype P struct {\n\tX int\n}\ntype I interface {\n\tM() "
       "int\n}\n"
       "func (p P) Get() int { return p.X }\nfunc main() {}\n",
       "Constant Max -1\nType P -1\nField X 1\nType I -1\nMethod M 3\nMethod Get -1\nFunction main -1\n"},
      {"rust",
       "use std::io;\nconst N: u32 = 1;\nmacro_rules! m { () => {} }\nmod inner {\n    pub fn f() {}\n}\n"
       "struct S { a: u8 }\nenum E { A, B }\ntrait T { fn t(&self); }\nimpl S {\n    fn get(&self) -> u8 { self.a "
       "}\n}\n"
       "fn main() {}\n",
       "Constant N -1\nMacro m -1\nNamespace inner -1\nFunction f 2\nType S -1\nField a 4\nEnum E -1\nConstant A 6\n"
       "Constant B 6\nType T -1\nMethod t 9\nType S -1\nMethod get 11\nFunction main -1\n"},
  };
  for (const Symbols_Case &c : cases) {
    Job_Run run(c.lang, c.text);
    // An ASSERT leaves the whole test, so the languages after a failing one are not run; a wrong
    // listing only fails its own row.
    ASSERT_NE(run.job, nullptr) << c.lang;
    ASSERT_TRUE(run.finish()) << c.lang;
    EXPECT_EQ(listing(*run.job, c.text), c.expected) << c.lang;
    EXPECT_EQ(run.job->version, run.doc->buffer->version);
  }
}

// The job lists the text it started on; edits made while it runs belong to later jobs.
TEST(Symbols, EditsWhileRunningDoNotChangeTheResult) {
  std::string text;
  for (int i = 0; i < 20000; i++)
    text += "int f" + std::to_string(i) + "(void) { return " + std::to_string(i) + "; }\n";
  Job_Run run("c", text);
  ASSERT_NE(run.job, nullptr);
  // Taken before the edits, since each of them raises the buffer's version.
  uint64_t version = run.doc->buffer->version;
  edit(run.doc->buffer, 0, 0, "int first(void) { return 0; }\n");
  // Turns "first" into "girst". Offset 4 of the live text now holds this name, while in the
  // snapshot it holds f0, so a job reading the live text would fail the checks below.
  edit(run.doc->buffer, 4, 5, "g");
  ASSERT_TRUE(run.finish());
  EXPECT_EQ(run.job->version, version);
  ASSERT_EQ(run.job->symbols.size(), 20000u);
  EXPECT_EQ(run.job->symbols[0].name, "f0");
  EXPECT_EQ(run.job->symbols[0].start, 4);
  EXPECT_EQ(run.job->symbols.back().name, "f19999");
}

TEST(Symbols, NoJobWithoutAParseOrALocalsQuery) {
  text::Buffer *b = text::buffer_from_string("int a;\n");
  syntax::Syntax *s = syntax::create(syntax::language_by_id("c"), b, nullptr, nullptr);
  // No update() has run since create(), so no parse can have been adopted, however fast the worker
  // was.
  EXPECT_EQ(syntax::symbols_start(s), nullptr);  // nothing adopted yet
  syntax::destroy(s);
  text::buffer_destroy(b);
  Parsed_Doc json("json", "{\"a\": 1}\n");
  // Parsed_Doc has already waited for the parse, so here the null comes from the language and not
  // from timing.
  EXPECT_EQ(syntax::symbols_start(json.syntax), nullptr);
  syntax::symbols_destroy(nullptr);
}

// Destroying a job that is still running stops it and frees everything.
TEST(Symbols, DestroyWhileRunning) {
  std::string text;
  for (int i = 0; i < 50000; i++) text += "struct s" + std::to_string(i) + " { int a; };\n";
  Parsed_Doc d("c", text);
  // Each job is destroyed right after its start, without a wait. All three use the same syntax
  // state, so dropping one must leave the state fit to start the next.
  for (int i = 0; i < 3; i++) syntax::symbols_destroy(syntax::symbols_start(d.syntax));
}

}
