// The saved database store on temporary folders: the files' exact text, the reading of current,
// older and hand-written (JSON5) files, the conversion with the move of old script folders, names,
// and saves that never leave a torn file.
#include "app/database/database_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/dialogs.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using app::db_shared;

// A file that cannot be opened gives an empty string, so comparing the result with known non-empty
// text also proves that the file exists. Binary mode keeps the bytes as they are on disk, which
// the exact-text tests rely on.
std::string slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A store over a temporary database folder, loaded fresh.
struct Store {
  // Must stay declared before folder, whose initializer reads it.
  test_support::Temp_Dir dir;
  std::string folder = dir / "database";
  // db_shared is global, so whatever the previous test left is dropped before the folder changes.
  // Nothing is read from disk here: a test first writes its files and then calls load().
  Store() {
    app::db_store_destroy();
    db_shared.folder = folder;
    fs::create_directories(folder);
  }
  ~Store() {
    app::db_store_destroy();
    db_shared.folder.clear();
  }
  void write(const std::string &name, const std::string &text) { dir.write("database/" + name, text); }
  std::string read(const std::string &name) { return slurp(folder + "/" + name); }
  // Gives the names in the order of the shared list, so comparing the result checks order as well
  // as content.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const app::Db_Connection *c : db_shared.connections) out.push_back(c->saved.name);
    return out;
  }
  // Loads, with standard error captured.
  std::string load() {
    // An empty result means the load printed no complaint. To load the same folder twice, call
    // db_store_destroy() in between, as the upgrade test does.
    testing::internal::CaptureStderr();
    app::db_store();
    return testing::internal::GetCapturedStderr();
  }
};

TEST(DatabaseStore, FilesAreWrittenByteForByte) {
  // An empty list still has a line break between its brackets.
  EXPECT_EQ(app::connections_text({}), "[\n]");
  EXPECT_EQ(app::credentials_text({}), "[\n]");
  app::Db_Saved duck;
  duck.name = "local \"db\"";
  duck.type = "duckdb";
  duck.path = "/data/a.duckdb";
  app::Db_Saved snow;
  snow.name = "wh";
  snow.type = "snowflake";
  snow.read_only = true;
  snow.port = 443;
  snow.database = "sales";
  snow.user = "ann";
  snow.account = "acme";
  snow.warehouse = "big";
  snow.role = "analyst";
  // The text for the duckdb row stops at user, while the snowflake row, which has them filled in,
  // goes on with account, warehouse and role. Empty strings, zero and false are written out for
  // the members before those three.
  EXPECT_EQ(
      app::connections_text({duck, snow}),
      "[\n\t{\n\t\t\"name\": \"local \\\"db\\\"\",\n\t\t\"type\": \"duckdb\",\n\t\t\"path\": \"/data/a.duckdb\",\n"
      "\t\t\"read_only\": false,\n\t\t\"host\": \"\",\n\t\t\"port\": 0,\n\t\t\"database\": \"\",\n\t\t\"user\": "
      "\"\"\n\t},\n"
      "\t{\n\t\t\"name\": \"wh\",\n\t\t\"type\": \"snowflake\",\n\t\t\"path\": \"\",\n\t\t\"read_only\": true,\n"
      "\t\t\"host\": \"\",\n\t\t\"port\": 443,\n\t\t\"database\": \"sales\",\n\t\t\"user\": \"ann\",\n"
      "\t\t\"account\": \"acme\",\n\t\t\"warehouse\": \"big\",\n\t\t\"role\": \"analyst\"\n\t}\n]");
  EXPECT_EQ(app::credentials_text({{"lake", "s3", "s3://bucket/"}}),
            "[\n\t{\n\t\t\"name\": \"lake\",\n\t\t\"type\": \"s3\",\n\t\t\"scope\": \"s3://bucket/\"\n\t}\n]");
  // c2 is put before c1 on purpose: the text must keep the order of the entries and not sort them
  // by key.
  app::Db_Upgrade u;
  u.folders = {{"c2", "z"}, {"c1", "a"}};
  u.names = {{"c1", "Sales"}};
  EXPECT_EQ(app::upgrade_text(u),
            "{\n\t\"folders\": {\n\t\t\"c2\": \"z\",\n\t\t\"c1\": \"a\"\n\t},\n\t\"names\": {\n\t\t\"c1\": "
            "\"Sales\"\n\t}\n}");
}

