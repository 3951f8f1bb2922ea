// A 100 MB text file of listing-like lines for the terminal's floods, made once in `folder`.
#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace bench {

inline std::string listing_file(const std::string &folder) {
  const std::string p = folder + "/cat-100mb.txt";
  if (std::filesystem::exists(p) && std::filesystem::file_size(p) == 100000000u)
    return p;
  std::string s;
  s.reserve(100000000u + 200);
  for (uint32_t n = 1; s.size() < 100000000u; n++)
    s += "-rw-r--r--  1 user user  " + std::to_string(n * 7919u % 100000u) + " Dec 18 06:00 file-" + std::to_string(n) +
         ".txt and some words after it\n";
  s.resize(100000000u);
  std::ofstream(p, std::ios::binary).write(s.data(), std::streamsize(s.size()));
  return p;
}

}
