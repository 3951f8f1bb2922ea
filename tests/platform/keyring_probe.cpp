// Runs keyring calls in a process of its own, with the environment the test gives it (no bus, a
// bus without the daemon, SECRET_BACKEND=file): "get SERVICE ACCOUNT", "set SERVICE ACCOUNT SECRET",
// "delete SERVICE ACCOUNT" and "rename OLD NEW" print "ok", "found SECRET", "missing" or
// "error MESSAGE".
#include <cstdio>
#include <string>

#include "platform/keyring.h"

int main(int argc, char **argv) {
  std::string op = argc > 1 ? argv[1] : "";
  std::string error;
  if (op == "get" && argc == 4) {
    platform::Keyring_Secret s = platform::keychain_get(argv[2], argv[3]);
    if (!s.error.empty())
      error = s.error;
    else
      std::printf(s.found ? "found %s\n" : "missing\n", s.bytes.c_str());
  } else if (op == "set" && argc == 5) {
    error = platform::keychain_set(argv[2], argv[3], argv[4]);
  } else if (op == "delete" && argc == 4) {
    error = platform::keychain_delete(argv[2], argv[3]);
  } else if (op == "rename" && argc == 4) {
    error = platform::keychain_rename(argv[2], argv[3]);
  } else {
    std::fprintf(stderr, "usage: keyring_probe get|set|delete|rename ...\n");
    return 2;
  }
  if (!error.empty())
    std::printf("error %s\n", error.c_str());
  else if (op != "get")
    std::printf("ok\n");
  return 0;
}
