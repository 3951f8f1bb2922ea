// A long history for the graph's benchmarks: four branches, one of which gets each commit, and
// every few commits one merged into another, made by git fast-import in a new repository.
#pragma once
#include <fstream>
#include <string>

#include "git/git_fixture.h"

namespace bench {

// Makes `name` in `folder` with `commits` commits and main checked out; its path.
inline std::string merged_history(const std::string &folder, const std::string &name, int commits) {
  git_fixture::Home::sh(folder, "git init -q " + name);
  std::string stream;
  int tips[4] = {0, 0, 0, 0};
  const char *names[] = {"main", "b1", "b2", "b3"};
  unsigned seed = 71;
  for (int m = 1; m <= commits; m++) {
    seed = seed * 1103515245u + 12345u;
    const int k = int((seed >> 16) % 4);
    const int j = (k + 1 + int((seed >> 20) % 3)) % 4;
    const std::string subject = "commit " + std::to_string(m);
    stream += "commit refs/heads/" + std::string(names[k]) + "\nmark :" + std::to_string(m) + "\ncommitter A <a@b> " +
              std::to_string(1700000000 + m) + " +0000\ndata " + std::to_string(subject.size()) + "\n" + subject + "\n";
    if (tips[k])
      stream += "from :" + std::to_string(tips[k]) + "\n";
    else if (m > 1)
      stream += "from :1\n";
    if ((seed >> 24) % 8 == 0 && tips[j] && tips[j] != tips[k])
      stream += "merge :" + std::to_string(tips[j]) + "\n";
    stream += "\n";
    tips[k] = m;
  }
  const std::string root = folder + "/" + name;
  std::ofstream(folder + "/" + name + ".stream", std::ios::binary) << stream;
  git_fixture::Home::sh(root, "git fast-import --quiet < ../" + name + ".stream && git checkout -q main");
  return root;
}

}
