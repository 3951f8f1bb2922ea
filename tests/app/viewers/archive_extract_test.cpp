// Extracting from an archive view: the plan and its refusals, the password and conflict sheets,
// the notes word for word, opening one entry in the private folder, and the job's hand-over.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/viewers/archive_extract.h"
#include "app/viewers/archive_tree.h"
#include "app/viewers/archive_view.h"
#include "archive/archive_fixtures.h"
#include "platform/dialogs.h"
#include "platform/temp.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {

namespace fs = std::filesystem;

// Drives an app::Archive_View without a window, over archives written by hand or made with bsdtar
// and 7zz in temporary folders. A request starts from arc_extract_to, arc_request_start or
// arc_open_entry and either is refused at once or becomes a job; arc_job_poll then turns the job's
// outcome into the view's note, sheet and request fields. Listed_View keeps the order this needs:
// the listing is complete before a request, and extract_job is null again before a result is read.
// The permission cases run through run_unprivileged, because root passes permission checks, and
// report back as a string that is empty on success.
TEST(Arc_Extract, DoneTexts) {
  // Only a count of exactly 1 is singular, and a part whose count is 0 is left out, except for the
  // extracted files. The folder shown is the target's last component, so "/tmp/out/" and
  // "/tmp/out" both give "out".
  struct Case {
    int64_t extracted, skipped, unsafe;
    const char *target, *want;
    int64_t special = 0;
  } cases[] = {
      {1, 0, 0, "/tmp/out", "Extracted 1 file to out"},
      {2, 0, 0, "/tmp/out/", "Extracted 2 files to out"},
      {1234, 2, 0, "/x", "Extracted 1,234 files to x · 2 skipped"},
      {3, 0, 1, "/x", "Extracted 3 files to x · 1 unsafe entry left out"},
      {0, 1, 2, "/x", "Extracted 0 files to x · 1 skipped · 2 unsafe entries left out"},
      {1, 0, 0, "", "Extracted 1 file to ."},
      {0, 0, 0, "/x", "Extracted 0 files to x · 1 special file left out", 1},
      {2, 1, 1, "/x", "Extracted 2 files to x · 1 skipped · 1 unsafe entry left out · 3 special files left out", 3},
  };
  for (const Case &c : cases) {
    archive::Extract_Result r;
    r.extracted = c.extracted;
    r.skipped = c.skipped;
    r.unsafe = c.unsafe;
    r.special = c.special;
    EXPECT_EQ(app::arc_done_text(r, c.target), c.want);
  }
}

// A view whose listing has finished.
struct Listed_View {
  app::Archive_View view;
  // Starts the listing and polls until it is complete. The check is an EXPECT because a fatal
  // assertion returns from its function, which gtest can't do in a constructor.
  explicit Listed_View(const std::string &path) {
    view.path = path;
    app::archive_load(view);
    EXPECT_TRUE(test_support::eventually([&] {
      app::archive_poll(nullptr, view);
      platform::free_temp();
      return view.listing_done;
    }));
  }
  // A test that stops at a failed ASSERT can get here with a job still set, so the job is given up
  // first, then the listing, and the tree goes last.
  ~Listed_View() {
    app::arc_extract_abandon(view);
    app::arc_list_abandon(view);
    app::arc_tree_destroy(view.tree);
  }
  // Waits for the job and adopts it.
  void finish() {
    // Nothing from the job reaches the view before arc_job_poll takes it over and clears
    // extract_job. With no job this ends at the first poll. A timeout fails the test but returns
    // only from this helper, so the caller's next lines still run.
    ASSERT_TRUE(test_support::eventually([&] {
      app::arc_job_poll(nullptr, view);
      return view.extract_job == nullptr;
    }));
  }
};

