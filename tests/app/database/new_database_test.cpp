// The Add Database dialog's fields turned into a record: every refusal, the default names, the
// home folder, the kinds that are always or never read-only, and the greedy wrapping of its texts.
#include "app/database/add_database.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "support/temp_dir.h"

namespace {

using app::Db_Location;

struct Home {
  std::string was;
  bool had;
  explicit Home(const std::string &home) {
    const char *h = std::getenv("HOME");
    had = h != nullptr;
    was = h ? h : "";
    setenv("HOME", home.c_str(), 1);
  }
  ~Home() {
    if (had)
      setenv("HOME", was.c_str(), 1);
    else
      unsetenv("HOME");
  }
};

TEST(NewDatabase, MessagesAndRecords) {
  test_support::Temp_Dir dir;
  const std::string file = dir.write("sales.duckdb", "x");
  Home home(dir.path.string());
  const std::vector<std::string> taken = {"Sales", "memory 2", "dup"};
  struct Row {
    Db_Location kind;
    std::string name, field;
    bool read_only;
    std::string error;      // empty: accepted
    std::string want_name;  // when accepted
    std::string type, path;
    bool want_read_only;
  };
  const std::string d = dir.path.string();
  const Row rows[] = {
      {Db_Location::Local, "", "", false, "It needs the path of a database file."},
      {Db_Location::Local, "", "   ", false, "It needs the path of a database file."},
      {Db_Location::Sqlite, "", "\t", false, "It needs the path of a database file."},
      {Db_Location::Local, "", "data/x.duckdb", false, "Give the full path, or one starting with ~."},
      {Db_Location::Local, "", "~x.duckdb", false, "Give the full path, or one starting with ~."},
      {Db_Location::Local, "", d + "/none.duckdb", true,
       "There's no database at " + d + "/none.duckdb to open read-only."},
      {Db_Location::Local, "", "~/none.duckdb", true,
       "There's no database at " + d + "/none.duckdb to open read-only."},
      // Without read-only the engine makes the file on attach.
      {Db_Location::Local, "", d + "/none.duckdb", false, "", "none", "duckdb", d + "/none.duckdb", false},
      {Db_Location::Local, "", "  ~/sales.duckdb ", true, "", "sales 2", "duckdb", file, true},
      {Db_Location::Local, "", "~/sub/dir/a.b.duckdb", false, "", "a.b", "duckdb", d + "/sub/dir/a.b.duckdb", false},
      {Db_Location::Local, "", "/x/.hidden", false, "", ".hidden", "duckdb", "/x/.hidden", false},
      {Db_Location::Local, "", "~/", false, "", "database", "duckdb", d + "/", false},
      {Db_Location::Sqlite, " Notes ", "/n/notes.sqlite", false, "", "Notes", "sqlite", "/n/notes.sqlite", false},
      {Db_Location::Url, "", "://x.duckdb", false, "It needs a URL, such as https://\u2026 or s3://\u2026."},
      {Db_Location::Url, "", "https://", false, "It needs a URL, such as https://\u2026 or s3://\u2026."},
      {Db_Location::Url, "", "example.com/a.duckdb", false, "It needs a URL, such as https://\u2026 or s3://\u2026."},
      {Db_Location::Url, "", "https://h.example/data/big.duckdb?v=2.1", false, "", "big", "duckdb",
       "https://h.example/data/big.duckdb?v=2.1", true},
      {Db_Location::Url, "", "s3://bucket/sales.duckdb", false, "", "sales 2", "duckdb", "s3://bucket/sales.duckdb",
       true},
      {Db_Location::Url, "", "gs://bucket", false, "", "bucket", "duckdb", "gs://bucket", true},
      {Db_Location::Memory, "", "ignored", true, "", "memory 3", "duckdb", "", false},
      {Db_Location::Memory, "scratch", "", false, "", "scratch", "duckdb", "", false},
      {Db_Location::Postgres, "", "", false, "It needs a connection string."},
      {Db_Location::Postgres, "", "postgresql://ann:pw@db.example:5433", false,
       "Its connection string needs a host and a database."},
      {Db_Location::Mysql, "", "user=ann dbname=shop", false, "Its connection string needs a host and a database."},
      {Db_Location::Bigquery, "", "", false, "It needs a project ID."},
      {Db_Location::Bigquery, "", " my-proj ", true, "", "my-proj", "bigquery", "project=my-proj", false},
      {Db_Location::Snowflake, "", "", false, "It needs a connection string."},
      {Db_Location::Snowflake, "", "account=ac user=u", false,
       "Its connection string needs an account, a user and a database."},
      {Db_Location::Snowflake, "", "user=u database=d", false,
       "Its connection string needs an account, a user and a database."},
      // Names: a typed one must be free as typed (any case; the reserved ones too).
      {Db_Location::Memory, "sales", "", false, "'sales' is taken by another database."},
      {Db_Location::Memory, "SYSTEM", "", false, "'SYSTEM' is taken by another database."},
      {Db_Location::Memory, "temp", "", false, "'temp' is taken by another database."},
      {Db_Location::Memory, "Memory", "", false, "'Memory' is taken by another database."},
      {Db_Location::Memory, "orvex", "", false, "'orvex' is taken by another database."},
      {Db_Location::Local, " DUP ", "/a/b.duckdb", false, "'DUP' is taken by another database."},
  };
  for (const Row &r : rows) {
    app::New_Database made = app::new_database(r.kind, r.name, r.field, r.read_only, taken);
    std::string what = std::string(app::LOCATIONS[int(r.kind)].title) + " '" + r.name + "' '" + r.field + "'";
    EXPECT_EQ(made.error, r.error) << what;
    if (!r.error.empty()) {
      EXPECT_EQ(made.record.name, "") << what;
      EXPECT_EQ(made.record.type, "") << what;
      EXPECT_EQ(made.password, "") << what;
      continue;
    }
    EXPECT_EQ(made.record.name, r.want_name) << what;
    EXPECT_EQ(made.record.type, r.type) << what;
    EXPECT_EQ(made.record.path, r.path) << what;
    EXPECT_EQ(made.record.read_only, r.want_read_only) << what;
  }
}

TEST(NewDatabase, RemoteKindsSplitThePasswordOut) {
  const std::vector<std::string> none;
  app::New_Database pg =
      app::new_database(Db_Location::Postgres, "", "postgresql://ann:s%40cret@db.example:5433/shop", true, none);
  ASSERT_EQ(pg.error, "");
  EXPECT_EQ(pg.record.name, "shop");
  EXPECT_EQ(pg.record.type, "postgres");
  EXPECT_EQ(pg.record.host, "db.example");
  EXPECT_EQ(pg.record.port, 5433);
  EXPECT_EQ(pg.record.database, "shop");
  EXPECT_EQ(pg.record.user, "ann");
  EXPECT_EQ(pg.record.path, "") << "the connection string itself is not kept";
  EXPECT_FALSE(pg.record.read_only) << "a PostgreSQL connection is never read-only here";
  EXPECT_EQ(pg.password, "s@cret");

  app::New_Database my =
      app::new_database(Db_Location::Mysql, "", "host=h port=3306 database=shop user=u password='p w'", true, none);
  ASSERT_EQ(my.error, "");
  EXPECT_EQ(my.record.type, "mysql");
  EXPECT_EQ(my.record.port, 3306);
  EXPECT_FALSE(my.record.read_only) << "MySQL never";
  EXPECT_EQ(my.password, "p w");

  app::New_Database sf = app::new_database(
      Db_Location::Snowflake, "", "account=ac user=u password=pw warehouse=wh role=r database=sales", false, none);
  ASSERT_EQ(sf.error, "");
  EXPECT_EQ(sf.record.name, "sales");
  EXPECT_EQ(sf.record.type, "snowflake");
  EXPECT_EQ(sf.record.account, "ac");
  EXPECT_EQ(sf.record.warehouse, "wh");
  EXPECT_EQ(sf.record.role, "r");
  EXPECT_EQ(sf.record.host, "");
  EXPECT_EQ(sf.record.port, 0);
  EXPECT_TRUE(sf.record.read_only) << "Snowflake always";
  EXPECT_EQ(sf.password, "pw");

  // A refused string returns no password although it had one.
  app::New_Database refused =
      app::new_database(Db_Location::Postgres, "", "postgresql://ann:pw@db.example", false, none);
  EXPECT_NE(refused.error, "");
  EXPECT_EQ(refused.password, "");
}

TEST(NewDatabase, TwoMemoryDatabasesInARow) {
  std::vector<std::string> taken;
  app::New_Database first = app::new_database(Db_Location::Memory, "", "", false, taken);
  EXPECT_EQ(first.record.name, "memory 2");
  taken.push_back(first.record.name);
  app::New_Database second = app::new_database(Db_Location::Memory, "", "", false, taken);
  EXPECT_EQ(second.record.name, "memory 3");
}

TEST(NewDatabase, WithoutAHomeTheTildeIsRefused) {
  Home home("");
  app::New_Database made = app::new_database(Db_Location::Local, "", "~/a.duckdb", false, {});
  EXPECT_EQ(made.error, "Give the full path, or one starting with ~.");
}

TEST(NewDatabase, FocusOrders) {
  EXPECT_EQ(app::focus_order(Db_Location::Local), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(app::focus_order(Db_Location::Sqlite), app::LOCAL_FIELDS);
  EXPECT_EQ(app::focus_order(Db_Location::Memory), (std::vector<int>{0, 1, 5, 6}));
  for (Db_Location k :
       {Db_Location::Url, Db_Location::Postgres, Db_Location::Mysql, Db_Location::Bigquery, Db_Location::Snowflake})
    EXPECT_EQ(app::focus_order(k), (std::vector<int>{0, 1, 2, 5, 6}));
  for (const app::Location_Row &row : app::LOCATIONS) EXPECT_EQ(*row.label == 0, *row.placeholder == 0) << row.title;
}

// One unit per byte: widths are byte counts.
float bytes(std::string_view s) { return float(s.size()); }

TEST(Wrapped, GreedyAtBlanksAtLineBreaksAndWithinWordsTooLong) {
  struct Row {
    const char *text;
    float width;
    std::vector<std::string> lines;
  };
  const Row rows[] = {
      {"", 10, {""}},
      {"short", 10, {"short"}},
      {"exactly10!", 10, {"exactly10!"}},
      {"aaa bbb ccc", 7, {"aaa bbb", "ccc"}},
      {"aaa bbb ccc", 6, {"aaa", "bbb", "ccc"}},
      {"aaa   bbb", 4, {"aaa", "bbb"}},
      {"unbreakable-word and more", 5, {"unbre", "akabl", "e-wor", "d and", "more"}},
      {"ab unbreakable-word cd", 5, {"ab", "unbre", "akabl", "e-wor", "d cd"}},
      {"one two three four five", 9, {"one two", "three", "four five"}},
      // An engine's message of several lines, a URL wider than the form.
      {"IO Error: no network\nSee https://x.example/a/b",
       12,
       {"IO Error: no", "network", "See", "https://x.ex", "ample/a/b"}},
      {"a\n\nb", 10, {"a", "", "b"}},
      {"ends here\n", 20, {"ends here"}},
      // Broken between characters, never inside one (two bytes each).
      {"\u00e9\u00e9\u00e9", 4, {"\u00e9\u00e9", "\u00e9"}},
      {"\u00e9\u00e9\u00e9", 1, {"\u00e9", "\u00e9", "\u00e9"}},
  };
  for (const Row &r : rows) {
    std::vector<std::string_view> got = app::wrapped(r.text, r.width, bytes);
    std::vector<std::string> lines(got.begin(), got.end());
    EXPECT_EQ(lines, r.lines) << r.text << " at " << r.width;
    for (std::string_view line : got)
      EXPECT_TRUE(line.data() >= r.text && line.data() + line.size() <= r.text + std::strlen(r.text)) << "a slice";
  }
}

}
