// Cloning a repository into a new folder: the folder name proposed for a URL, and the clone job,
// which clones into a hidden staging folder beside the destination and renames it into place only
// when git succeeded, so that a failed or cancelled clone never leaves a half-filled destination.
#pragma once
#include <string>
#include <string_view>

#include "git/job.h"

namespace git {

// The folder name proposed for a URL or scp-like address; empty when none can be derived.
std::string clone_dir_name(std::string_view url);

// "<parent>/.orvex-cloning-<pid>-<uuid>": the staging folder beside `destination` ("." as the
// parent when it has no "/"), with a version 7 UUID whose random bits come from getrandom.
std::string clone_staging_path(std::string_view destination);
// A version 7 UUID in its canonical lower-case 8-4-4-4-12 form, for `unix_ms`.
std::string uuid_v7(int64_t unix_ms);

// Starts "git clone --progress -- URL <staging>" in the destination's parent folder (body
// `clone_body`); the job's error texts never hold the URL's user information.
Job *clone_repo(Runner *runner, std::string_view url, std::string_view destination, Done_Callback done_callback,
                void *done_data);
void clone_body(Job *job);

// The destination a clone job was started for.
inline const std::string &clone_destination(const Job *job) { return job->params.paths.front(); }

}
