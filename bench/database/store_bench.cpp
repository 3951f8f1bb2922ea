// Keyring get, set and rename beside secret-tool doing the same on the same daemon (run it under
// tools/run-dbus: without a Secret Service those cases say so and stop), and loading a store of
// 1,000 connections and 1,000 credentials in the older format, with its rewrite.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/database/database_store.h"
#include "platform/keyring.h"

// posix_spawnp gets this environment below, so the child sees the same session variables, such as
// the D-Bus address, and talks to the same daemon.
extern char **environ;

namespace {

// The probe is a real write: it leaves an entry "bench" behind, which the get and rename cases
// then read. SkipWithError does not leave the calling function, so a caller has to return on
// false.
bool keyring_ready(benchmark::State &state) {
  std::string error = platform::keychain_set(platform::DATABASE_SERVICE, "bench", "x");
  if (!error.empty())
    state.SkipWithError(("no Secret Service (run under tools/run-dbus): " + error).c_str());
  return error.empty();
}

// Finds argv[0] on the PATH, runs it and waits for its end. The result is the raw wait status, not
// the exit code (exit code 1 comes back as 256), or -1 if nothing was started. argv must hold at
// least the program's name.
int run(const std::vector<std::string> &argv) {
  std::vector<char *> args;
  // The pointers borrow from argv's strings, which stay alive until the call returns.
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With /dev/null as input the child meets end of file at once instead of waiting on the
  // terminal; its output is dropped so that a looked-up value does not land in the benchmark's
  // report. Errors still show.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int status = -1;
  // pid is set only when the spawn returns 0, so only then is there a child to wait for.
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0)
    waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return status;
}

void Keyring_Get_Orvex(benchmark::State &state) {
  if (!keyring_ready(state))
    return;
  for (auto _ : state) benchmark::DoNotOptimize(platform::keychain_get(platform::DATABASE_SERVICE, "bench").found);
}
void Keyring_Get_SecretTool(benchmark::State &state) {
  if (!keyring_ready(state))
    return;
  for (auto _ : state)
    run({"secret-tool", "lookup", "service", std::string(platform::DATABASE_SERVICE), "account", "bench"});
}
void Keyring_Set_Orvex(benchmark::State &state) {
  if (!keyring_ready(state))
    return;
  for (auto _ : state) platform::keychain_set(platform::DATABASE_SERVICE, "bench", "secret value");
}
void Keyring_Set_SecretTool(benchmark::State &state) {
  if (!keyring_ready(state))
    return;
  // secret-tool reads the secret from standard input: /dev/null stores an empty one.
  for (auto _ : state)
    run({"secret-tool", "store", "--label=bench", "service", std::string(platform::DATABASE_SERVICE), "account",
         "bench"});
}
// A rename is a get, a set and a delete; secret-tool does it as three runs.
void Keyring_Rename_Orvex(benchmark::State &state) {
  if (!keyring_ready(state))
    return;
  // Each call starts from "bench", which keyring_ready has just written. The names then swap on
  // every pass, so each rename finds the entry where the one before left it.
  bool forth = true;
  for (auto _ : state) {
    platform::keychain_rename(forth ? "bench" : "bench 2", forth ? "bench 2" : "bench");
    forth = !forth;
  }
}
void Keyring_Rename_SecretTool(benchmark::State &state) {
  if (!keyring_ready(state))
    return;
  std::string service(platform::DATABASE_SERVICE);
  for (auto _ : state) {
    run({"secret-tool", "lookup", "service", service, "account", "bench"});
    run({"secret-tool", "store", "--label=bench", "service", service, "account", "bench 2"});
    run({"secret-tool", "clear", "service", service, "account", "bench"});
  }
}
// The CPU column leaves out child processes, so compare the secret-tool cases by the Time column.
BENCHMARK(Keyring_Get_Orvex)->Unit(benchmark::kMillisecond);
BENCHMARK(Keyring_Get_SecretTool)->Unit(benchmark::kMillisecond);
BENCHMARK(Keyring_Set_Orvex)->Unit(benchmark::kMillisecond);
BENCHMARK(Keyring_Set_SecretTool)->Unit(benchmark::kMillisecond);
BENCHMARK(Keyring_Rename_Orvex)->Unit(benchmark::kMillisecond);
BENCHMARK(Keyring_Rename_SecretTool)->Unit(benchmark::kMillisecond);

// 1,000 older rows (ids, no types, one name twice) and 1,000 credentials: the load converts them
// and rewrites connections.json.
void Store_Load_1000(benchmark::State &state) {
  std::string folder = (std::filesystem::temp_directory_path() / "orvex-store-bench").string();
  std::string connections = "[", credentials = "[";
  for (int i = 0; i < 1000; i++) {
    // i % 999 makes the one repeated name: rows 0 and 999 are both "db 0", while their ids differ.
    connections += (i ? ",\n" : "\n") + std::string("{\"id\": \"c") + std::to_string(i) + "\", \"name\": \"db " +
                   std::to_string(i % 999) + "\", \"host\": \"h\", \"port\": 5432}";
    credentials += (i ? ",\n" : "\n") + std::string("{\"name\": \"cred ") + std::to_string(i) +
                   "\", \"type\": \"s3\", \"scope\": \"s3://b/\"}";
  }
  connections += "\n]";
  credentials += "\n]";
  for (auto _ : state) {
    // The load rewrites connections.json, so every pass needs the older files written afresh,
    // outside the timing. The streams are temporaries, closed at the end of their statements, so
    // both files are complete before the load.
    state.PauseTiming();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/connections.json") << connections;
    std::ofstream(folder + "/credentials.json") << credentials;
    app::db_store_destroy();
    app::db_shared.folder = folder;
    state.ResumeTiming();
    app::db_store();
    benchmark::DoNotOptimize(app::db_shared.connections.size());
  }
  // Read before the store is destroyed below; the counts are those of the last pass.
  state.counters["connections"] = double(app::db_shared.connections.size());
  state.counters["credentials"] = double(app::db_shared.credentials.size());
  app::db_store_destroy();
  std::filesystem::remove_all(folder);
}
BENCHMARK(Store_Load_1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
