// A scratch folder under the system's temporary folder, removed with everything in it at the end
// of the test. It is open to every user (0755) so that unprivileged children can reach it.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace test_support {

struct Temp_Dir {
  std::filesystem::path path;

  Temp_Dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvex-test-XXXXXX").string();
    char *made = mkdtemp(pattern.data());
    if (made) {
      path = made;
      chmod(made, 0755);
    }
  }
  ~Temp_Dir() {
    std::error_code ec;
    if (!path.empty())
      std::filesystem::remove_all(path, ec);
  }
  Temp_Dir(const Temp_Dir &) = delete;
  Temp_Dir &operator=(const Temp_Dir &) = delete;

  std::string operator/(std::string_view name) const { return (path / name).string(); }

  // Writes a file (and its folders), returning its path.
  std::string write(std::string_view name, std::string_view bytes) const {
    std::filesystem::path p = path / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return p.string();
  }
};

inline std::string read_all(const std::string &name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}
