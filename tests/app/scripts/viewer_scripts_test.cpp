// The viewer UI scripts of the real program on their generated fixtures: the status line of every
// row, the captures, and what the files' own tools answer (ImageMagick's frame counts, bsdtar's
// listing and extraction, the disk around a hostile archive).
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script_run.h"
#include "support/temp_dir.h"

namespace {

using namespace script_test;

// The status line of each capture: the line printed just before "capture: NAME".
std::map<std::string, std::string> status_lines(const Script_Run &r) {
  std::map<std::string, std::string> by_capture;
  for (size_t i = 1; i < r.lines.size(); i++)
    if (r.lines[i].rfind("capture: ", 0) == 0)
      by_capture[r.lines[i].substr(9)] = r.lines[i - 1];
  return by_capture;
}

std::string field(const std::string &line, const std::string &pattern) {
  std::smatch m;
  return std::regex_search(line, m, std::regex(pattern)) ? m[1].str() : "<none: " + line + ">";
}

std::string files_in(const fs::path &folder) {
  std::string out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec), end; !ec && it != end;
       it.increment(ec))
    out += it->path().lexically_relative(folder).string() + "\n";
  return out;
}

}

TEST(Viewer_Scripts, VideoWalksEveryClipOnBothEngines) {
  Fixture f("video");
  const Script_Run r = capture(f, "video", "HOME='" + f.dir.path.string() + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  expect_saved(r,
               {"video-paused", "video-playing", "video-controls", "video-unsupported", "audio-only", "video-3gp",
                "audio-wav", "webm-paused", "webm-playing", "webm-stepped", "webm-zoomed", "webm-fit", "ogv-paused"});
  EXPECT_EQ(r.lines.back(), "video script: done");
  const auto s = status_lines(r);
  const std::regex format(R"([a-z0-9-]+: playing (true|false), at -?\d+\.\d\d s, speed [0-9.]+, loop (true|false), )"
                          R"(zoom \d+\.\d\d, fit (true|false), err ".*")");
  for (const auto &[capture, line] : s) EXPECT_TRUE(std::regex_match(line, format)) << line;
  EXPECT_EQ(field(s.at("video-paused"), "playing (\\w+)"), "false");
  EXPECT_EQ(field(s.at("video-playing"), "playing (\\w+)"), "true");
  EXPECT_EQ(field(s.at("video-controls"), "loop (\\w+)"), "true");
  EXPECT_EQ(field(s.at("video-controls"), "speed ([0-9.]+)"), "1.5");
  EXPECT_NE(field(s.at("video-unsupported"), "err \"(.*)\""), "") << "talk.flv played";
  EXPECT_NE(s.at("video-unsupported").find("Flash Video"), std::string::npos) << s.at("video-unsupported");
  for (const char *sound : {"audio-only", "audio-wav", "video-3gp", "webm-paused", "ogv-paused"})
    EXPECT_EQ(field(s.at(sound), "err (\".*\")"), "\"\"") << s.at(sound);
  EXPECT_EQ(field(s.at("webm-zoomed"), "fit (\\w+)"), "false");
  EXPECT_EQ(field(s.at("webm-fit"), "fit (\\w+)"), "true");
}

TEST(Viewer_Scripts, ImageWalksEveryPictureAndTheSvgSource) {
  Fixture f("image");
  const Script_Run r = capture(f, "image");
  ASSERT_EQ(r.status, 0) << r.out;
  expect_saved(r, {"glow-checkerboard", "glow-zoomed", "heart-fit", "heart-zoomed", "spinner", "webp-fit", "webp-black",
                   "icns", "tiff-pages", "heic", "broken", "svg-preview", "svg-zoomed", "svg-source",
                   "svg-preview-again", "svg-broken", "pdf", "pdf-page-2", "svgz"});
  EXPECT_EQ(r.lines.back(), "image script: done");
  const auto s = status_lines(r);
  const std::regex format(R"([a-z0-9-]+: \d+ frame\(s\), showing \d+, scale \d+\.\d\d, fit (true|false), )"
                          R"(playing (true|false), err ".*", warning ".*")");
  for (const auto &[capture, line] : s) EXPECT_TRUE(std::regex_match(line, format)) << line;
  const auto frames = [&](const char *file) {
    return std::to_string(count_of(output_of("identify '" + f.project + "/" + file + "'"), "\n"));
  };
  EXPECT_EQ(field(s.at("spinner"), "(\\d+) frame"), frames("spinner.gif"));
  EXPECT_EQ(field(s.at("tiff-pages"), "(\\d+) frame"), frames("logo.tiff"));
  EXPECT_EQ(field(s.at("pdf"), "(\\d+) frame"), "2");
  EXPECT_EQ(field(s.at("pdf"), "showing (\\d+)"), "0");
  EXPECT_EQ(field(s.at("pdf-page-2"), "showing (\\d+)"), "1");
  EXPECT_EQ(field(s.at("broken"), "err \"(.*)\", warning"), "The file is damaged, or in a form Orvex can't decode.");
  EXPECT_EQ(field(s.at("heart-fit"), "fit (\\w+)"), "true");
  EXPECT_EQ(field(s.at("heart-zoomed"), "fit (\\w+)"), "false");
  // The source made invalid shows the error, not the picture it drew before.
  EXPECT_EQ(field(s.at("svg-broken"), "err \"(.*)\", warning"), "The SVG has errors.");
  EXPECT_EQ(field(s.at("svg-broken"), "(\\d+) frame"), "0");
  EXPECT_EQ(field(s.at("svg-preview-again"), "err \"(.*)\", warning"), "");
  EXPECT_EQ(field(s.at("svg-preview-again"), "(\\d+) frame"), "1");
  EXPECT_EQ(field(s.at("svgz"), "(\\d+) frame"), "1");
  EXPECT_EQ(field(s.at("svgz"), "err \"(.*)\", warning"), "");
}

TEST(Viewer_Scripts, ArchiveExtractsWhatBsdtarDoesAndNothingOutside) {
  Fixture f("archive");
  test_support::Temp_Dir tmp;
  const std::string zip = f.project + "/release-v2.4.zip";
  std::string extracted_diff = "<not compared>", hostile_files = "<not listed>", base_names;
  const Script_Run r =
      capture_watching(f, "archive", "TMPDIR='" + tmp.path.string() + "'", [&](const std::string &line) {
        // While the script holds after these captures, its folders are there to look at.
        fs::path base;
        for (const auto &e : fs::directory_iterator(tmp.path))
          if (e.path().filename().string().rfind("orvex-archive-script-", 0) == 0)
            base = e.path();
        if (line == "capture: extracted" && !base.empty()) {
          const std::string want = (tmp.path / "want").string();
          output_of("mkdir -p '" + want + "' && bsdtar -xf '" + zip + "' --passphrase kettle -C '" + want + "' 2>&1");
          extracted_diff = output_of("diff -r '" + want + "' '" + (base / "all").string() + "' 2>&1");
        }
        if (line == "capture: hostile" && !base.empty()) {
          hostile_files = files_in(base / "hostile");
          for (const auto &e : fs::directory_iterator(base)) base_names += e.path().filename().string() + " ";
        }
      });
  ASSERT_EQ(r.status, 0) << r.out;
  expect_saved(r, {"zip-tree", "selection", "flat-filter", "password", "password-wrong", "extracted", "conflicts",
                   "kept-both", "dropped", "streaming", "big-listed", "extracting", "cancelled", "hostile", "damaged",
                   "zip-latte", "opened-entry"});
  EXPECT_EQ(r.lines.back(), "archive script: done");
  const auto s = status_lines(r);
  // The tree's counts are bsdtar's: its files, and its folders (named with a trailing "/").
  const std::string listing = output_of("bsdtar -tf '" + zip + "'");
  const int folders = count_of(listing, "/\n"), entries = count_of(listing, "\n");
  EXPECT_EQ(field(s.at("zip-tree"), ": (\\d+) files"), std::to_string(entries - folders));
  EXPECT_EQ(field(s.at("zip-tree"), "(\\d+) folders"), std::to_string(folders));
  EXPECT_EQ(field(s.at("selection"), "selected (\\d+)"), "3");
  EXPECT_EQ(field(s.at("password"), "sheet (\\w+)"), "Password");
  EXPECT_EQ(field(s.at("password-wrong"), "sheet (\\w+)"), "Password");
  EXPECT_EQ(extracted_diff, "") << "the extraction with the password differs from bsdtar's";
  EXPECT_EQ(field(s.at("conflicts"), "sheet (\\w+)"), "Conflicts");
  EXPECT_EQ(field(s.at("kept-both"), "sheet (\\w+)"), "None");
  // The dragged images landed in the explorer's folder under the pointer, inside the project.
  const std::string project_files = files_in(f.project);
  for (const char *name : {"hero@2x.png", "og-card.png", "logo.svg"})
    EXPECT_NE(project_files.find(name), std::string::npos) << name << " not dropped:\n" << project_files;
  EXPECT_EQ(field(s.at("streaming"), "listed (\\w+)"), "false") << "the listing did not stream";
  EXPECT_EQ(field(s.at("big-listed"), "listed (\\w+)"), "true");
  // The cancel stopped the extraction part way: what was written whole before it stays.
  EXPECT_EQ(field(s.at("cancelled"), "note \"(.*)\", \\d+ of"), "Extraction cancelled") << s.at("cancelled");
  const long long left = std::stoll("0" + field(s.at("cancelled"), ", (\\d+) of \\d+ files left")),
                  total = std::stoll("0" + field(s.at("cancelled"), " of (\\d+) files left")),
                  asked = std::stoll("0" + field(s.at("cancelled"), "(\\d+) written when cancelled"));
  EXPECT_GT(asked, 3000) << s.at("cancelled");
  EXPECT_GE(left, asked) << s.at("cancelled");
  EXPECT_LT(left, total) << s.at("cancelled");
  // Only what lands inside the target is written: the safe entry, the absolute name below the
  // target as bsdtar would put it, and the link itself, but nothing through it.
  EXPECT_NE(hostile_files.find("notes.txt\n"), std::string::npos) << hostile_files;
  for (const char *bad : {"through-link", "escaped", "hard"})
    EXPECT_EQ(hostile_files.find(bad), std::string::npos) << bad << " in\n" << hostile_files;
  EXPECT_EQ(base_names.find("escaped"), std::string::npos) << base_names;
  EXPECT_FALSE(fs::exists("/tmp/orvex-absolute.txt"));
  EXPECT_FALSE(fs::exists(tmp.path / "escaped.txt"));
  EXPECT_NE(field(s.at("hostile"), "note \"(.*)\""), "");
  EXPECT_NE(field(s.at("damaged"), "err \"(.*)\", selected"), "") << s.at("damaged");
  EXPECT_NE(field(s.at("opened-entry"), "tab (.*)"), "");
  EXPECT_EQ(field(s.at("opened-entry"), "tab .*/([^/]+)$"), "README.md");
  // The script's folder is gone, and nothing else appeared beside it: the test's own "want" and
  // the private folder the view opened the entry from (the opened file's tab may outlive the view).
  for (const auto &e : fs::directory_iterator(tmp.path)) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "want" || (name.rfind("orvex-archive-", 0) == 0 && name.rfind("orvex-archive-script-", 0) != 0))
        << "left in the temporary folder: " << e.path();
  }
}