TEST(DatabaseStore, CurrentFileInJson5LoadsWithoutARewrite) {
  Store s;
  // Not strict JSON: it has a comment, bare keys, single quotes, trailing commas and a member the
  // store does not know.
  const std::string text =
      "// by hand\n[{name: 'Sales', type: \"postgres\", host: 'db', port: 5432, user: 'ann', extra: [1],},]";
  s.write("connections.json", text);
  EXPECT_EQ(s.load(), "");
  EXPECT_EQ(s.names(), std::vector<std::string>{"Sales"});
  EXPECT_EQ(db_shared.connections[0]->saved.port, 5432);
  EXPECT_EQ(db_shared.connections[0]->saved.host, "db");
  // Equal bytes show that loading alone did not save. A rewrite would lose the hand-written
  // comment and the unknown member.
  EXPECT_EQ(s.read("connections.json"), text);
}

TEST(DatabaseStore, RowsAreConvertedAndTheFileRewritten) {
  struct Row {
    const char *what;
    std::string file;
    std::vector<std::string> names;
  };
  // Each file needs some conversion. The name Memory is taken even with no such row left, so a
  // "memory" row with a path is kept as "memory 2"; "sales" after "Sales" becomes "sales 2"
  // because names are compared without regard to case.
  const Row rows[] = {
      {"the implicit memory row is dropped",
       "[{\"name\": \"Memory\", \"type\": \"duckdb\"}, {\"name\": \"a\", \"type\": \"duckdb\"}]",
       {"a"}},
      {"memory with a path", "[{\"name\": \"memory\", \"type\": \"duckdb\", \"path\": \"/x.duckdb\"}]", {"memory 2"}},
      {"names equal but for case",
       "[{\"name\": \"Sales\", \"type\": \"duckdb\"}, {\"name\": \"sales\", \"type\": \"duckdb\"}]",
       {"Sales", "sales 2"}},
      {"no type", "[{\"name\": \"t\"}]", {"t"}},
      {"a row with neither name nor id", "[{\"type\": \"duckdb\"}, {\"name\": \"b\"}]", {"b"}},
  };
  for (const Row &r : rows) {
    // A new store for each row, so that connections and files of one case cannot reach the next.
    Store s;
    s.write("connections.json", r.file);
    EXPECT_EQ(s.load(), "") << r.what;
    EXPECT_EQ(s.names(), r.names) << r.what;
    std::string rewritten = s.read("connections.json");
    // Two checks are needed: the text must differ from the input, which proves that a save took
    // place, and it must equal what the loaded connections serialize to, which proves that disk
    // and memory agree.
    EXPECT_NE(rewritten, r.file) << r.what;
    std::vector<app::Db_Saved> saved;
    for (const app::Db_Connection *c : db_shared.connections) saved.push_back(c->saved);
    EXPECT_EQ(rewritten, app::connections_text(saved)) << r.what;
    // Covers the row that came without a type: loading has to fill one in.
    for (const app::Db_Saved &c : saved) EXPECT_FALSE(c.type.empty()) << r.what;
  }
}

