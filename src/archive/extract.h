// Writing an archive's entries below a target folder: a second pass through the archive on a
// worker, careful about what an archive may do to the disk. Every destination stays below the
// target: folders are entered one component at a time without following links, files are created
// exclusively and never through a link, and a hard link may only point at an entry extracted too.
// A later entry of a name replaces what an earlier entry of the pass wrote there, as `bsdtar -x`
// does (a tar updated with `tar -u` holds the old copy first).
// Before anything is written the caller may check a password on one encrypted entry and which
// destination names already exist. Nothing here knows the user interface.
#pragma once
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace archive {

// What to do with a destination name that already exists.
enum class Conflict_Answer : uint8_t { Skip = 0, Replace = 1, Keep_Both = 2 };

struct Extract_Result {
  int64_t extracted = 0;        // regular files, symbolic links and hard links made
  int64_t skipped = 0;          // existing names left alone
  int64_t unsafe = 0;           // entries left out because their destination was not safe
  int64_t special = 0;          // FIFOs, devices and sockets, which are not made
  bool wrong_password = false;  // an encrypted ZIP entry did not decrypt
  bool cancelled = false;
  std::string error;  // why the pass stopped early; empty otherwise
};

// One extraction: what to write, where, and its progress. The worker reads the inputs and writes
// the progress (atomics, read by the view every frame) and the result.
struct Extraction {
  std::string archive;             // the archive file
  std::string password;            // may be empty; wiped when the extraction is freed
  std::string target;              // the folder to write into
  std::vector<std::string> paths;  // the selected entry paths; empty means all
  Conflict_Answer answer = Conflict_Answer::Skip;
  std::atomic<int64_t> bytes_done{0};
  std::atomic<int64_t> files_done{0};
  std::atomic<bool> cancel{false};
  Extract_Result result;
  ~Extraction();
};

// The size of the data buffer of one extraction, and of the password check's.
constexpr size_t EXTRACT_BUFFER = 262144;
constexpr size_t CHECK_BUFFER = 65536;

// False for an empty path, one that begins with "/", one with an empty component before its last
// one ("a//b"), and one with a component "." or ".."; a single trailing "/" is accepted.
bool safe_path(std::string_view path);

// Where an entry lands relative to the target, or nothing when it is not selected. With no
// selection every entry lands at its own path; otherwise by the shortest selected path s it equals
// or lies below: what follows the last "/" of s, so that a selected file lands by its name and a
// selected folder with its own name and subtree.
std::optional<std::string_view> target_of(std::string_view path, const std::vector<std::string> &selected);

// The folder `path` below the base folder, entered one component at a time without following
// links, each component made first (mode 0755) when `create` is set. `fd` is -1 on failure;
// `blocked` says that a file, a link or nothing stood in the way (ENOTDIR, ELOOP, ENOENT), `error`
// holds errno otherwise. An empty path gives a copy of the base.
struct Walked {
  int fd = -1;
  bool blocked = false;
  int error = 0;
};
Walked walk_dirs(int base, std::string_view path, bool create);

// The folder last entered, kept open for the entries that follow it.
struct Dir_Cache {
  std::string path;
  int fd = -1;
};
void dir_cache_close(Dir_Cache &cache);

// The name to create in the folder, checked before anything is made: the name itself when nothing
// is there; otherwise by the answer: Keep_Both the first free "stem N.ext" from N = 2, Replace the
// name once the old item is unlinked (a folder is never replaced), Skip nothing. Declined names
// count as skipped.
std::optional<std::string> claim(int folder, std::string_view name, Conflict_Answer answer, Extract_Result &result);

// Whether the password decrypts the data of the first selected encrypted file of a ZIP (true also
// when there is none). Only a failing read of that data means a wrong password: when the archive
// cannot be opened or its headers cannot be read, `error` says why and the answer is false.
bool password_opens(const Extraction &x, std::string &error);

// The candidates (destinations relative to the target) that already exist, of any type.
std::vector<std::string> conflicts(const std::string &target, const std::vector<std::string> &candidates);

// The writing pass into `x.result`.
void extract(Extraction &x);

// Overwrites a secret's bytes before its memory goes back, then empties it.
void wipe(std::string &secret);

}
