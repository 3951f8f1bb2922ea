// The `orvex` command for terminals: a symbolic link at /usr/local/bin/orvex to the executable of
// an installed copy (`<prefix>/bin/orvex` with `<prefix>/share/orvex/` beside it), installed and
// removed by two commands, with administrator rights (pkexec) where the plain link cannot be made,
// and offered once at the first start of an installed copy. A link path that belongs to something
// else is never replaced or removed. Main thread, except the elevated run's worker.
#pragma once
#include <cstdint>
#include <string>

namespace platform {
struct Elevated_Run;
}

namespace app {

// Where the link goes and what runs; tests point both elsewhere. An empty executable stands for
// /proc/self/exe.
struct Launcher_Paths {
  std::string link = "/usr/local/bin/orvex";
  std::string executable;
};
extern Launcher_Paths launcher_paths;

enum class Link_State : uint8_t {
  Absent = 0,   // nothing at the link path
  Ours = 1,     // a link to this copy's executable (or the link path is that executable)
  Stale = 2,    // a link to another installed copy's bin/orvex, or to nothing: safe to replace or remove
  Foreign = 3,  // anything else: a file, a folder, a link to another file, a link that cannot be followed
};

// The executable when it runs from an installed prefix; empty from the build tree.
std::string shell_command_shim();
Link_State link_state(const std::string &shim);

// The one administrator job that may run at a time (none when idle).
struct Admin_Job {
  platform::Elevated_Run *run = nullptr;
  bool installing = false;
};
extern Admin_Job *admin_job;

// The commands "workbench.action.installCommandLine" and "workbench.action.uninstallCommandLine".
void shell_command_install();
void shell_command_uninstall();
// The shell commands the elevated run is given: each tests again that nothing or a link stands at
// the link path before it links or removes (the password prompt may wait for minutes).
std::string install_script(const std::string &shim);
std::string uninstall_script();
// Starts the administrator job unless one runs.
void run_as_admin(const std::string &command, bool installing);
// Each turn of the main loop: reports a finished administrator job.
void shell_command_frame();

// The one-time offer at start-up; its flag lives in "defaults.json" of the session folder.
void shell_command_offer();
bool shell_command_offered();

}