TEST(DatabaseStore, AnOldRowWithAnIdMovesItsScriptsAndRecordsBothMaps) {
  Store s;
  // c1 has an empty name and so takes its id as its name. c2 keeps the name "sales".
  s.write("connections.json",
          "[{\"id\": \"c1\", \"name\": \"\", \"type\": \"postgres\"}, {\"id\": \"c2\", \"name\": \"sales\", \"type\": "
          "\"duckdb\"}]");
  s.write("scripts/c1/q.sql", "select 1");
  s.write("scripts/c2/r.sql", "select 2");
  // Occupies the folder that c2 would move to. The clash ignores case, so the scripts go to "sales
  // 2" while the connection is still called "sales"; this is why names and folders are recorded as
  // two separate maps.
  fs::create_directories(s.folder + "/queries/Sales");
  std::string err = s.load();
  EXPECT_EQ(s.names(), (std::vector<std::string>{"c1", "sales"}));
  EXPECT_EQ(s.read("queries/c1/q.sql"), "select 1");
  EXPECT_EQ(s.read("queries/sales 2/r.sql"), "select 2");  // beside the Sales already there
  EXPECT_FALSE(fs::exists(s.folder + "/scripts"));
  EXPECT_EQ(err, "");
  // find_in returns a pointer, which has to be tested before it is dereferenced.
  ASSERT_TRUE(app::find_in(db_shared.upgrade.names, "c1"));
  EXPECT_EQ(*app::find_in(db_shared.upgrade.names, "c1"), "c1");
  EXPECT_EQ(*app::find_in(db_shared.upgrade.names, "c2"), "sales");
  EXPECT_EQ(*app::find_in(db_shared.upgrade.folders, "c1"), "c1");
  EXPECT_EQ(*app::find_in(db_shared.upgrade.folders, "c2"), "sales 2");
  EXPECT_EQ(s.read("upgrade.json"), app::upgrade_text(db_shared.upgrade));
  // The next start keeps the maps.
  app::db_store_destroy();
  // By now the scripts folder is gone and the rows have been converted, so the maps can only come
  // from upgrade.json.
  s.load();
  EXPECT_EQ(*app::find_in(db_shared.upgrade.folders, "c2"), "sales 2");
}

TEST(DatabaseStore, ScriptsIsRemovedOnlyWhenEmpty) {
  Store s;
  // A loose file directly under scripts belongs to no subfolder and is not moved, which keeps the
  // folder from becoming empty.
  s.write("scripts/notes.txt", "kept");
  // No connection matches x, yet its folder moves all the same and keeps its name.
  s.write("scripts/x/a.sql", "a");
  std::string err = s.load();
  EXPECT_EQ(s.read("queries/x/a.sql"), "a");
  EXPECT_EQ(s.read("scripts/notes.txt"), "kept");
  EXPECT_NE(err.find("orvex: " + s.folder + "/scripts still holds files; left as it is"), std::string::npos) << err;
}

TEST(DatabaseStore, AFileThatIsNotAnArrayIsIgnoredAndKeptBesideTheNextSave) {
  Store s;
  const std::string text = "{\"name\": \"x\"}";
  s.write("connections.json", text);
  std::string err = s.load();
  EXPECT_EQ(err, "orvex: " + s.folder + "/connections.json is not valid; ignoring it\n");
  EXPECT_TRUE(db_shared.connections.empty());
  // Loading leaves the rejected file in place; it is the next save that puts its text into
  // connections.json.invalid.
  EXPECT_EQ(s.read("connections.json"), text);
  app::Db_Saved row;
  row.name = "new";
  row.type = "duckdb";
  // Captured only to keep the output of the save out of the test log; the text is not checked.
  testing::internal::CaptureStderr();
  app::db_connection_new(row);
  app::db_save();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(s.read("connections.json.invalid"), text);
  // The rejected file contributed no rows, so the new connection is the only one saved.
  EXPECT_EQ(s.read("connections.json"), app::connections_text({row}));
  // A member of the wrong type makes the file invalid too.
  Store t;
  // t has taken over db_shared while s is still in scope, so the checks on the shared list now
  // concern t's folder. The port here is a string where a number is expected.
  t.write("connections.json", "[{\"name\": \"x\", \"port\": \"5432\"}]");
  EXPECT_NE(t.load(), "");
  EXPECT_TRUE(db_shared.connections.empty());
}

