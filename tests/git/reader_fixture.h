// A fixture repository (file.txt holding "one\n") under its own HOME, with a runner, the
// repository record and a blob reader on it, freed in the right order.
#pragma once
#include <gtest/gtest.h>

#include "git/blob.h"
#include "git_fixture.h"

namespace git_fixture {

struct Reader_Fixture : testing::Test {
  Home home;
  std::string repo = home.repo("r");
  git::Runner *runner = git::runner_create();
  git::Repo *repository = git::repo_open(repo, runner);
  git::Blob_Reader *reader = git::blob_reader_create(repository);

  ~Reader_Fixture() override {
    git::blob_reader_destroy(reader);
    git::repo_destroy(repository);
    git::runner_destroy(runner);
  }
};

}
