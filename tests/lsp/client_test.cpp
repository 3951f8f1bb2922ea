/*
 * Drives lsp::Client against real child processes: mostly a fake server that plays a JSON scenario
 * and records what it reads, and in the Real_Server cases clangd or pyright. A typical test makes
 * a client, sometimes opens documents, launches, and then waits with until() for a state or
 * message, since progress needs repeated updates. What it then checks is the client's fields, its
 * log, the events gathered in the fixture and the bodies the server recorded. A server's pid is
 * read while its transport exists, so that the test can check afterwards that its process group is
 * empty.
 */
#include "client_fixture.h"
#include "lsp/config.h"
#include "lsp/initialize.h"
#include "lsp/stop.h"
#include "text/buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using lsp_test::Live_Client;
using State = lsp::Client_State;

// The reply the fake server gives to the first initialize.
std::string initialized(int id = 1, const std::string &capabilities = R"({"textDocumentSync":1})") {
  // The result is two scenario steps without the enclosing brackets: read one message, then send
  // the reply. Callers add "[" and any further steps, each with a leading comma. The id has to
  // match the request being answered; the default 1 fits a client's first launch. The three
  // closing braces end the result, the frame and the step.
  return R"({"read":1},{"frame":{"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":{"capabilities":)" +
         capabilities + "}}}";
}