TEST(DatabaseStore, Credentials) {
  Store s;
  // Two of the five rows survive, and the others go without a message: "up" has its type in
  // capitals, "PROD" repeats "prod" apart from case, and one row has no name. The gcs type of
  // "PROD" does not save it, as the name alone decides.
  s.write("credentials.json",
          "[{\"name\": \"up\", \"type\": \"S3\"}, {\"name\": \"prod\", \"type\": \"s3\", \"scope\": \"s3://a\"}, "
          "{\"name\": \"PROD\", \"type\": \"gcs\"}, {\"name\": \"\", \"type\": \"r2\"}, {\"name\": \"hf\", \"type\": "
          "\"huggingface\"}]");
  EXPECT_EQ(s.load(), "");
  ASSERT_EQ(db_shared.credentials.size(), 2u);
  EXPECT_EQ(db_shared.credentials[0]->name, "prod");
  EXPECT_EQ(db_shared.credentials[0]->scope, "s3://a");
  EXPECT_EQ(db_shared.credentials[1]->name, "hf");
}

TEST(DatabaseStore, Names) {
  struct Row {
    std::vector<std::string> taken;
    std::string name, want;
  };
  // Some names are refused even when nothing is taken, in whatever case they are typed. Numbering
  // starts at 2 and skips numbers in use, again ignoring case: with "a", "a 2" and "A 3" taken,
  // "a" becomes "a 4".
  const Row rows[] = {
      {{}, "orders", "orders"},          {{}, "ORVEX", "ORVEX 2"}, {{}, "Memory", "Memory 2"},
      {{}, "system", "system 2"},        {{}, "TEMP", "TEMP 2"},   {{"Sales"}, "sales", "sales 2"},
      {{"a", "a 2", "A 3"}, "a", "a 4"},
  };
  for (const Row &r : rows) EXPECT_EQ(app::unique_connection_name(r.taken, r.name), r.want) << r.name;
  // A slash or colon turns into a dash wherever it stands, a dot only at the start, so "a.b" stays
  // as it is.
  EXPECT_EQ(app::folder_name(":memory"), "-memory");
  EXPECT_EQ(app::folder_name(".hidden"), "-hidden");
  EXPECT_EQ(app::folder_name("a.b"), "a.b");
  EXPECT_EQ(app::folder_name("x/y:z"), "x-y-z");
}

// A child saving in a loop, killed at random moments hundreds of times: the file is always one of
// the two lists whole.
TEST(DatabaseStore, ASaveKilledMidWayNeverLeavesATornFile) {
  Store s;
  // The two lists differ greatly in length, so a partly written or mixed file cannot equal either
  // text.
  std::vector<app::Db_Saved> small(1), large(400);
  small[0] = {"one", "duckdb"};
  for (size_t i = 0; i < large.size(); i++)
    large[i] = {"connection number " + std::to_string(i), "postgres", "", false, "host.example", 5432, "db", "user"};
  const std::string small_text = app::connections_text(small), large_text = app::connections_text(large);
  s.write("connections.json", small_text);
  for (int round = 0; round < 200; round++) {
    // The child sends one byte after each finished save, which lets the parent time the kill by
    // saves instead of by the clock.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child works on its own copy of db_shared, so nothing it does to the list shows in the
    // parent. Its loop has no exit: SIGKILL ends it, and it does not return into the test
    // framework.
    if (child == 0) {
      close(ready[0]);
      app::db_store_destroy();
      db_shared.folder = s.folder;
      db_shared.loaded = true;
      for (int i = 0;; i++) {
        // Even passes save the large list and odd ones the small, so each save replaces the file
        // with different text.
        for (const app::Db_Saved &row : i % 2 ? small : large)
          db_shared.connections.push_back(new app::Db_Connection{row});
        app::db_save();
        // The shared list holds plain pointers, so the rows are deleted before the vector is
        // cleared for the next pass.
        for (app::Db_Connection *c : db_shared.connections) delete c;
        db_shared.connections.clear();
        (void)!write(ready[1], "s", 1);
      }
    }
    // With the parent's copy of the write end closed, a child that dies early makes read return 0
    // and the assertion fails, instead of the test hanging.
    close(ready[1]);
    char c;
    // Waits for one, two or three saves by round. After one the child is on its way to the small
    // list, after two to the large, so kills fall on replacements in both directions.
    for (int saves = 1 + round % 3; saves > 0; saves--) ASSERT_EQ(read(ready[0], &c, 1), 1);
    kill(child, SIGKILL);
    // Also makes sure the child is gone before the file is read.
    waitpid(child, nullptr, 0);
    close(ready[0]);
    std::string now = s.read("connections.json");
    ASSERT_TRUE(now == small_text || now == large_text) << "round " << round << ": " << now.size() << " bytes";
  }
  // A killed save may leave its temporary file behind, recognised by .orvex-save in the name.
  // Other files are not expected.
  for (const fs::directory_entry &e : fs::directory_iterator(s.folder))
    EXPECT_TRUE(e.path().filename() == "connections.json" ||
                e.path().filename().string().find(".orvex-save") != std::string::npos)
        << e.path();
}