// Paths relative to the root, sorted because directory iteration has no fixed order. The iterator
// lists a symlink without following it, so a dangling link appears too, and an empty folder gives
// an empty list.
std::vector<std::string> listing(const std::string &root) {
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    out.push_back(it->path().lexically_relative(root).string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Arc_Extract, ExtractAllThenConflictsThenAnswers) {
  test_support::Temp_Dir dir;
  archive_test::make_tree(dir / "src");
  ASSERT_TRUE(archive_test::make({"bsdtar", "-czf", dir / "x.tar.gz", "hello.txt", "dir", "link"}, dir / "src"));
  const std::string out = dir / "out";
  fs::create_directories(out);
  Listed_View v(dir / "x.tar.gz");
  app::arc_extract_to(v.view, out, {});
  ASSERT_NE(v.view.extract_job, nullptr);
  // Three names went to bsdtar but five files are counted, as dir brings its contents along.
  EXPECT_EQ(v.view.extract_job->total_files, 5);
  v.finish();
  EXPECT_EQ(v.view.note, "Extracted 5 files to out");
  EXPECT_FALSE(v.view.note_error);
  EXPECT_EQ(v.view.note_folder, out);
  // Again: every name exists, so the sheet comes up before anything is written.
  dir.write("out/hello.txt", "changed");
  app::arc_extract_to(v.view, out, {});
  v.finish();
  EXPECT_EQ(v.view.sheet, app::Arc_Sheet::Conflicts);
  EXPECT_EQ(v.view.conflicts.size(), 5u);
  // The edited text is still there, so the job stopped at the conflicts without writing over the
  // file.
  EXPECT_EQ(test_support::read_all(out + "/hello.txt"), "changed");
  // The answer applies to all.
  v.view.sheet = app::Arc_Sheet::None;
  // The request still holds its target from the stopped attempt, so only the answer is added. With
  // answered set, the restarted job goes through instead of raising the sheet again.
  v.view.request.answer = archive::Conflict_Answer::Keep_Both;
  v.view.request.answered = true;
  app::arc_request_start(v.view);
  v.finish();
  EXPECT_EQ(v.view.note, "Extracted 5 files to out");
  // Keep_Both numbers the new copy before its extension, hello.txt becoming "hello 2.txt", and
  // leaves the existing file as it was.
  EXPECT_EQ(test_support::read_all(out + "/hello 2.txt"), "hello\n");
  EXPECT_EQ(test_support::read_all(out + "/hello.txt"), "changed");
}

TEST(Arc_Extract, AnyExistingNameStopsTheJobFirstEvenADanglingLink) {
  test_support::Temp_Dir dir;
  const std::string tar =
      archive_test::ustar_member("a.txt", "a") + archive_test::ustar_member("b.txt", "b") + archive_test::tar_end();
  const std::string path = dir.write("x.tar", tar);
  const std::string out = dir / "out";
  fs::create_directories(out);
  // The link's target doesn't exist, so a check that follows links would call the name free; the
  // link itself has to count as a conflict.
  symlink("nowhere", (out + "/b.txt").c_str());
  Listed_View v(path);
  app::arc_extract_to(v.view, out, {});
  v.finish();
  EXPECT_EQ(v.view.sheet, app::Arc_Sheet::Conflicts);
  EXPECT_EQ(v.view.conflicts, std::vector<std::string>{"b.txt"});
  // a.txt comes first in the archive and its name is free, yet it wasn't written: the names are
  // checked for the whole archive before the first file is made.
  EXPECT_EQ(listing(out), std::vector<std::string>{"b.txt"});
}

TEST(Arc_Extract, EncryptedZipAsksForItsPassword) {
  test_support::Temp_Dir dir;
  archive_test::make_tree(dir / "src");
  for (const char *method : {"zipcrypt", "aes256"}) {
    SCOPED_TRACE(method);
    const std::string path = dir / (std::string(method) + ".zip");
    ASSERT_TRUE(archive_test::make({"bsdtar", "--format", "zip", "--options", std::string("zip:encryption=") + method,
                                    "--passphrase", "right", "-cf", path, "hello.txt", "run.sh"},
                                   dir / "src"));
    const std::string out = dir / (std::string("out-") + method);
    fs::create_directories(out);
    Listed_View v(path);
    app::arc_extract_to(v.view, out, {});
    // The listing already shows that the entries are encrypted, so without a password the request
    // raises the sheet and no job is made.
    EXPECT_EQ(v.view.extract_job, nullptr);
    EXPECT_EQ(v.view.sheet, app::Arc_Sheet::Password);
    EXPECT_FALSE(v.view.wrong_password);
    // A wrong password fails the check before anything is written, and the sheet says so.
    v.view.sheet = app::Arc_Sheet::None;
    // The request keeps its target while the sheet is up, so setting a password and starting it
    // again is all a retry takes.
    v.view.password = "wrong";
    app::arc_request_start(v.view);
    v.finish();
    EXPECT_EQ(v.view.sheet, app::Arc_Sheet::Password);
    EXPECT_TRUE(v.view.wrong_password);
    // The rejected password is cleared, so the next start can't run with it again.
    EXPECT_EQ(v.view.password, "");
    EXPECT_TRUE(listing(out).empty());
    v.view.sheet = app::Arc_Sheet::None;
    v.view.password = "right";
    app::arc_request_start(v.view);
    v.finish();
    EXPECT_EQ(v.view.note, "Extracted 2 files to out-" + std::string(method));
    EXPECT_EQ(test_support::read_all(out + "/hello.txt"), "hello\n");
  }
}

TEST(Arc_Extract, RemovedArchiveIsAnErrorNotAWrongPassword) {
  test_support::Temp_Dir dir;
  archive_test::make_tree(dir / "src");
  const std::string path = dir / "x.zip";
  ASSERT_TRUE(archive_test::make({"bsdtar", "--format", "zip", "--options", "zip:encryption=aes256", "--passphrase",
                                  "right", "-cf", path, "hello.txt"},
                                 dir / "src"));
  Listed_View v(path);
  // The listing is complete by now, so the view still knows its entries and only the extraction
  // finds the file gone.
  fs::remove(path);
  // With a password set the request gets past the sheet and into a job, where failing to open the
  // archive must not be taken for a failed password check.
  v.view.password = "right";
  app::arc_extract_to(v.view, dir.path.string(), {});
  v.finish();
  EXPECT_EQ(v.view.sheet, app::Arc_Sheet::None);
  EXPECT_EQ(v.view.note, "Couldn't extract: No such file or directory");
  EXPECT_TRUE(v.view.note_error);
}

TEST(Arc_Extract, EncryptedSevenZipIsRefused) {
  test_support::Temp_Dir dir;
  archive_test::make_tree(dir / "src");
  const std::string path = dir / "x.7z";
  ASSERT_TRUE(archive_test::make({"7zz", "a", "-bd", "-bso0", "-psecret", path, "hello.txt"}, dir / "src"));
  Listed_View v(path);
  ASSERT_TRUE(v.view.tree.any_encrypted);
  app::arc_extract_to(v.view, dir.path.string(), {});
  // Refused from the listing's any_encrypted and the format alone, so there is no job to wait for.
  EXPECT_EQ(v.view.extract_job, nullptr);
  EXPECT_EQ(v.view.note, "Nothing extracted: Orvex can read encrypted files only in a ZIP");
  EXPECT_TRUE(v.view.note_error);
  EXPECT_TRUE(v.view.request.target.empty());
  // This folder existed before the request, so the refusal leaves it in place.
  EXPECT_TRUE(fs::is_directory(dir.path));
  // As Extract All asks, into a folder made for it: the folder goes again.
  fs::create_directories(dir / "x");
  v.view.request.target = dir / "x";
  // made_target marks the folder as the request's own, which is what lets the refusal remove it.
  v.view.request.made_target = true;
  app::arc_request_start(v.view);
  EXPECT_EQ(v.view.extract_job, nullptr);
  EXPECT_EQ(v.view.note, "Nothing extracted: Orvex can read encrypted files only in a ZIP");
  EXPECT_FALSE(fs::exists(dir / "x"));
}

// A tar updated with `tar -u` holds a member twice: extracting it and opening its row both give
// the later copy, the one the listing shows.
TEST(Arc_Extract, OpenAndExtractAgreeOnARepeatedMember) {
  test_support::Temp_Dir dir;
  const std::string tar = archive_test::ustar_member("notes.txt", "version 1 (old)\n") +
                          archive_test::ustar_member("notes.txt", "version 2, sixteen bytes longer\n") +
                          archive_test::tar_end();
  Listed_View v(dir.write("updated.tar", tar));
  // Opening an entry makes its private folder under TMPDIR, so this has to be set before
  // arc_open_entry.
  setenv("TMPDIR", dir.path.c_str(), 1);
  const int32_t node = app::arc_find(v.view.tree, "notes.txt");
  ASSERT_GT(node, 0);
  // The later copy is 32 bytes and the earlier one 16, so the size alone tells which member the
  // row stands for.
  EXPECT_EQ(v.view.tree.nodes[size_t(node)].size, 32);
  app::arc_open_entry(nullptr, v.view, node);
  v.finish();
  unsetenv("TMPDIR");
  EXPECT_EQ(test_support::read_all(v.view.temp_dir + "/notes.txt"), "version 2, sixteen bytes longer\n");
  const std::string out = dir / "updated";
  fs::create_directories(out);
  app::arc_extract_to(v.view, out, {});
  v.finish();
  EXPECT_EQ(v.view.note, "Extracted 1 file to updated");
  EXPECT_EQ(test_support::read_all(out + "/notes.txt"), "version 2, sixteen bytes longer\n");
}

// Without TMPDIR (or with it empty) an opened entry goes to a private folder in /tmp; a TMPDIR
// ending in "/" is used as it is.
TEST(Arc_Extract, OpenEntryWithoutTmpdirUsesTmp) {
  test_support::Temp_Dir dir;
  const std::string tar = archive_test::ustar_member("docs/a.txt", "first") + archive_test::tar_end();
  const std::string path = dir.write("x.tar", tar);
  const char *had = std::getenv("TMPDIR");
  // Copied into a string, because the pointer from getenv may not survive the setenv and unsetenv
  // calls below.
  const std::string old = had ? had : "";
  struct Case {
    const char *tmpdir;  // null: unset
    std::string parent;
  } cases[] = {{nullptr, "/tmp"}, {"", "/tmp"}, {"slash", dir.path.string()}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tmpdir ? c.tmpdir : "unset");
    if (!c.tmpdir)
      unsetenv("TMPDIR");
    else if (std::string(c.tmpdir) == "slash")
      setenv("TMPDIR", (dir.path.string() + "/").c_str(), 1);
    else
      setenv("TMPDIR", c.tmpdir, 1);
    Listed_View v(path);
    app::arc_open_entry(nullptr, v.view, app::arc_find(v.view.tree, "docs/a.txt"));
    v.finish();
    const std::string temp = v.view.temp_dir;
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(fs::path(temp).parent_path().string(), c.parent);
    EXPECT_EQ(fs::path(temp).filename().string().rfind("orvex-archive-", 0), 0u) << temp;
    // The entry is docs/a.txt, but it lands directly in the private folder, without its docs part.
    EXPECT_EQ(test_support::read_all(temp + "/a.txt"), "first");
    EXPECT_EQ(v.view.note, "");
    // Two of the three cases put the folder in /tmp, outside the test's own folder, so it is
    // removed by hand.
    fs::remove_all(temp);
  }
  if (had)
    setenv("TMPDIR", old.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

TEST(Arc_Extract, OpenEntryUsesOnePrivateFolder) {
  test_support::Temp_Dir dir;
  // In a ustar header type '2' is a symbolic link, so "out" is a link to an absolute path outside
  // the archive.
  const std::string tar = archive_test::ustar_member("docs/a.txt", "first") +
                          archive_test::ustar_member("out", {}, '2', "/etc/passwd") + archive_test::tar_end();
  Listed_View v(dir.write("x.tar", tar));
  setenv("TMPDIR", dir.path.c_str(), 1);
  const int32_t a = app::arc_find(v.view.tree, "docs/a.txt");
  app::arc_open_entry(nullptr, v.view, a);
  v.finish();
  const std::string temp = v.view.temp_dir;
  EXPECT_EQ(fs::path(temp).parent_path(), dir.path);
  EXPECT_EQ(fs::path(temp).filename().string().rfind("orvex-archive-", 0), 0u);
  EXPECT_EQ(test_support::read_all(temp + "/a.txt"), "first");
  // Again: the older copy is overwritten without a sheet.
  dir.write(temp.substr(dir.path.string().size() + 1) + "/a.txt", "edited");
  app::arc_open_entry(nullptr, v.view, a);
  v.finish();
  EXPECT_EQ(v.view.sheet, app::Arc_Sheet::None);
  // The view remembers its private folder, so a second opening reuses it instead of making
  // another.
  EXPECT_EQ(v.view.temp_dir, temp);
  EXPECT_EQ(test_support::read_all(temp + "/a.txt"), "first");
  // A link that leads outside the folder is not opened.
  app::arc_open_entry(nullptr, v.view, app::arc_find(v.view.tree, "out"));
  v.finish();
  EXPECT_EQ(v.view.note, "Not opened: out leads outside the archive");
  unsetenv("TMPDIR");
}

TEST(Arc_Extract, CancelledAndFailedNotes) {
  test_support::Temp_Dir dir;
  const std::string zip = dir / "zeros.zip";
  // 4 GiB, or 4,294,967,296 bytes: long enough to extract that the job can be cancelled midway,
  // and a total that doesn't fit in 32 bits.
  archive_test::write_zeros_zip(zip, "zeros.bin", int64_t(4) << 30);
  const std::string out = dir / "out";
  fs::create_directories(out);
  Listed_View v(zip);
  app::arc_extract_to(v.view, out, {});
  ASSERT_NE(v.view.extract_job, nullptr);
  EXPECT_EQ(v.view.extract_job->total_bytes, int64_t(4) << 30);
  // Waits for the first bytes, so that the cancel arrives while the file is being extracted and
  // not before the job has begun.
  ASSERT_TRUE(test_support::eventually([&] { return v.view.extract_job->x.bytes_done.load() > 0; }));
  v.view.extract_job->x.cancel = true;
  v.finish();
  EXPECT_EQ(v.view.note, "Extraction cancelled");
  EXPECT_EQ(v.view.note_folder, out);
  EXPECT_FALSE(v.view.note_error);
  // The file cut short by the cancel is gone too, not left behind with part of its bytes.
  EXPECT_TRUE(listing(out).empty());
  app::arc_extract_to(v.view, dir / "missing", {});
  v.finish();
  EXPECT_EQ(v.view.note, "Couldn't extract: " + (dir / "missing") + " can't be opened: No such file or directory");
  EXPECT_TRUE(v.view.note_error);
  // A folder on the way that cannot be entered (not one that is missing or a link) stops the job.
  fs::create_directories(dir / "ro/a");
  // Mode 0 takes away the right to search the folder, so a path through it fails with "Permission
  // denied" and not as a missing file.
  chmod((dir / "ro/a").c_str(), 0);
  const std::string tar = dir.write("deep.tar", archive_test::ustar_member("a/b.txt", "b") + archive_test::tar_end());
  // Calls archive::extract directly, with no view or job, so the error is the bare text without
  // the note's "Couldn't extract: " in front.
  std::string failure = test_support::run_unprivileged([&]() -> std::string {
    archive::Extraction x;
    x.archive = tar;
    x.target = dir / "ro";
    archive::extract(x);
    return x.result.error == "a/b.txt can't be made: Permission denied" ? "" : "the error was: " + x.result.error;
  });
  EXPECT_EQ(failure, "");
}

// The answerer below captures nothing, so it leaves what it saw here.
std::string alert_seen;

TEST(Arc_Extract, PrivateFolderThatCannotBeMade) {
  test_support::Temp_Dir dir;
  fs::create_directories(dir / "locked");
  // Mode 0555 lets the folder be read and entered but not written, so no private folder can be
  // made in it.
  chmod((dir / "locked").c_str(), 0555);
  // No listing thread in the child: the tree is fed by hand.
  std::string failure = test_support::run_unprivileged([&]() -> std::string {
    app::Archive_View view;
    view.path = dir / "x.tar";
    app::arc_tree_init(view.tree);
    archive::Entry e;
    e.path = "a.txt";
    app::arc_add_entry(view.tree, e);
    platform::alert_answerer = [](const platform::Alert &alert) {
      alert_seen = alert.message + "|" + alert.informative;
      return 1000;
    };
    setenv("TMPDIR", (dir / "locked").c_str(), 1);
    // The private folder is made before any job starts, so the failure comes as an alert within
    // this call and there is nothing to poll for.
    app::arc_open_entry(nullptr, view, app::arc_find(view.tree, "a.txt"));
    if (alert_seen != "The file can't be opened|Permission denied")
      return "the alert was \"" + alert_seen + "\"";
    if (!view.temp_dir.empty() || view.extract_job)
      return "a folder or a job came of it";
    return {};
  });
  EXPECT_EQ(failure, "");
}

}
