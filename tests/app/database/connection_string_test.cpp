#include "app/database/connection_string.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <random>
#include <string>

namespace {

using app::Connection_Fields;
using app::parse_connection_string;

std::string fields(const Connection_Fields &f) {
  return "host=" + f.host + " port=" + std::to_string(f.port) + " database=" + f.database + " user=" + f.user +
         " password=" + f.password + " account=" + f.account + " warehouse=" + f.warehouse + " role=" + f.role;
}

Connection_Fields make(std::string host, int64_t port, std::string database, std::string user, std::string password) {
  Connection_Fields f;
  f.host = host;
  f.port = port;
  f.database = database;
  f.user = user;
  f.password = password;
  return f;
}

TEST(ConnectionString, Forms) {
  struct Row {
    const char *what;
    std::string text;
    Connection_Fields want;
  };
  Connection_Fields snowflake;
  snowflake.account = "acme";
  snowflake.user = "ann";
  snowflake.password = "pw";
  snowflake.warehouse = "wh";
  snowflake.database = "sales";
  snowflake.role = "analyst";
  const Row rows[] = {
      {"all five URL fields", "postgresql://ann:secret@db.example.com:5432/shop",
       make("db.example.com", 5432, "shop", "ann", "secret")},
      {"a query string is dropped", "postgresql://ann:secret@db.example.com:5432/shop?sslmode=require",
       make("db.example.com", 5432, "shop", "ann", "secret")},
      {"percent-encoded at-sign", "mysql://ann:p%40ss@h:3306/d", make("h", 3306, "d", "ann", "p@ss")},
      {"bare at-sign splits at the first", "mysql://ann:p@ss@h:3306/d", make("ss@h", 3306, "d", "ann", "p")},
      {"no user information", "postgres://h:1/d", make("h", 1, "d", "", "")},
      {"no database", "postgres://u:p@h:7", make("h", 7, "", "u", "p")},
      {"no port", "postgres://u@h/d", make("h", 0, "d", "u", "")},
      {"further slashes stay in the database", "postgres://h/a/b%2Fc", make("h", 0, "a/b/c", "", "")},
      {"host is taken as written", "postgres://h%41/d", make("h%41", 0, "d", "", "")},
      {"IPv6 host with port", "postgresql://[::1]:5433/x", make("::1", 5433, "x", "", "")},
      {"IPv6 host without port", "postgresql://u@[fe80::1%25eth0]/x", make("fe80::1%25eth0", 0, "x", "u", "")},
      {"nothing after ://", "postgres://", Connection_Fields{}},
      {"blank before :// takes key=value", "name=x url=postgres://h/d", Connection_Fields{}},
      {"key=value with capitals", "HOST=h Port=5 DBName=d USER=u PassWD=p", make("h", 5, "d", "u", "p")},
      {"blank beside = sets nothing", "host = h user= u password =p", Connection_Fields{}},
      {"quoted values with blanks and an escaped quote", "password='a b\\'c' host='x y'",
       make("x y", 0, "", "", "a b'c")},
      {"unterminated quote runs to the end", "user='a b", make("", 0, "", "a b", "")},
      {"backslash at the very end is kept", "user='a\\", make("", 0, "", "a\\", "")},
      {"later pair replaces an earlier one", "db=a database=b dbname=c", make("", 0, "c", "", "")},
      {"words without values and unknown keys", "hello host=h foo=bar", make("h", 0, "", "", "")},
      {"empty value", "user= host=h", make("h", 0, "", "", "")},
      {"six snowflake fields", "account=acme user=ann password=pw warehouse=wh database=sales role=analyst", snowflake},
  };
  for (const Row &r : rows) EXPECT_EQ(fields(parse_connection_string(r.text)), fields(r.want)) << r.what;
}

TEST(ConnectionString, Ports) {
  struct Row {
    std::string text;
    int64_t want;
  };
  const Row rows[] = {{"5432abc", 5432}, {"abc", 0},
                      {"0x1F", 31},      {"0b101", 5},
                      {"0o17", 15},      {"0d19", 19},
                      {"0z1b", 23},      {"1_000", 1000},
                      {"-12", -12},      {"+7", 7},
                      {"0x", 0},         {"_1", 0},
                      {"", 0},           {"99999999999999999999999", INT64_MAX}};
  for (const Row &r : rows) EXPECT_EQ(app::read_port(r.text), r.want) << r.text;
  EXPECT_EQ(parse_connection_string("port=0x1F").port, 31);
  EXPECT_EQ(parse_connection_string("pg://h:5432abc/d").port, 5432);
}

TEST(ConnectionString, RandomBytesNeverCrash) {
  std::mt19937 rng(7);
  const char alphabet[] = ":/@?%=' \\[]x0A\"";
  for (int i = 0; i < 20000; i++) {
    std::string s;
    for (int n = int(rng() % 24); n > 0; n--) s += alphabet[rng() % (sizeof alphabet - 1)];
    Connection_Fields f = parse_connection_string(s);
    EXPECT_LE(f.host.size() + f.user.size() + f.password.size() + f.database.size(), s.size());
  }
}

// libpq's own reader gives the answer where it reads the same grammar: URLs without "%" in the host,
// key=value pairs with lower-case keys, no blank beside "=" and no backslash outside quotes, decimal
// ports.
struct Pq_Fields {
  bool ok = false;
  Connection_Fields f;
};

Pq_Fields libpq_fields(const std::string &text) {
  Pq_Fields out;
  char *error = nullptr;
  PQconninfoOption *options = PQconninfoParse(text.c_str(), &error);
  if (!options) {
    PQfreemem(error);
    return out;
  }
  out.ok = true;
  for (PQconninfoOption *o = options; o->keyword; o++) {
    std::string v = o->val ? o->val : "";
    std::string k = o->keyword;
    if (k == "host")
      out.f.host = v;
    else if (k == "port")
      out.f.port = v.empty() ? 0 : std::stoll(v);
    else if (k == "dbname")
      out.f.database = v;
    else if (k == "user")
      out.f.user = v;
    else if (k == "password")
      out.f.password = v;
  }
  PQconninfoFree(options);
  return out;
}

std::string random_word(std::mt19937 &rng, const std::string &alphabet, int most) {
  std::string s;
  for (int n = int(rng() % uint32_t(most + 1)); n > 0; n--) s += alphabet[rng() % alphabet.size()];
  return s;
}

// Percent-encodes some bytes of a word, as a URL writer may.
std::string some_encoded(std::mt19937 &rng, const std::string &word) {
  std::string s;
  for (unsigned char c : word) {
    if (rng() % 4 == 0 || c == '@' || c == '/' || c == '?' || c == ':' || c == '%') {
      char buf[4];
      snprintf(buf, sizeof buf, "%%%02X", c);
      s += buf;
    } else {
      s += char(c);
    }
  }
  return s;
}

TEST(ConnectionString, SameFieldsAsLibpq) {
  std::mt19937 rng(5432);
  const std::string plain = "abcXYZ019._~-";
  const std::string any = plain + "@/?:%! é";
  int compared = 0;
  for (int i = 0; i < 4000; i++) {
    std::string text;
    if (i % 2 == 0) {
      std::string user = random_word(rng, any, 6), password = random_word(rng, any, 6);
      std::string host = rng() % 5 == 0 ? "[::1]" : random_word(rng, "abcxyz019.-", 8);
      std::string database = random_word(rng, any, 6);
      text = rng() % 2 ? "postgresql://" : "postgres://";
      if (!user.empty() || rng() % 2) {
        text += some_encoded(rng, user);
        if (!password.empty())
          text += ":" + some_encoded(rng, password);
        text += "@";
      }
      text += host;
      if (rng() % 2)
        text += ":" + std::to_string(1 + rng() % 65535);
      if (rng() % 2)
        text += "/" + some_encoded(rng, database);
      if (rng() % 4 == 0)
        text += "?sslmode=disable";
    } else {
      const char *keys[] = {"host", "port", "dbname", "user", "password"};
      for (int n = int(rng() % 6); n > 0; n--) {
        std::string key = keys[rng() % 5];
        std::string value = key == "port" ? std::to_string(rng() % 70000) : random_word(rng, plain, 6);
        if (key != "port" && (value.empty() || rng() % 3 == 0)) {
          std::string inner = random_word(rng, plain + " '\\", 6), escaped;
          for (char c : inner) escaped += c == '\'' || c == '\\' ? std::string("\\") + c : std::string(1, c);
          value = "'" + escaped + "'";
        }
        text += (text.empty() ? "" : std::string(1 + rng() % 2, ' ')) + key + "=" + value;
      }
    }
    Pq_Fields pq = libpq_fields(text);
    if (!pq.ok)
      continue;
    compared++;
    EXPECT_EQ(fields(parse_connection_string(text)), fields(pq.f)) << text;
  }
  EXPECT_GE(compared, 3000);
}

}  // namespace