// A write that fails (the file size limit) keeps the old file and says so in an alert.
TEST(DatabaseStore, AFailingSaveKeepsTheOldFileAndAlerts) {
  Store s;
  const std::string old_text = app::connections_text({{"kept", "duckdb"}});
  s.write("connections.json", old_text);
  // The size limit and the ignored signal apply to a whole process, so they are set in a child and
  // leave the other tests alone.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exceeding the limit raises SIGXFSZ, which by default ends the process. Once it is ignored,
    // the write returns an error that the save can handle.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{1024, 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    // Static, so that the lambda can use it without a capture.
    static std::string alerted;
    platform::alert_answerer = [](const platform::Alert &a) {
      alerted = a.message + "|" + a.informative;
      return 0;
    };
    db_shared.loaded = true;
    // A hundred rows come to far more than the 1024 bytes allowed, so the save must hit the limit.
    for (int i = 0; i < 100; i++)
      db_shared.connections.push_back(
          new app::Db_Connection{{"a long name for connection " + std::to_string(i), "duckdb"}});
    app::db_save();
    // The verdict travels in the exit status, because a failed expectation in the child would not
    // be counted in the parent. _exit also skips destructors, so the child's copy of the store is
    // not torn down.
    _exit(alerted == "Could not save the database connections|" + s.folder + "/connections.json" ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(s.read("connections.json"), old_text);
}

}  // namespace

namespace {

// A document saved in an old script folder reopens under the query folder its scripts moved to.
TEST(DatabaseStore, DocumentsOfOldScriptFoldersAreFoundWhereTheyMoved) {
  Store s;
  s.write("connections.json", "[{\"id\": \"c7\", \"name\": \"Sales\", \"type\": \"duckdb\"}]");
  s.write("scripts/c7/weekly.sql", "select 1");
  s.load();
  // The path is translated through the recorded folder map, here from c7 to Sales.
  EXPECT_EQ(app::moved_script_path(s.folder + "/scripts/c7/weekly.sql"), s.folder + "/queries/Sales/weekly.sql");
  EXPECT_EQ(s.read("queries/Sales/weekly.sql"), "select 1");
  // An empty string means there is no move to follow: an unknown script folder, a scripts folder
  // outside this database folder, or a path already in its new place.
  EXPECT_EQ(app::moved_script_path(s.folder + "/scripts/nope/x.sql"), "");
  EXPECT_EQ(app::moved_script_path(s.dir / "elsewhere/scripts/c7/x.sql"), "");
  EXPECT_EQ(app::moved_script_path(s.folder + "/queries/Sales/weekly.sql"), "");
}

}  // namespace