// Counts the entries of /proc/self/task, where Linux keeps one per thread. Names that begin with a
// dot are "." and ".." and are not counted. If the directory cannot be opened the result is 0.
int threads_of_this_process() {
  int n = 0;
  if (DIR *d = opendir("/proc/self/task")) {
    while (dirent *e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

// Trailing slashes are dropped before the last component is taken, so "/work/proj//" gives "proj".
// A path that is empty or made only of slashes has no component and gives an empty name.
TEST(Base_Name, Cases) {
  struct Case {
    const char *path, *name;
  } cases[] = {{"/work/proj", "proj"},
               {"/work/proj/", "proj"},
               {"/work/proj//", "proj"},
               {"proj", "proj"},
               {"/", ""},
               {"///", ""},
               {"", ""},
               {"a/b/c.txt", "c.txt"}};
  for (const Case &c : cases) EXPECT_EQ(lsp::base_name(c.path), c.name) << c.path;
}

TEST(Launch, AMissingCommandFails) {
  Live_Client l;
  l.create(lsp_test::server_config("/nowhere/no-such-server", {"--stdio"}));
  // The baseline is taken after the client exists, so the later comparison covers only what the
  // launch itself started and left behind.
  const int threads = threads_of_this_process();
  lsp::launch(*l.client);
  EXPECT_EQ(l.client->state, State::Failed);
  EXPECT_EQ(l.client->failure, "could not start /nowhere/no-such-server: No such file or directory");
  EXPECT_FALSE(l.client->transport);
  // A launch that could not start its program is not counted as a run; a successful first one
  // makes this 1.
  EXPECT_EQ(l.client->generation, 0);
  EXPECT_EQ(threads_of_this_process(), threads);
  EXPECT_EQ(lsp_test::log_texts(*l.client, lsp::Log_Kind::Info),
            std::vector<std::string>{"could not start /nowhere/no-such-server: No such file or directory"});
  // No wait has run in this test, so the events are gathered by hand before states() is looked at.
  l.collect();
  EXPECT_EQ(l.states(), std::vector<State>{State::Failed});
}

TEST(Launch, ThePathIsNotSearched) {
  // A bare name would be found on PATH; the launcher starts only the path it is given.
  Live_Client l;
  l.create(lsp_test::server_config("python3"));
  lsp::launch(*l.client);
  EXPECT_EQ(l.client->failure, "could not start python3: No such file or directory");
}

TEST(Launch, TheServersView) {
  char folder[] = "/tmp/orvex-lsp-root-XXXXXX";
  // mkdtemp replaces the X characters in place, which is why the name is a writable array and not
  // a string literal.
  ASSERT_TRUE(mkdtemp(folder));
  char here[4096];
  ASSERT_TRUE(getcwd(here, sizeof here));
  // A descriptor the editor did not mark close-on-exec must not reach the server.
  const int leaked = open("/dev/null", O_RDONLY);
  // Descriptors 0 to 2 are the ones the server is expected to have. Were the leaked one among
  // them, the list "0 1 2" below would prove nothing.
  ASSERT_GE(leaked, 3);
  // With an empty root the server stays in this process's directory; with a folder it must start
  // in that folder.
  for (const std::string &root : {std::string(), std::string(folder)}) {
    Live_Client l;
    // A shell would split, drop or rewrite these arguments: one has a space, one is empty, one
    // holds a tab and one has quotes. They must arrive as four separate arguments, unchanged.
    const lsp::Server_Config config =
        l.fake(R"([{"fds":true},{"argv":true},{"cwd":true}])", {"two words", "", "tab\there", "'quoted'"});
    l.create(config, root);
    lsp::launch(*l.client);
    ASSERT_EQ(l.client->state, State::Starting);
    ASSERT_TRUE(l.client->transport);
    EXPECT_EQ(l.line_after("fds "), "0 1 2");
    EXPECT_EQ(l.line_after("argv "), R"(["two words", "", "tab\there", "'quoted'"])");
    EXPECT_EQ(l.line_after("cwd "), root.empty() ? std::string(here) : root);
    const std::vector<std::string> notes = lsp_test::log_texts(*l.client, lsp::Log_Kind::Info);
    ASSERT_FALSE(notes.empty());
    // The log line joins the arguments with single spaces and quotes nothing, so the empty
    // argument shows up as two spaces in a row after "two words".
    EXPECT_EQ(notes[0], "started /usr/bin/python3 " + std::string(lsp_test::FAKE_SERVER) + " " + l.scenario_path + " " +
                            l.record_path + " two words  tab\there 'quoted'");
    // A first launch: the state already was Starting.
    EXPECT_TRUE(l.states().empty());
    EXPECT_EQ(l.client->generation, 1);
    EXPECT_EQ(l.client->initialize_id, 1);
  }
  close(leaked);
  rmdir(folder);
}

TEST(Launch, ARelaunchCountsOnAndAnnouncesItsState) {
  Live_Client l;
  l.create(l.fake("[" + initialized() + R"(,{"read":1},{"read":1},{"frame":{"jsonrpc":"2.0","id":2,"result":null}}])"));
  lsp::launch(*l.client);
  ASSERT_TRUE(l.until("Running", [&] { return l.client->state == State::Running; }));
  // Kept now because the transport, and the pid in it, does not outlive the run.
  const int pid = l.client->transport->pid;
  // The call ends the run but announces no state of its own: the list checked at the end has
  // nothing between Running and Failed.
  EXPECT_EQ(lsp::lost_server(*l.client), -1);  // killed
  // The group is already empty when the call returns, so no further waiting is needed.
  EXPECT_EQ(lsp_test::live_in_group(pid), 0);
  lsp::fail(*l.client, "given up");
  lsp::launch(*l.client);
  EXPECT_EQ(l.client->generation, 2);
  // The second run's initialize has the next id: ids rise across runs.
  EXPECT_EQ(l.client->initialize_id, 2);
  l.collect();
  // The Starting of the relaunch is announced because the state was Failed before it. The first
  // launch announced none, as a new client already is Starting.
  EXPECT_EQ(l.states(), (std::vector<State>{State::Running, State::Failed, State::Starting}));
}

TEST(Live_Handshake, InOrderWithTheFakeServer) {
  Live_Client l;
  // The read of 4 takes "initialized", the configuration and two didOpen messages. With the
  // initialize before them that makes the 5 recorded bodies, and the server exits only after the
  // last.
  lsp::Server_Config config = l.fake("[" + initialized(1, R"({"textDocumentSync":{"openClose":true,"change":2}})") +
                                     R"(,{"read":4},{"exit":0}])");
  config.settings = R"({"x":{"y":true}})";
  config.initialization_options = R"({"o":1})";
  l.create(config, "/tmp");
  lsp_test::Doc one("one\n"), two("two\n");
  // Both documents are opened before the launch, so they have to be kept until the handshake is
  // done. They are opened in reverse order on purpose: bodies 3 and 4 show that 1.c is sent before
  // 2.c whatever the order of these calls.
  lsp::document_open(*l.client, "/tmp/2.c", "c", two.root(), two.b->storage, 1);
  lsp::document_open(*l.client, "/tmp/1.c", "c", one.root(), one.b->storage, 1);
  lsp::launch(*l.client);
  // An exit that nobody asked for counts as a lost run even with code 0, so the client goes to
  // Restarting and not to Stopped.
  ASSERT_TRUE(l.until("the server's exit", [&] { return l.client->state == State::Restarting; }));
  const std::vector<std::string> bodies = l.recorded();
  ASSERT_EQ(bodies.size(), 5u);
  // The expected parameters come from the client's own function, so this checks the envelope and
  // that the text is sent unchanged, not what the parameters contain.
  EXPECT_EQ(bodies[0], R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":)" +
                           std::string(lsp::initialize_params(*l.client)) + "}");
  EXPECT_EQ(bodies[1], R"({"jsonrpc":"2.0","method":"initialized","params":{}})");
  EXPECT_EQ(bodies[2],
            R"({"jsonrpc":"2.0","method":"workspace/didChangeConfiguration","params":{"settings":{"x":{"y":true}}}})");
  EXPECT_EQ(lsp_test::method_of(bodies[3]), "textDocument/didOpen");
  EXPECT_NE(bodies[3].find(R"("uri":"file:///tmp/1.c")"), std::string::npos);
  EXPECT_NE(bodies[4].find(R"("uri":"file:///tmp/2.c")"), std::string::npos);
  EXPECT_EQ(l.states(), (std::vector<State>{State::Running, State::Restarting}));
  EXPECT_TRUE(lsp_test::has_line_starting(lsp_test::log_texts(*l.client, lsp::Log_Kind::Info), "exited (exit code 0)"));
}

TEST(Live_Handshake, AnErrorKillsAndReapsTheServer) {
  Live_Client l;
  l.create(l.fake(R"([{"read":1},{"frame":{"jsonrpc":"2.0","id":1,"error":{"code":-32603,"message":"bad root"}}}])"));
  lsp::launch(*l.client);
  // Read before the first wait: the error reply is handled there, and the transport is gone once
  // the state is Failed.
  const int pid = l.client->transport->pid;
  ASSERT_TRUE(l.until("Failed", [&] { return l.client->state == State::Failed; }));
  EXPECT_EQ(l.client->failure, "initialize failed: bad root");
  EXPECT_FALSE(l.client->transport);
  EXPECT_EQ(lsp_test::live_in_group(pid), 0);
  // Reaped: no child of this process is left to wait for.
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(Live_Handshake, AServerThatNeverAnswersStaysStarting) {
  Live_Client l;
  // The server reads the initialize, sends five log messages in place of a reply and then goes on
  // reading. Traffic alone must not move the client out of Starting; only an answer to its request
  // may.
  std::string scenario = R"([{"read":1})";
  for (int i = 0; i < 5; i++)
    scenario += R"(,{"frame":{"jsonrpc":"2.0","method":"window/logMessage","params":{"type":3,"message":"still here )" +
                std::to_string(i) + R"("}}})";
  scenario += R"(,{"read_all":true}])";
  l.create(l.fake(scenario));
  lsp::launch(*l.client);
  // The messages arrive in order, so seeing number 4 means the four before it were handled too,
  // and the state checked next is the one after all of them.
  ASSERT_TRUE(l.until("the server's messages", [&] {
    return lsp_test::has_line_starting(lsp_test::log_texts(*l.client, lsp::Log_Kind::Server_Log), "still here 4");
  }));
  EXPECT_EQ(l.client->state, State::Starting);
  EXPECT_EQ(l.recorded().size(), 1u);  // the initialize alone
  // The log messages went to the client's log and raised no event.
  EXPECT_TRUE(l.events.empty());
  const int pid = l.client->transport->pid;
  const auto start = std::chrono::steady_clock::now();
  // The server is still alive and has no exit step to reach, so the call has to end it by itself,
  // and within the 2 seconds checked below.
  lsp::lost_server(*l.client);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(lsp_test::live_in_group(pid), 0);
}

// A real clangd on a temporary project: Running, then a clean exit after shutdown and exit, within
// the client's own time for a stopping server.
void real_clangd(const std::string &command, bool indexes_standard_library) {
  // GTEST_FAIL returns from this function, so nothing is created when the program is missing.
  if (access(command.c_str(), X_OK) != 0)
    GTEST_FAIL() << command << " is missing (tools/bootstrap installs it)";
  char folder[] = "/tmp/orvex-lsp-clangd-XXXXXX";
  ASSERT_TRUE(mkdtemp(folder));
  const std::string root = folder;
  std::ofstream(root + "/main.cpp") << "int twice(int x) { return 2 * x; }\nint main() { return twice(3) }\n";
  std::ofstream(root + "/compile_commands.json")
      << R"([{"directory":")" << root << R"(","file":"main.cpp","arguments":["c++","-std=c++20","-c","main.cpp"]}])";
  // clangd finishes its background indexing before it exits: of the project, on threads of the
  // lowest priority, which a loaded machine hardly runs, and from clangd 16 on of the standard
  // library, seconds of work. Either outlasts the time a stop waits on a loaded machine (the
  // client then kills it, as it must), and neither is what this case is about. (clangd 14 knows
  // no such key and would report it in the file's diagnostics.)
  if (indexes_standard_library)
    std::ofstream(root + "/.clangd") << "Index:\n  StandardLibrary: No\n";
  Live_Client l;
  l.create(lsp_test::server_config(command, {"--log=error", "--background-index=false"}), root);
  lsp_test::Doc doc("int twice(int x) { return 2 * x; }\nint main() { return twice(3) }\n");
  lsp::document_open(*l.client, root + "/main.cpp", "cpp", doc.root(), doc.b->storage, 1);
  lsp::launch(*l.client);
  // The wait ends on leaving Starting, not on Running, so that a failed start is reported at once
  // with its reason instead of using up the whole time limit.
  ASSERT_TRUE(l.until(
      "Running", [&] { return l.client->state != State::Starting; }, 60));
  ASSERT_EQ(l.client->state, State::Running) << l.client->failure;
  EXPECT_TRUE(l.client->capabilities.open_close);
  // The document was registered before the launch; by the time the client is seen as Running it
  // has been opened at the server as well.
  EXPECT_TRUE(l.client->documents.begin()->second->opened);
  // The document was opened: clangd publishes its diagnostics (the missing ";"); a publish of an
  // empty list, for the .clangd file, can come first.
  ASSERT_TRUE(l.until(
      "diagnostics", [&] { return !l.client->diagnosed.empty(); }, 60));
  EXPECT_EQ(l.client->diagnosed.size(), 1u);
  EXPECT_EQ(std::string(*l.client->diagnosed.begin()), "file://" + root + "/main.cpp");
  // Stopped as an owner stops it: "shutdown", then "exit" on its reply, killed when it has not
  // ended within the client's time for it.
  lsp::stop_begin(*l.client);
  ASSERT_EQ(l.client->state, State::Stopping);
  ASSERT_TRUE(l.until(
      "Stopped", [&] { return l.client->state == State::Stopped; }, 60));
  const std::vector<std::string> notes = lsp_test::log_texts(*l.client, lsp::Log_Kind::Info);
  // The state Stopped is also reached when the server had to be killed, so the exit note is what
  // tells a clean end from a forced one.
  EXPECT_TRUE(lsp_test::has_line_starting(notes, "exited (exit code 0)")) << notes.back();
  std::filesystem::remove_all(root);
}

TEST(Real_Server, Clangd14) { real_clangd("/usr/bin/clangd-14", false); }
TEST(Real_Server, Clangd19) { real_clangd("/usr/bin/clangd-19", true); }

}

namespace {

// Counts a full series of crashes: the first launch and four restarts make five runs, and the
// fifth crash in a row gives up without another delay.
TEST(Lost_Run, AServerThatExitsAtOnceIsRestartedThenGivenUp) {
  Live_Client l;
  lsp::Server_Config config = l.fake(R"([{"exit":3}])");
  config.name = "quick";
  lsp::Client_Options o = l.options();
  // This is 10 ms in nanoseconds. It doubles with each crash, so the whole series waits 10 + 20 +
  // 40 + 80 = 150 ms.
  o.policy.restart_delay = 10'000'000;
  l.client = lsp::client_create(std::pmr::get_default_resource(), config, "", o);
  lsp::launch(*l.client);
  ASSERT_TRUE(l.until("Failed", [&] { return l.client->state == State::Failed; }));
  EXPECT_EQ(l.client->failure, "quick crashed 5 times in a row");
  std::vector<std::string> notes;
  // The "started" lines carry the paths of the scenario and record files, so they are left out of
  // the exact comparison.
  for (const std::string &n : lsp_test::log_texts(*l.client, lsp::Log_Kind::Info))
    if (n.rfind("started ", 0) != 0)
      notes.push_back(n);
  EXPECT_EQ(notes, (std::vector<std::string>{"exited (exit code 3)", "restarting in 10 ms", "exited (exit code 3)",
                                             "restarting in 20 ms", "exited (exit code 3)", "restarting in 40 ms",
                                             "exited (exit code 3)", "restarting in 80 ms", "exited (exit code 3)",
                                             "quick crashed 5 times in a row"}));
  EXPECT_EQ(l.client->generation, 5);
  // Each of the first four crashes gives a Restarting and then a Starting; the fifth gives Failed.
  // The list does not begin with Starting because a new client already is in that state.
  EXPECT_EQ(l.states(), (std::vector<State>{State::Restarting, State::Starting, State::Restarting, State::Starting,
                                            State::Restarting, State::Starting, State::Restarting, State::Starting,
                                            State::Failed}));
}

TEST(Lost_Run, AServerThatIgnoresShutdownIsKilledAtTheDeadline) {
  Live_Client l;
  // After the initialize reply the server only reads, so "shutdown" reaches it and is never
  // answered.
  lsp::Server_Config config = l.fake("[" + initialized() + R"(,{"read_all":true}])");
  lsp::Client_Options o = l.options();
  o.policy.shutdown_timeout = 200'000'000;
  l.client = lsp::client_create(std::pmr::get_default_resource(), config, "", o);
  lsp::launch(*l.client);
  ASSERT_TRUE(l.until("Running", [&] { return l.client->state == State::Running; }));
  const int pid = l.client->transport->pid;
  // The stop is put together by hand: the request, a deadline 200 ms ahead, then the state. All
  // three must be in place before the wait, since the server is to be killed when that deadline
  // passes.
  lsp::send_request_raw(*l.client, lsp::Request_Kind::Shutdown, "null");
  l.client->stop_deadline = lsp::monotonic_raw_ns() + l.client->policy.shutdown_timeout;
  lsp::set_state(*l.client, State::Stopping);
  ASSERT_TRUE(l.until("Stopped", [&] { return l.client->state == State::Stopped; }));
  EXPECT_TRUE(lsp_test::has_line_starting(lsp_test::log_texts(*l.client, lsp::Log_Kind::Info),
                                          "shutdown timed out; killed the server"));
  EXPECT_FALSE(l.client->transport);
  EXPECT_EQ(lsp_test::live_in_group(pid), 0);
}

}

namespace {

// A clock the test moves by hand.
struct Test_Clock {
  // In nanoseconds, so 1000 s. Time stands still for the client between the test's own
  // assignments.
  int64_t now = 1'000'000'000'000;
  // Static, with the object passed as a plain pointer, to fit the clock and clock_data pair of the
  // options. The clock_data given along with it must point to a Test_Clock.
  static int64_t read(void *data) { return static_cast<Test_Clock *>(data)->now; }
};

// Keeps the order of the log, so callers can take the first or the last note as the first or last
// thing that happened.
std::vector<std::string> notes_without_starts(lsp::Client &c) {
  std::vector<std::string> notes;
  for (const std::string &n : lsp_test::log_texts(c, lsp::Log_Kind::Info))
    if (n.rfind("started ", 0) != 0)
      notes.push_back(n);
  return notes;
}

// Two kinds of time are mixed here. The server's process ends in real time, while the delays pass
// only when the test moves its clock, which makes every delay exact.
TEST(Restart_Policy, DelaysOnTheClientsClock) {
  Live_Client l;
  Test_Clock clock;
  lsp::Server_Config config = l.fake(R"([{"exit":3}])");
  config.name = "quick";
  lsp::Client_Options o = l.options();
  o.clock = &Test_Clock::read;
  o.clock_data = &clock;
  l.client = lsp::client_create(std::pmr::get_default_resource(), config, "", o);
  lsp::launch(*l.client);
  std::vector<int64_t> delays;
  while (l.client->state != State::Failed) {
    // The client cannot slip through Restarting unseen: the clock does not move during the wait,
    // so no restart falls due.
    ASSERT_TRUE(l.until("the end of a run",
                        [&] { return l.client->state == State::Restarting || l.client->state == State::Failed; }));
    if (l.client->state == State::Failed)
      break;
    // The clock has not moved since the loss, so this difference is the delay itself, without
    // tolerance.
    delays.push_back(l.client->restart_at - clock.now);
    // Nothing is launched before the delay has passed on the client's clock.
    clock.now = l.client->restart_at - 1;
    lsp::client_update(*l.client);
    ASSERT_EQ(l.client->state, State::Restarting);
    // The limit is inclusive. One nanosecond earlier the update did nothing; at exactly restart_at
    // a single update launches the next run.
    clock.now = l.client->restart_at;
    lsp::client_update(*l.client);
    ASSERT_EQ(l.client->state, State::Starting);
  }
  // Each run takes no time on the test's clock, so none of them resets the count and the delay
  // doubles from 1 s to 8 s. There are four delays for five crashes because the last one gives up.
  EXPECT_EQ(delays, (std::vector<int64_t>{1'000'000'000, 2'000'000'000, 4'000'000'000, 8'000'000'000}));
  EXPECT_EQ(notes_without_starts(*l.client),
            (std::vector<std::string>{"exited (exit code 3)", "restarting in 1000 ms", "exited (exit code 3)",
                                      "restarting in 2000 ms", "exited (exit code 3)", "restarting in 4000 ms",
                                      "exited (exit code 3)", "restarting in 8000 ms", "exited (exit code 3)",
                                      "quick crashed 5 times in a row"}));
  EXPECT_EQ(l.client->failure, "quick crashed 5 times in a row");

  // The restart command brings the failed client back with no crash counted; a run of more than
  // a minute then crashes into the first delay again, whatever came before.
  lsp::client_restart(*l.client);
  EXPECT_EQ(l.client->state, State::Starting);
  EXPECT_EQ(l.client->crashes, 0);
  // Set by hand so that a reset can be seen: counted on from 3, this crash would be the fourth and
  // wait 8 s, instead of being the first and waiting 1 s.
  l.client->crashes = 3;
  // Moved after the launch and before the wait that sees the exit, so for the client this run has
  // lasted 61 s.
  clock.now += 61'000'000'000;
  ASSERT_TRUE(l.until("Restarting", [&] { return l.client->state == State::Restarting; }));
  EXPECT_EQ(l.client->crashes, 1);
  EXPECT_EQ(l.client->restart_at - clock.now, 1'000'000'000);
}

TEST(Restart_Policy, RealTimeDelaysWithinATolerance) {
  Live_Client l;
  lsp::Server_Config config = l.fake(R"([{"exit":3}])");
  lsp::Client_Options o = l.options();
  o.policy.restart_delay = 50'000'000;
  // Two crashes are followed by a restart and the third would give up, which is why the loop below
  // covers exactly two runs.
  o.policy.max_crashes = 3;
  l.client = lsp::client_create(std::pmr::get_default_resource(), config, "", o);
  lsp::launch(*l.client);
  std::vector<int64_t> delays;
  for (int run = 0; run < 2; run++) {
    ASSERT_TRUE(l.until("Restarting", [&] { return l.client->state == State::Restarting; }));
    // The moment this thread sees the loss may be long after it (a loaded machine): the deadline
    // the client set is the reference, and the time seen here bounds the delay from above.
    const int64_t seen = lsp::monotonic_raw_ns(), deadline = l.client->restart_at;
    ASSERT_TRUE(l.until("Starting", [&] { return l.client->state != State::Restarting; }));
    const int64_t left = lsp::monotonic_raw_ns();
    EXPECT_GE(left, deadline) << "never early, run " << run;
    // The factor run + 1 gives 50 ms and then 100 ms, the same as doubling for these two runs. It
    // would not fit a third, whose delay would be 200 ms.
    EXPECT_LE(deadline - seen, (run + 1) * 50'000'000) << "at most the delay after the loss, run " << run;
    // What is stored is the point in time, not the length of the delay, so the check after the
    // loop shows only that the second deadline is later than the first.
    delays.push_back(deadline);
  }
  EXPECT_GT(delays[1], delays[0]);
}

TEST(Lost_Run, EndNotes) {
  {
    Live_Client l;
    l.create(l.fake(R"([{"read_all":true}])"));
    lsp::launch(*l.client);
    const int pid = l.client->transport->pid;
    // The signal comes from the test and not from the client, so the loss is noticed like any
    // other crash; death by a signal is reported as exit code -1.
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    ASSERT_TRUE(l.until("Restarting", [&] { return l.client->state == State::Restarting; }));
    EXPECT_EQ(notes_without_starts(*l.client)[0], "killed (exit code -1)");
  }
  {
    Live_Client l;
    // The bytes are sent as they are, not wrapped in a frame, so that the client's header parser
    // has to reject them.
    l.create(l.fake(R"([{"out_hex":"436f6e74656e742d4c656e6774683a2078790d0a0d0a"},{"exit":7}])"));
    lsp::launch(*l.client);
    ASSERT_TRUE(l.until("Restarting", [&] { return l.client->state == State::Restarting; }));
    // The first note names the malformed header as the cause, not just the exit that goes with it.
    const std::string note = notes_without_starts(*l.client)[0];
    // Only the text before the code is compared: whether the server gets to its own exit 7 or is
    // ended before that is left open.
    EXPECT_EQ(note.rfind("malformed message header from the server (exit code ", 0), 0u) << note;
  }
}

// A request sent just before a crash is answered as lost; a cancelled one gets nothing; the
// diagnostics of the lost server are cleared; the next run opens every document again with its
// whole text.
TEST(Lost_Run, WhatTheNextRunStartsFrom) {
  Live_Client l;
  const std::string diagnostics =
      R"({"frame":{"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"file:///tmp/a.c","diagnostics":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"message":"m"}]}}})";
  // The read of 4 takes "initialized", the didOpen and the two hover requests sent below, so the
  // server cannot exit before both requests have reached it.
  lsp::Server_Config config =
      l.fake("[" + initialized(1, R"({"textDocumentSync":{"openClose":true,"change":2},"hoverProvider":true})") + "," +
             diagnostics + R"(,{"read":4},{"exit":1}])");
  lsp::Client_Options o = l.options();
  o.policy.restart_delay = 10'000'000;
  l.client = lsp::client_create(std::pmr::get_default_resource(), config, "", o);
  text::Buffer *b = text::buffer_from_string("int a;\n");
  lsp::document_open(*l.client, "/tmp/a.c", "c", b->root, b->storage, b->version);
  lsp::launch(*l.client);
  ASSERT_TRUE(l.until("diagnostics", [&] { return l.client->diagnosed.size() == 1; }));
  const lsp::Request_Id asked = lsp::send_request_raw(*l.client, lsp::Request_Kind::Hover, "{}", "file:///tmp/a.c", 3);
  const lsp::Request_Id cancelled = lsp::send_request_raw(*l.client, lsp::Request_Kind::Hover, "{}");
  lsp::request_cancel(*l.client, cancelled);
  ASSERT_TRUE(l.until("Restarting", [&] { return l.client->state == State::Restarting; }));
  // The reply to a lost request is made by the client and fetched like a real one, with the uri
  // given when it was sent. The caller owns the response and has to destroy it.
  lsp::Response *r = lsp::response_poll(*l.client, asked);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->error, 2);
  EXPECT_EQ(r->uri, "file:///tmp/a.c");
  lsp::response_destroy(r);
  EXPECT_EQ(lsp::response_poll(*l.client, cancelled), nullptr);
  // The published list, then the empty one of the lost server.
  int diagnostics_events = 0;
  for (const lsp::Client_Event &e : l.events) diagnostics_events += e.kind == lsp::Client_Event_Kind::Diagnostics;
  EXPECT_EQ(diagnostics_events, 2);
  EXPECT_TRUE(l.client->diagnosed.empty());
  // The flag is cleared with the lost server; the document itself stays registered, and the next
  // run sends it again.
  EXPECT_FALSE(l.client->documents.begin()->second->opened);
  // The next run answers the initialize it will get.
  std::ofstream(l.scenario_path, std::ios::trunc)
      << "[" << initialized(int(l.client->next_id), R"({"textDocumentSync":{"openClose":true,"change":2}})")
      << R"(,{"read_all":true}])";
  // The client is not updated between the last wait and this one, so the relaunch cannot happen
  // before the new scenario is written and closed. Ids keep rising: 1 was the initialize, 2 and 3
  // the hovers, so the reply is prepared for 4.
  ASSERT_TRUE(l.until("Running again", [&] { return l.client->state == State::Running && l.client->generation == 2; }));
  EXPECT_TRUE(l.client->documents.begin()->second->opened);
  std::vector<std::string> opens;
  // The server records messages as it reads them, so the record is read afresh on each try and the
  // list is emptied first. It holds both runs, which makes the first didOpen the one of the lost
  // server.
  ASSERT_TRUE(l.until("the second didOpen", [&] {
    opens.clear();
    for (const std::string &body : l.recorded())
      if (lsp_test::method_of(body) == "textDocument/didOpen")
        opens.push_back(body);
    return opens.size() == 2;
  }));
  EXPECT_EQ(opens[0], opens[1]);  // the whole text, at a version that did not go back
  EXPECT_NE(opens[1].find(R"("text":"int a;\n")"), std::string::npos) << opens[1];
  text::buffer_destroy(b);
}

}

