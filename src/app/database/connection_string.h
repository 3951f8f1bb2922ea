// Reading a remote database's connection string into its fields: the URL form
// (scheme://user:password@host:port/database?query) and the form of blank-separated key=value
// pairs. It never fails: what it cannot find stays empty (a port of 0).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace app {

struct Connection_Fields {
  std::string host;
  std::string database;
  std::string user;
  std::string password;
  std::string account;
  std::string warehouse;
  std::string role;
  int64_t port = 0;
  Connection_Fields() = default;
  Connection_Fields(const Connection_Fields &) = default;
  Connection_Fields &operator=(const Connection_Fields &) = default;
  ~Connection_Fields();  // the password's bytes are zeroed
};

Connection_Fields parse_connection_string(std::string_view text);

// The longest leading integer of `text`: an optional sign, an optional base prefix (0b, 0o, 0d, 0z
// for base 12, 0x), underscores between digits skipped, anything after the number ignored; 0
// without digits. Numbers past the 64-bit range stop growing at its end.
int64_t read_port(std::string_view text);

// Where a URL ("scheme://user:password@host/...") keeps the password of its authority's user
// information: [colon, at) is ":password", empty (colon == at) when it has none; `at` is npos when
// the text is no URL or its authority has no user information.
struct Url_Password {
  size_t colon = std::string_view::npos, at = std::string_view::npos;
};
Url_Password url_password(std::string_view url);

}  // namespace app
