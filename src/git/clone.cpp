/*
 * Proposes a folder name for a URL and runs a clone as a job. clone_repo stores the git arguments
 * and the destination in the job's parameters; clone_body later adds the staging path, runs git
 * and renames the result into place. Both derive their folder from parent_of, so the staging
 * folder lies beside the destination.
 */
#include "git/clone.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "git/log.h"

namespace git {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// "/srv/app" gives "/srv", "/app" gives "/" and "app" gives ".".
std::string parent_of(std::string_view destination) {
  const size_t slash = destination.rfind('/');
  if (slash == std::string_view::npos)
    return ".";
  if (slash == 0)
    return "/";
  return std::string(destination.substr(0, slash));
}

}

std::string clone_dir_name(std::string_view url) {
  std::string_view s = trim_blanks(url);
  if (size_t scheme = s.find("://"); scheme != std::string_view::npos)
    s.remove_prefix(scheme + 3);
  // User information before the host: up to the last "@" ahead of the first "/".
  const std::string_view host = s.substr(0, s.find('/'));
  if (size_t at = host.rfind('@'); at != std::string_view::npos)
    s.remove_prefix(at + 1);
  auto trailing = [](char c) { return c == '/' || blank(c); };
  while (!s.empty() && trailing(s.back())) s.remove_suffix(1);
  // "/srv/app/.git" becomes "/srv/app"; otherwise the last part would be ".git" itself and the
  // name would end up empty.
  if (s.ends_with("/.git")) {
    s.remove_suffix(5);
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  }
  // A bare host with a port: "host:8080".
  if (s.find('/') == std::string_view::npos) {
    size_t digits = 0;
    while (digits < s.size() && s[s.size() - 1 - digits] >= '0' && s[s.size() - 1 - digits] <= '9') digits++;
    // "host:8080" becomes "host"; left alone, the cut after the last ":" below would propose
    // "8080". The size test keeps the index in range when the text is all digits.
    if (digits > 0 && digits < s.size() && s[s.size() - 1 - digits] == ':')
      s.remove_suffix(digits + 1);
  }
  // The colon serves scp-like addresses without a slash: "host:app.git" leaves "app.git".
  if (size_t last = s.find_last_of("/:"); last != std::string_view::npos)
    s.remove_prefix(last + 1);
  if (s.ends_with(".git"))
    s.remove_suffix(4);
  std::string out;
  bool pending_blank = false;
  for (char c : s) {
    // Runs of control characters and spaces become one space, written only when another character
    // follows, so none leads or trails. The cast matters where char is signed: bytes of UTF-8
    // letters would be negative and count as blanks.
    if (static_cast<unsigned char>(c) < 33) {
      pending_blank = !out.empty();
      continue;
    }
    if (pending_blank)
      out += ' ';
    pending_blank = false;
    out += c;
  }
  // These name a folder itself or its parent, not a new one.
  if (out == "." || out == "..")
    return {};
  return out;
}

std::string uuid_v7(int64_t unix_ms) {
  unsigned char b[16] = {};
  // getrandom may deliver fewer bytes than asked or be interrupted, so the loop goes on from what
  // it has.
  for (size_t got = 0; got < sizeof b;) {
    const ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n > 0)
      got += size_t(n);
    else if (n < 0 && errno != EINTR)
      break;
  }
  // The low 48 bits of the time replace the first six random bytes, highest byte first, so that
  // the texts of later milliseconds sort later.
  const uint64_t ms = uint64_t(unix_ms) & 0xffffffffffffull;
  for (int k = 0; k < 6; k++) b[k] = static_cast<unsigned char>(ms >> (40 - 8 * k));
  b[6] = static_cast<unsigned char>(0x70 | (b[6] & 0x0f));  // version 7
  b[8] = static_cast<unsigned char>(0x80 | (b[8] & 0x3f));  // the RFC 9562 variant
  // 32 hex digits, 4 dashes and the closing NUL.
  char text[37];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

std::string clone_staging_path(std::string_view destination) {
  const int64_t ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  std::string parent = parent_of(destination);
  // The root already ends in a slash: "/app" is staged as "/.orvex-cloning-...".
  if (parent != "/")
    parent += '/';
  return parent + ".orvex-cloning-" + std::to_string(getpid()) + "-" + uuid_v7(ms);
}

void clone_body(Job *job) {
  const std::string &destination = job->params.paths.front();
  const std::string staging = clone_staging_path(destination);
  // mkdir refuses a path that already exists, so git gets an empty folder this job has just made.
  if (mkdir(staging.c_str(), 0777) != 0) {
    fail(job, Job_State::Failed, {"could not make a folder to clone into: ", staging, " (", std::strerror(errno), ")"});
    return;
  }
  // A copy: the job's own arguments stay without the staging path, which must come last, after the
  // URL.
  std::vector<std::string> args = job->params.args;
  args.push_back(staging);
  if (job_run(job, args, std::nullopt, true).ok) {
    // rename() replaces an empty folder at the destination and refuses anything else.
    if (rename(staging.c_str(), destination.c_str()) != 0)
      fail(job, Job_State::Failed,
           {"could not move the clone to ", destination, " (", std::strerror(errno), "); it is in ", staging});
    return;
  }
  // What git printed can name the URL with its password.
  job->error = text_without_userinfo(job->error);
  spawn_detached(staging);
}

Job *clone_repo(Runner *runner, std::string_view url, std::string_view destination, Done_Callback done_callback,
                void *done_data) {
  Job_Params params;
  // After "--" a URL that begins with "-" cannot be read as an option.
  params.args = {"clone", "--progress", "--", std::string(url)};
  params.paths = {std::string(destination)};
  params.progress = true;
  params.as_configured = true;  // the user asked for it
  // The git folder is left empty, since there is no repository yet.
  return job_start(runner, parent_of(destination), "", clone_body, std::move(params), done_callback, done_data);
}

}