namespace {

TEST(Stop, ShutdownThenExitAndNoProcessLeft) {
  Live_Client l;
  // The read of 2 takes "initialized" and "shutdown". The reply has id 2 because the initialize
  // used 1, and the last read takes the "exit" that follows the reply.
  l.create(l.fake("[" + initialized() +
                  R"(,{"read":2},{"frame":{"jsonrpc":"2.0","id":2,"result":null}},{"read":1},{"exit":0}])"));
  lsp::launch(*l.client);
  ASSERT_TRUE(l.until("Running", [&] { return l.client->state == State::Running; }));
  const int pid = l.client->transport->pid;
  const std::string record = l.record_path;
  // Destroying a running client performs the whole stop before it returns, so the record is
  // complete and the process gone without a further wait.
  lsp::client_destroy(l.client);
  // The client no longer exists, so the fixture must not be left holding it.
  l.client = nullptr;
  std::vector<std::string> methods;
  for (const std::string &body : l.recorded()) methods.push_back(lsp_test::method_of(body));
  EXPECT_EQ(methods, (std::vector<std::string>{"initialize", "initialized", "shutdown", "exit"}));
  EXPECT_EQ(lsp_test::live_in_group(pid), 0);
}

// Five servers that never answer "shutdown" stop together: one time-out, not five.
TEST(Stop, HungServersShareOneDeadline) {
  // Each fixture is held by pointer, so a growing vector does not move it while its client is
  // running.
  std::vector<std::unique_ptr<Live_Client>> lives;
  std::vector<lsp::Client *> clients;
  std::vector<int> pids;
  for (int i = 0; i < 5; i++) {
    auto l = std::make_unique<Live_Client>();
    lsp::Client_Options o = l->options();
    o.policy.shutdown_timeout = 400'000'000;
    l->client = lsp::client_create(std::pmr::get_default_resource(),
                                   l->fake("[" + initialized() + R"(,{"read_all":true}])"), "", o);
    lsp::launch(*l->client);
    ASSERT_TRUE(l->until("Running", [&] { return l->client->state == State::Running; }));
    pids.push_back(l->client->transport->pid);
    clients.push_back(l->client);
    lives.push_back(std::move(l));
  }
  const int64_t start = lsp::monotonic_raw_ns();
  lsp::clients_destroy(clients);
  const int64_t took = lsp::monotonic_raw_ns() - start;
  // The clients were destroyed together above; each fixture has to let go of its own.
  for (auto &l : lives) l->client = nullptr;
  // None of the servers answers, so the stop cannot end before the full 400 ms have passed. An
  // earlier return would mean that they were not given their time.
  EXPECT_GE(took, 400'000'000);
  EXPECT_LT(took, 1'500'000'000);  // five deadlines in a row would be 2 s
  for (int pid : pids) EXPECT_EQ(lsp_test::live_in_group(pid), 0);
}

}

namespace {

// A project in a fresh temporary folder, with a compile_commands.json that lists each file. The
// destructor removes the folder, so the object is declared before the Live_Client that uses it and
// goes after it. It must not be copied, as each copy would remove the same folder.
struct Real_Project {
  std::string root;
  explicit Real_Project(const std::vector<std::pair<std::string, std::string>> &files) {
    char folder[] = "/tmp/orvex-lsp-real-XXXXXX";
    // An ASSERT returns from the function on failure, which a constructor does not allow, so this
    // is an EXPECT.
    EXPECT_TRUE(mkdtemp(folder));
    root = folder;
    std::string commands = "[";
    // Names and the root are put into the JSON without escaping, so they must not hold quotes or
    // backslashes.
    for (const auto &[name, text] : files) {
      std::ofstream(root + "/" + name) << text;
      // The text starts as "[", so a size above 1 means that an entry is already there and a comma
      // is needed: none before a.cpp, one before b.cpp.
      commands += std::string(commands.size() > 1 ? "," : "") + R"({"directory":")" + root + R"(","file":")" + name +
                  R"(","arguments":["c++","-std=c++20","-c",")" + name + R"("]})";
    }
    std::ofstream(root + "/compile_commands.json") << commands << "]";
  }
  ~Real_Project() { std::filesystem::remove_all(root); }
};

