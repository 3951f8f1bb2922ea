/*
 * Manages the terminal command by comparing what stands at the link path with the running
 * executable, then changing it or refusing to. Install and uninstall share one course: classify
 * with link_state, try the direct system call, and fall back on a shell script run with elevated
 * rights. That run is asynchronous, so its handle waits in admin_job until shell_command_frame
 * sees it done, reports the outcome and frees it. The start-up offer leads into the same install.
 */
#include "app/about/launcher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "app/commands/command_groups.h"
#include "app/commands/command_titles.h"
#include "app/commands/commands.h"
#include "app/settings/config_files.h"
#include "app/shell/window.h"
#include "base/read_file.h"
#include "json5/json5.h"
#include "platform/dialogs.h"
#include "platform/elevated.h"

namespace app {

Launcher_Paths launcher_paths;
Admin_Job *admin_job = nullptr;

namespace {

constexpr std::string_view INSTALLED_TITLE = "Installed the orvex command";
constexpr std::string_view INSTALLED_TEXT = "`orvex .` in a terminal now opens that folder in Orvex.";
constexpr std::string_view REMOVED_TITLE = "Removed the orvex command";
constexpr const char *OFFERED_KEY = "OrvexShellCommandOffered";

// Gives "/usr/local/bin" for "/usr/local/bin/orvex", "/" for "/orvex" (the root slash is kept, as
// an empty name is no folder) and "." for a bare name.
std::string folder_of(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos)
    return ".";
  return std::string(path.substr(0, slash == 0 ? 1 : slash));
}

bool is_folder(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// `<prefix>/bin/orvex` with `<prefix>/share/orvex/` beside it.
bool installed_executable(std::string_view path) {
  constexpr std::string_view tail = "/bin/orvex";
  if (!path.ends_with(tail))
    return false;
  std::string prefix(path.substr(0, path.size() - tail.size()));
  return is_folder(prefix + "/share/orvex");
}

std::string executable() {
  if (!launcher_paths.executable.empty())
    return launcher_paths.executable;
  char buffer[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length; a failure
  // gives an empty string.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

const std::string &link_path() { return launcher_paths.link; }

std::string defaults_path() {
  return shared.session_base.empty() ? std::string() : shared.session_base + "/defaults.json";
}

void say(std::string_view message, std::string_view informative) { platform::alert(message, informative); }

}

std::string shell_command_shim() {
  std::string exe = executable();
  // installed_executable looks only at the path's ending and the share folder, so access adds that
  // the executable itself exists.
  return installed_executable(exe) && access(exe.c_str(), F_OK) == 0 ? exe : std::string();
}

Link_State link_state(const std::string &shim) {
  const std::string &link = link_path();
  // lstat describes the link itself, where stat would follow it and report a dangling link as
  // missing.
  struct stat st;
  if (lstat(link.c_str(), &st) != 0)
    return Link_State::Absent;
  if (!S_ISLNK(st.st_mode)) {
    // Installed under the link's own prefix: the link path is the executable itself.
    struct stat exe;
    // Device and inode together identify a file, so this holds even when the two paths are spelled
    // differently.
    bool itself = !shim.empty() && stat(shim.c_str(), &exe) == 0 && exe.st_dev == st.st_dev && exe.st_ino == st.st_ino;
    return itself ? Link_State::Ours : Link_State::Foreign;
  }
  char buffer[PATH_MAX];
  ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
  std::string target = n > 0 ? std::string(buffer, size_t(n)) : std::string();
  // A relative target counts from the link's own folder: "../lib/x" in /usr/local/bin becomes
  // "/usr/local/bin/../lib/x". An unreadable link leaves just that folder, which exists, so it
  // ends as Foreign.
  if (target.empty() || target[0] != '/')
    target = folder_of(link) + "/" + target;
  if (!shim.empty() && target == shim)
    return Link_State::Ours;
  if (target != shim && installed_executable(target))
    return Link_State::Stale;
  struct stat t;
  if (stat(target.c_str(), &t) == 0)
    return Link_State::Foreign;
  // Only a target known to be missing makes the link stale; one that cannot be looked at may exist.
  return errno == ENOENT || errno == ENOTDIR ? Link_State::Stale : Link_State::Foreign;
}

std::string install_script(const std::string &shim) {
  const std::string link = platform::shell_quote(link_path());
  // -L is tested as well as -e because -e follows links and is false for a dangling one. With -n,
  // ln replaces a link that points to a folder instead of creating the new link inside that
  // folder.
  return "/bin/mkdir -p " + platform::shell_quote(folder_of(link_path())) + " && if [ -L " + link + " ] || ! [ -e " +
         link + " ]; then /bin/ln -sfn " + platform::shell_quote(shim) + " " + link + "; else echo " +
         platform::shell_quote(link_path() + " isn't Orvex's, so it was left alone.") + " >&2; exit 1; fi";
}

std::string uninstall_script() {
  const std::string link = platform::shell_quote(link_path());
  // A missing path fails both tests and the script ends with success, since there is nothing left
  // to remove.
  return "if [ -L " + link + " ]; then /bin/rm -f " + link + "; elif [ -e " + link + " ]; then echo " +
         platform::shell_quote(link_path() + " was left alone.") + " >&2; exit 1; fi";
}

void shell_command_install() {
  std::string shim = shell_command_shim();
  if (shim.empty()) {
    say("The orvex command needs the installed app", "Install Orvex and open it from there first.");
    return;
  }
  switch (link_state(shim)) {
  case Link_State::Ours: say("The orvex command is already installed", link_path()); return;
  case Link_State::Foreign:
    say("Another orvex command is in the way", link_path() + " isn't Orvex's, so it was left alone.");
    return;
  case Link_State::Absent:
  case Link_State::Stale: break;
  }
  // symlink fails on an existing path, so a stale link goes first. The result of unlink needs no
  // check: if the link stays, symlink fails too and the elevated script takes over, as it does
  // when the folder is missing.
  unlink(link_path().c_str());
  if (symlink(shim.c_str(), link_path().c_str()) == 0) {
    say(INSTALLED_TITLE, INSTALLED_TEXT);
    return;
  }
  run_as_admin(install_script(shim), true);
}

void shell_command_uninstall() {
  // May be empty here, unlike in install: link_state then never answers Ours, but a link to an
  // installed copy still comes out as Stale and can be removed.
  std::string shim = shell_command_shim();
  struct stat st;
  const bool is_link = lstat(link_path().c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  Link_State state = link_state(shim);
  // The installed program itself at the link path is Ours, but removing it would delete the program.
  if (state == Link_State::Ours && !is_link)
    state = Link_State::Foreign;
  switch (state) {
  case Link_State::Absent: say("The orvex command isn't installed", link_path()); return;
  case Link_State::Foreign: say("That orvex command isn't Orvex's", link_path() + " was left alone."); return;
  case Link_State::Ours:
  case Link_State::Stale: break;
  }
  if (unlink(link_path().c_str()) == 0) {
    say(REMOVED_TITLE, link_path());
    return;
  }
  run_as_admin(uninstall_script(), false);
}

void run_as_admin(const std::string &command, bool installing) {
  if (admin_job)
    return;
  admin_job = new Admin_Job{platform::elevated_start(command), installing};
}

void shell_command_frame() {
  if (!admin_job || !admin_job->run->done.load(std::memory_order_acquire))
    return;
  Admin_Job *job = admin_job;
  // Cleared before the dialogs, so a nested call while one is up would find no job and could not
  // report or free it twice.
  admin_job = nullptr;
  // r refers into job->run, so the run is freed only after the last message has used r.error.
  const platform::Elevated_Run &r = *job->run;
  if (r.ok) {
    if (job->installing)
      say(INSTALLED_TITLE, INSTALLED_TEXT);
    else
      say(REMOVED_TITLE, link_path());
  } else if (!r.cancelled) {
    say(job->installing ? "Couldn't install the orvex command" : "Couldn't remove the orvex command", r.error);
  }
  platform::elevated_free(job->run);
  delete job;
}

bool shell_command_offered() {
  std::string text;
  if (defaults_path().empty() || base::read_file(defaults_path(), text) != 0)
    return false;
  json5::Json5_Document doc = json5::parse(text);
  for (const json5::Json5_Member &m : doc.root.members())
    if (m.key == OFFERED_KEY)
      return m.value.boolean();
  return false;
}

void shell_command_offer() {
  if (const char *c = std::getenv("ORVEX_CONFIG_DIR"); c && *c)
    return;
  if (shell_command_offered())
    return;
  std::string shim = shell_command_shim();
  if (shim.empty())
    return;  // offered at a later start, once this runs from an installed copy
  // Written before the question is asked, so declining, or quitting while the dialog is up, does
  // not bring the offer back. It is also written when the link is already in place.
  if (!defaults_path().empty())
    write_config_text(defaults_path(), std::string("{ \"") + OFFERED_KEY + "\": true }\n");
  if (link_state(shim) == Link_State::Ours)
    return;
  std::string text = "With it, `orvex .` in a terminal opens that folder in Orvex. It goes in " +
                     folder_of(link_path()) + ", and \"" +
                     std::string(command_title("workbench.action.uninstallCommandLine")) + "\" removes it.";
  if (platform::confirm("Install the orvex command?", text, "Install", "Not Now", false))
    shell_command_install();
}

void register_shell_commands() {
  commands["workbench.action.installCommandLine"] = [](App_Window *) { shell_command_install(); };
  commands["workbench.action.uninstallCommandLine"] = [](App_Window *) { shell_command_uninstall(); };
}

}
