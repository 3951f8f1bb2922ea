// Running a shell command with administrator rights: the desktop's own elevation program
// (`pkexec`, which asks for the password itself) runs "/bin/sh -c COMMAND" from an argument vector,
// on a thread of its own. The caller quotes whatever goes into the command (`shell_quote`).
#pragma once
#include <atomic>
#include <string>
#include <string_view>

namespace platform {

// The elevation program, looked up on PATH; tests point it at a fake.
extern std::string elevation_program;

// One run. The worker writes the results, then sets `done` (release order) as the last thing it
// touches; the main thread reads them only after it has seen `done`.
struct Elevated_Run {
  std::string command;
  std::atomic<bool> done{false};
  bool ok = false;         // the program started and the command exited with 0
  bool cancelled = false;  // the password prompt was dismissed (the program's exit 126)
  std::string error;       // its standard error, trimmed of white space at both ends
};

// Starts the run; when done, the worker raises the global wake flag and wakes the main loop. A
// program that cannot be started ends the run at once as failed (done is set before the return).
// The caller frees the run with `elevated_free` once done.
Elevated_Run *elevated_start(std::string command);
void elevated_free(Elevated_Run *run);

// The text as one word for /bin/sh: in single quotes, each single quote inside written as '\''.
std::string shell_quote(std::string_view text);

}