// Counts the logged messages that came from the server with this method, over the log as it is at
// the time of the call. The entries are allocated from mem and have to be given back to the same
// resource.
int received(lsp::Client &c, std::string_view method) {
  int n = 0;
  std::pmr::memory_resource *mem = std::pmr::get_default_resource();
  auto entries = lsp::log_entries(c.log, 0, mem);
  for (const lsp::Log_Entry &e : entries) n += e.kind == lsp::Log_Kind::Received && e.method == method;
  lsp::log_entries_destroy(entries, mem);
  return n;
}

// clangd 19 indexing the project in the background reports its progress from "begin" to "end".
TEST(Real_Server, Clangd19IndexingProgress) {
  Real_Project p(std::vector<std::pair<std::string, std::string>>{
      {"a.cpp", "int a() { return 1; }\n"}, {"b.cpp", "int b() { return 2; }\n"}, {"c.cpp", "int c();\n"}});
  Live_Client l;
  l.create(lsp_test::server_config("/usr/bin/clangd-19", {"--log=error", "--background-index"}), p.root);
  lsp_test::Doc doc("int a() { return 1; }\n");
  lsp::document_open(*l.client, p.root + "/a.cpp", "cpp", doc.root(), doc.b->storage, 1);
  lsp::launch(*l.client);
  std::string title;
  ASSERT_TRUE(l.until(
      "indexing begun and ended",
      [&] {
        // An ended progress is removed from the list, so its title has to be picked up while
        // polling; after the wait it would be too late.
        if (!l.client->progress.empty() && title.empty())
          title = l.client->progress.front().title;
        // An empty list alone would also be true before the indexing begins. Two received
        // messages, at least a "begin" and an "end", rule that out.
        return received(*l.client, "$/progress") >= 2 && l.client->progress.empty();
      },
      60));
  EXPECT_GE(received(*l.client, "window/workDoneProgress/create"), 1);
  if (!title.empty()) {  // seen only when "begin" and "end" came in different drains
    EXPECT_EQ(title, "indexing");
  }
}

