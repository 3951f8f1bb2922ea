// Secrets of the database workbench (saved connections' passwords, saved credentials' keys) in the
// user's keyring: items of the Secret Service (over D-Bus, through libsecret) identified by a
// service and an account, never in the program's own files. The service itself is always asked,
// never libsecret's local-file backend, and there is no plain-text fallback: without a Secret
// Service every call fails with the library's message. Main thread; synchronous.
#pragma once
#include <string>
#include <string_view>

namespace platform {

constexpr std::string_view DATABASE_SERVICE = "dev.galdermoss.orvex.database";
constexpr std::string_view CREDENTIALS_SERVICE = "dev.galdermoss.orvex.credentials";

// A secret read from the keyring; its bytes are zeroed when it is destroyed.
struct Keyring_Secret {
  std::string bytes;
  bool found = false;  // not found is no error: found is false and error empty
  std::string error;   // empty on success
  Keyring_Secret() = default;
  Keyring_Secret(const Keyring_Secret &) = delete;
  Keyring_Secret &operator=(const Keyring_Secret &) = delete;
  Keyring_Secret(Keyring_Secret &&other) noexcept;
  ~Keyring_Secret();
};

Keyring_Secret keychain_get(std::string_view service, std::string_view account);
// Replaces the secret of an existing item, else adds the item; the error, or empty.
std::string keychain_set(std::string_view service, std::string_view account, std::string_view secret);
// Deleting an item that does not exist succeeds.
std::string keychain_delete(std::string_view service, std::string_view account);
// Moves the secret of a saved connection (the database service) to a new account; an account
// without a secret succeeds with nothing done; a failed set leaves the old item.
std::string keychain_rename(std::string_view old_account, std::string_view new_account);

// Overwrites a buffer that held a secret with zero bytes.
void zero_secret(std::string &s);

}  // namespace platform