namespace {

// The URL with the password of its user information taken out, as it is saved.
std::string without_password(std::string url) {
  const app::Url_Password at = app::url_password(url);
  if (at.at != std::string::npos)
    url.erase(at.colon, at.at - at.colon);
  return url;
}

TEST(ConnectionString, UrlPasswords) {
  struct Case {
    const char *url, *saved;
  } cases[] = {
      {"https://alice:s3cret@example.com/data/db.duckdb", "https://alice@example.com/data/db.duckdb"},
      {"postgres://alice:s3cret@host/db", "postgres://alice@host/db"},
      {"s3://key:se:cr@et@bucket/x.duckdb", "s3://key@bucket/x.duckdb"},  // the last "@" ends it
      {"https://alice:@host/x", "https://alice@host/x"},
      {"https://alice@host/x", "https://alice@host/x"},
      {"https://host/a:b@c", "https://host/a:b@c"},          // in the path, not the authority
      {"https://host/x?u=a:b@c", "https://host/x?u=a:b@c"},  // in the query
      {"https://host:8443/x", "https://host:8443/x"},
      {"/home/alice/a:b@c.duckdb", "/home/alice/a:b@c.duckdb"},  // no URL
      {"not a scheme://a:b@c", "not a scheme://a:b@c"},
      {"", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(without_password(c.url), c.saved) << c.url;
  EXPECT_EQ(app::url_password("https://host/x").at, std::string::npos);
  const app::Url_Password at = app::url_password("https://alice@host/x");
  EXPECT_EQ(at.colon, at.at);
  EXPECT_EQ(at.at, 13u);
}

// What libpq reads from a URL with its password taken out: the same fields, no password.
TEST(ConnectionString, AUrlWithoutItsPasswordIsTheSameConnectionToLibpq) {
  std::mt19937 rng(6543);
  const std::string any = "abcXYZ019._~-@/?:%! é";
  int compared = 0;
  for (int i = 0; i < 2000; i++) {
    std::string text = "postgresql://" + some_encoded(rng, random_word(rng, any, 6));
    if (rng() % 4)
      text += ":" + some_encoded(rng, random_word(rng, any, 6));
    text += "@" + random_word(rng, "abcxyz019.-", 8) + (rng() % 2 ? ":5432" : "") + "/" +
            some_encoded(rng, random_word(rng, any, 6));
    Pq_Fields pq = libpq_fields(text);
    if (!pq.ok)
      continue;
    compared++;
    const std::string saved = without_password(text);
    Pq_Fields back = libpq_fields(saved);
    ASSERT_TRUE(back.ok) << saved;
    EXPECT_EQ(back.f.password, "") << saved;
    pq.f.password.clear();
    EXPECT_EQ(fields(back.f), fields(pq.f)) << text;
  }
  EXPECT_GE(compared, 1500);
}

}  // namespace