// A clangd killed with SIGKILL: its diagnostics cleared, a restart after about a second, and the
// document published again by the new run.
TEST(Real_Server, KilledClangdRestarts) {
  Real_Project p(std::vector<std::pair<std::string, std::string>>{{"main.cpp", "int main() { return 0 }\n"}});
  Live_Client l;
  l.create(lsp_test::server_config("/usr/bin/clangd", {"--log=error"}), p.root);
  lsp_test::Doc doc("int main() { return 0 }\n");
  lsp::document_open(*l.client, p.root + "/main.cpp", "cpp", doc.root(), doc.b->storage, 1);
  lsp::launch(*l.client);
  ASSERT_TRUE(l.until(
      "diagnostics", [&] { return l.client->diagnosed.size() == 1; }, 60));
  // Marks where the events of the first run end, so that its own publish is not taken for the
  // clearing after the kill.
  const size_t events_before = l.events.size();
  ASSERT_EQ(kill(l.client->transport->pid, SIGKILL), 0);
  ASSERT_TRUE(l.until(
      "Restarting", [&] { return l.client->state == State::Restarting; }, 60));
  // Taken when this thread sees the loss, which is later than the loss itself. That is why the
  // check below asks for 900 ms and not for the full second.
  const int64_t lost = lsp::monotonic_raw_ns();
  EXPECT_TRUE(l.client->diagnosed.empty());
  bool cleared = false;
  for (size_t i = events_before; i < l.events.size(); i++)
    cleared |= l.events[i].kind == lsp::Client_Event_Kind::Diagnostics;
  EXPECT_TRUE(cleared);
  EXPECT_EQ(notes_without_starts(*l.client).back(), "restarting in 1000 ms");
  ASSERT_TRUE(l.until(
      "relaunched", [&] { return l.client->generation == 2; }, 60));
  EXPECT_GE(lsp::monotonic_raw_ns() - lost, 900'000'000);
  ASSERT_TRUE(l.until(
      "diagnostics again", [&] { return l.client->diagnosed.size() == 1; }, 60));
  EXPECT_EQ(l.client->state, State::Running);
}

