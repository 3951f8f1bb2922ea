// The viewer scripts' files as the tools that read those formats see them: the streams ffprobe
// finds in each clip, the frames and pages ImageMagick, poppler and icnsutils count, the entries
// bsdtar lists, the damaged files refused, the hostile archive's names.
#include "project/run_program.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Owns a temporary folder filled by one run of the fixture tool. Commands start in that folder, so
// the tests can name the files without a path.
struct Made {
  test_support::Temp_Dir dir;
  std::vector<std::string> env;
  explicit Made(const std::string &name) {
    env = project_test::reference_env(dir.path.string(), dir.path.string());
    // The inner quotes keep a source path with spaces as one word, and 2>&1 puts the tool's own
    // errors into the failure message below.
    const project_test::Program_Run r = project_test::run_program(
        {"sh", "-c", "'" + std::string(ORVEX_SOURCE_DIR) + "/tools/viewer-fixtures' " + name + " 2>&1"},
        dir.path.string(), env);
    // A constructor can't use ASSERT_, so after a failed run the test goes on and its later checks
    // fail as well.
    EXPECT_EQ(r.status, 0) << r.out;
  }
  project_test::Program_Run sh(const std::string &command) const {
    return project_test::run_program({"sh", "-c", command}, dir.path.string(), env);
  }
  // Drops the exit status, so a tool that fails shows up as text that differs. Use sh() where the
  // status is what counts.
  std::string out(const std::string &command) const { return sh(command).out; }
};

// Counts newlines, so a last line without one is not counted.
size_t lines(const std::string &s) { return size_t(std::count(s.begin(), s.end(), '\n')); }

}

TEST(Viewer_Fixtures, ClipsHoldTheStreamsTheRowsNeed) {
  Made m("video");
  struct Case {
    const char *file, *streams;
  } cases[] = {
      {"clip.mp4", "audio aac\nvideo h264\n"},
      {"talk.flv", "audio aac\nvideo flv1\n"},
      {"tone.mov", "audio aac\n"},
      {"clip.3gp", "audio aac\nvideo h264\n"},
      {"tone.wav", "audio pcm_s16le\n"},
      {"clip.webm", "audio opus\nvideo vp9\n"},
      {"clip.ogv", "audio vorbis\nvideo theora\n"},
  };
  for (const Case &c : cases) {
    // ffprobe prints the codec name before its type: "h264|video" becomes "video h264" in awk, and
    // sort then puts audio first whatever the order of the streams in the file.
    const std::string got = m.out(std::string("ffprobe -v error -show_entries stream=codec_type,codec_name -of "
                                              "compact=p=0:nk=1 ") +
                                  c.file + " | awk -F'|' '{print $2, $1}' | sort");
    EXPECT_EQ(got, c.streams) << c.file;
  }
}

TEST(Viewer_Fixtures, PicturesAndPagesCountAsTheScriptExpects) {
  Made m("image");
  // One line per frame with its delay in hundredths of a second: twelve frames of 80 ms.
  EXPECT_EQ(m.out("identify -format '%T\\n' spinner.gif"), "8\n8\n8\n8\n8\n8\n8\n8\n8\n8\n8\n8\n");
  EXPECT_EQ(lines(m.out("identify logo.tiff")), 3u);
  EXPECT_EQ(m.out("pdfinfo pages.pdf | awk '/^Pages:/ {print $2}'"), "2\n");
  EXPECT_EQ(m.out("identify -format '%[channels]' glow.png"), "srgba");
  EXPECT_EQ(m.out("icns2png -l Orvex.icns | grep -c 'x[0-9]* 32-bit icon'"), "7\n");
  EXPECT_EQ(m.out("heif-info desktop.heic | grep -c 'image: 800x500'"), "1\n");
  // -quiet leaves only the echoed status, 0 when webpinfo accepts the file.
  EXPECT_EQ(m.out("webpinfo -quiet workspace.webp; echo $?"), "0\n");
  EXPECT_NE(m.sh("identify broken.png >/dev/null 2>&1").status, 0) << "the cut PNG reads";
  EXPECT_EQ(m.out("gzip -dc shapes.svgz | cmp - shapes.svg && echo same"), "same\n");
}

TEST(Viewer_Fixtures, ArchivesListAsBsdtarSees) {
  Made m("archive");
  const std::string zip = m.out("bsdtar -tf release-v2.4.zip");
  // The newline ending each name stops a longer path from matching, and "images/" needs an entry
  // of its own for the folder.
  for (const char *entry : {"release-v2.4/README.md\n", "release-v2.4/assets/images/\n",
                            "release-v2.4/assets/images/hero@2x.png\n", "release-v2.4/assets/images/og-card.png\n",
                            "release-v2.4/assets/images/logo.svg\n", "release-v2.4/secrets/deploy.toml\n"})
    EXPECT_NE(zip.find(entry), std::string::npos) << entry << zip;
  // The secrets need the password; the rest does not.
  EXPECT_NE(m.sh("unzip -p -P wrong release-v2.4.zip release-v2.4/secrets/deploy.toml >/dev/null 2>&1").status, 0);
  EXPECT_EQ(m.out("unzip -p -P kettle release-v2.4.zip release-v2.4/secrets/deploy.toml"),
            "token = \"not a real one\"\n");
  EXPECT_EQ(m.out("unzip -p release-v2.4.zip release-v2.4/README.md | head -1"), "# Release 2.4\n");
  EXPECT_GT(lines(m.out("bsdtar -tf node_modules-snapshot.tar.xz")), 6000u);
  // -t lists without extracting, so the names leading outside the folder create nothing here.
  EXPECT_EQ(m.out("bsdtar -tf hostile.tar"),
            "notes.txt\n../escaped.txt\n/tmp/orvex-absolute.txt\nout\nout/through-link.txt\nhard\n");
  // The first letter of each mode, in the order of the names above: "out" is the symbolic link
  // (l), the entry after it is a file whose path runs through that link, and "hard" is a hard link
  // (h).
  EXPECT_EQ(m.out("bsdtar -tvf hostile.tar | awk '{print substr($1, 1, 1)}' | tr -d '\\n'"), "---l-h");
  EXPECT_NE(m.sh("bsdtar -tf damaged.zip >/dev/null 2>&1").status, 0) << "the cut ZIP lists whole";
}