// pyright (npm package, pinned in package.json) asks for its settings with
// "workspace/configuration" and gets them from the configured "settings": in strict mode it
// reports a parameter without a type, which its default mode does not.
TEST(Real_Server, PyrightReadsItsSettings) {
  // getenv gives null when the variable is not set, and a std::string cannot be built from null,
  // hence the fallback to an empty text below.
  const char *path = std::getenv("PATH");
  std::optional<std::string> program = lsp::find_executable(
      "pyright-langserver", std::string(path ? path : "") + ":" + std::string(ORVEX_SOURCE_DIR) + "/node_modules/.bin");
  if (!program)
    GTEST_SKIP() << "pyright-langserver is missing (tools/bootstrap installs it)";
  Real_Project p(std::vector<std::pair<std::string, std::string>>{{"m.py", "def f(x):\n    return x\n"}});
  Live_Client l;
  lsp::Server_Config config = lsp_test::server_config(*program, {"--stdio"});
  config.settings = R"({"python":{"analysis":{"typeCheckingMode":"strict"}}})";
  l.create(config, p.root);
  lsp_test::Doc doc("def f(x):\n    return x\n");
  lsp::document_open(*l.client, p.root + "/m.py", "python", doc.root(), doc.b->storage, 1);
  lsp::launch(*l.client);
  // The diagnostics are read before the fixture frees the events' messages.
  std::vector<std::string> codes;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The codes add up over all publishes, so an early list without the strict finding does no harm;
  // the loop goes on until one has it or the time is up.
  auto strict = [&] { return std::find(codes.begin(), codes.end(), "reportMissingParameterType") != codes.end(); };
  // The order within a pass matters: the update produces events, the codes are copied out as
  // strings, and only then does collect take the events away.
  while (!strict() && std::chrono::steady_clock::now() < deadline) {
    lsp::client_update(*l.client);
    for (const lsp::Client_Event &e : l.client->events)
      if (e.kind == lsp::Client_Event_Kind::Diagnostics && e.diagnostics)
        for (const lsp::Diagnostic &d : e.diagnostics->diagnostics) codes.emplace_back(d.code);
    l.collect();
    std::unique_lock lock(l.woken.mutex);
    // The wait has no predicate, because a wake-up that is missed or comes for nothing costs at
    // most 20 ms before the next update.
    l.woken.condition.wait_for(lock, std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(strict()) << testing::PrintToString(codes) << " " << l.client->failure;
  // The finding shows that the strict setting took effect; this shows that the server asked for it
  // by request.
  EXPECT_GE(received(*l.client, "workspace/configuration"), 1);
}

}
