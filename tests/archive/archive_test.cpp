// The archive reader against archives made by the real tools, each listing compared with what
// `bsdtar -tvf` prints of the same file; the formats and compressions, the cases the reader must
// refuse or cut short, and hostile headers.
#include "archive/archive.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "archive/libarchive.h"
#include "archive_fixtures.h"
#include "base/write_all.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace {

using archive::Entry_Kind;
using archive::Filter;
using archive::Format;

// The entries' paths and links point into the texts that the listing holds, so the two have to
// travel together. The listing sits behind a unique_ptr, which keeps it at one address when this
// struct is returned or moved, and the entries stay readable for as long as the struct lives.
struct Listed_Archive {
  std::vector<archive::Entry> entries;
  Format format = Format::Other;
  Filter filter = Filter::None;
  std::string error;
  bool complete = false;
  std::unique_ptr<archive::Listing> listing;  // holds the texts
};

// Runs a whole listing on the calling thread and copies its outcome into a plain struct. The two
// caps default to the reader's own limits; a test lowers them to see the listing stop early.
Listed_Archive list_file(const std::string &path, int64_t max_entries = archive::MAX_ENTRIES,
                         int64_t max_text = archive::MAX_TEXT_BYTES) {
  Listed_Archive out;
  out.listing = std::make_unique<archive::Listing>();
  out.listing->max_entries = max_entries;
  out.listing->max_text_bytes = max_text;
  archive::list(path, *out.listing);
  std::pmr::monotonic_buffer_resource mem;
  // The entries taken from the listing live in mem, which ends with this function, so they are
  // copied into a vector of our own. Their texts belong to the listing and need no copy.
  for (const archive::Entry &e : archive::listing_take(*out.listing, 0, mem)) out.entries.push_back(e);
  out.format = out.listing->format;
  out.filter = out.listing->filter;
  out.error = std::string(out.listing->error);
  out.complete = out.listing->complete;
  return out;
}

char type_of(const archive::Entry &e) {
  switch (e.kind) {
  case Entry_Kind::File: return '-';
  case Entry_Kind::Dir: return 'd';
  case Entry_Kind::Symlink: return 'l';
  case Entry_Kind::Hardlink: return 'h';
  default: return '?';
  }
}

// Our listing in bsdtar's terms: bsdtar's paths cleaned, headers with an empty cleaned path left
// out, and any device, FIFO or socket letter read as "other".
void expect_same_as_bsdtar(const std::string &path, const std::vector<archive::Entry> &entries) {
  std::vector<archive_test::Listed> want;
  for (archive_test::Listed l : archive_test::bsdtar_list(path)) {
    l.path = std::string(archive::clean_path(l.path));
    // A header such as "./" has no name left once cleaned, and our reader leaves it out, so it
    // must go here too or the counts would differ.
    if (l.path.empty())
      continue;
    // These are the letters type_of gives for the kinds we tell apart. Whatever else bsdtar prints
    // becomes '?', the letter type_of gives for the rest, so a FIFO compares equal on both sides.
    if (l.type != '-' && l.type != 'd' && l.type != 'l' && l.type != 'h')
      l.type = '?';
    want.push_back(l);
  }
  std::vector<archive_test::Listed> got;
  for (const archive::Entry &e : entries)
    got.push_back({std::string(e.path), type_of(e), e.size, e.perm, std::string(e.link)});
  // If bsdtar printed nothing, two empty lists would compare equal and the check would pass
  // without having compared anything.
  ASSERT_FALSE(want.empty()) << path;
  // The loop below indexes want by the size of got, so the sizes must agree first. A failed ASSERT
  // leaves this helper but not the test that called it, which goes on with its next archive.
  ASSERT_EQ(got.size(), want.size()) << path;
  for (size_t i = 0; i < got.size(); i++) {
    EXPECT_EQ(got[i].path, want[i].path) << path << " #" << i;
    EXPECT_EQ(got[i].type, want[i].type) << path << " " << want[i].path;
    EXPECT_EQ(got[i].size, want[i].size) << path << " " << want[i].path;
    EXPECT_EQ(got[i].perm, want[i].perm) << path << " " << want[i].path;
    EXPECT_EQ(got[i].link, want[i].link) << path << " " << want[i].path;
  }
}

// Cleaning works on the two ends of a path. Any mix of "/" and "./" goes from the front, slashes
// go from the back, and a "." left alone counts as nothing: "./." loses its "./", and the
// remaining "." gives the empty path. Inner parts stay as they are, so "a/./b" comes out
// unchanged, and it is left to safe_path to refuse it when extracting.
TEST(Archive, CleanPath) {
  struct Case {
    const char *in, *out, *what;
  } cases[] = {
      {"a/b", "a/b", "nothing to clean"},
      {"./a", "a", "leading ./"},
      {"././a", "a", "repeated ./"},
      {"/abs/x", "abs/x", "leading /"},
      {"//x", "x", "leading slashes"},
      {"/./x", "x", "slash then ./"},
      {".//x", "x", "./ then slash"},
      {"dir/", "dir", "trailing /"},
      {"dir///", "dir", "trailing slashes"},
      {"./", "", "the top folder"},
      {".", "", "a lone dot"},
      {"/", "", "a lone slash"},
      {"./.", "", "./ then a dot"},
      {"..", "..", "two dots stay"},
      {".hidden", ".hidden", "a dot name stays"},
      {"a/./b", "a/./b", "inner dots stay"},
  };
  for (const Case &c : cases) EXPECT_EQ(archive::clean_path(c.in), c.out) << c.what;
}

TEST(Archive, FixturesListLikeBsdtar) {
  test_support::Temp_Dir dir;
  for (const archive_test::Fixture &f : archive_test::make_fixtures(dir)) {
    SCOPED_TRACE(f.name);
    // An empty path is how make_fixtures reports that the tool for this fixture failed. Stopping
    // here gives that as the reason instead of a confusing listing error.
    ASSERT_FALSE(f.path.empty()) << "the tool that makes " << f.name << " failed";
    Listed_Archive l = list_file(f.path);
    EXPECT_TRUE(l.complete);
    EXPECT_EQ(l.error, "");
    // The fixtures carry their format and filter as plain numbers, so these two checks depend on
    // the numeric values of the enumerators. Reordering the enums means changing the fixtures too.
    EXPECT_EQ(int(l.format), f.format);
    EXPECT_EQ(int(l.filter), f.filter);
    expect_same_as_bsdtar(f.path, l.entries);
  }
}

// Compares one fixture with values written down here rather than with bsdtar's output. It covers
// what the comparison can't show: the modification time, which is not compared there, and a FIFO's
// own kind, which is folded into '?' there.
TEST(Archive, FixtureKinds) {
  test_support::Temp_Dir dir;
  for (const archive_test::Fixture &f : archive_test::make_fixtures(dir)) {
    if (f.name != "plain.tar")
      continue;
    Listed_Archive l = list_file(f.path);
    std::map<std::string, const archive::Entry *> by;
    for (const archive::Entry &e : l.entries) by[std::string(e.path)] = &e;
    // Looking up a name that is absent would insert a null pointer into the map, and the checks
    // below would follow it. So all the names are tested before the first one is used.
    ASSERT_TRUE(by.count("hello.txt") && by.count("hard.txt") && by.count("link") && by.count("fifo") &&
                by.count("empty") && by.count("setuid.bin"));
    EXPECT_EQ(by["hello.txt"]->kind, Entry_Kind::File);
    EXPECT_EQ(by["hello.txt"]->size, 6);
    EXPECT_EQ(by["hello.txt"]->mtime, 1614834367);
    EXPECT_EQ(by["hard.txt"]->kind, Entry_Kind::Hardlink);
    EXPECT_EQ(by["hard.txt"]->link, "hello.txt");
    EXPECT_EQ(by["link"]->kind, Entry_Kind::Symlink);
    EXPECT_EQ(by["link"]->link, "hello.txt");
    EXPECT_EQ(by["fifo"]->kind, Entry_Kind::Other);
    EXPECT_EQ(by["empty"]->kind, Entry_Kind::Dir);
    EXPECT_EQ(by["empty"]->size, 0);
    EXPECT_EQ(by["empty"]->perm, 0700);
    // The listing shows the mode as the archive has it, set-user-id bit included. Dropping that
    // bit is the business of extraction.
    EXPECT_EQ(by["setuid.bin"]->perm, 04755);
  }
}

TEST(Archive, RarFourAndFive) {
  std::vector<std::string> all = archive_test::RAR4_FILES;
  all.insert(all.end(), archive_test::RAR5_FILES.begin(), archive_test::RAR5_FILES.end());
  for (const std::string &name : all) {
    SCOPED_TRACE(name);
    const std::string path = archive_test::rar_dir() + "/" + name;
    ASSERT_TRUE(std::filesystem::exists(path)) << "run tools/bootstrap: it fetches libarchive's RAR test files";
    Listed_Archive l = list_file(path);
    EXPECT_EQ(l.format, Format::Rar);
    EXPECT_EQ(l.filter, Filter::None);
    EXPECT_TRUE(l.complete) << l.error;
    expect_same_as_bsdtar(path, l.entries);
  }
}

// Both files are valid archives with no member in them. The listing must end complete and without
// an error, while the format stays at Other because no member ever told the reader what it was
// reading.
TEST(Archive, EmptyArchivesAreCompleteWithoutAFormat) {
  test_support::Temp_Dir dir;
  ASSERT_TRUE(archive_test::make({"/usr/bin/python3", "-c",
                                  "import tarfile, zipfile\n"
                                  "tarfile.open('empty.tar', 'w').close()\n"
                                  "zipfile.ZipFile('empty.zip', 'w').close()\n"},
                                 dir.path.string()));
  for (const char *name : {"empty.tar", "empty.zip"}) {
    Listed_Archive l = list_file(dir / name);
    EXPECT_TRUE(l.complete) << name << ": " << l.error;
    EXPECT_TRUE(l.entries.empty()) << name;
    EXPECT_EQ(l.format, Format::Other) << name;
    EXPECT_EQ(l.error, "") << name;
  }
}

TEST(Archive, TopFolderMemberSetsTheFormatOnly) {
  test_support::Temp_Dir dir;
  // Two headers, one entry: the folder "./" cleans to an empty path and is left out, and "./a.txt"
  // becomes "a.txt". The format and filter must still be known.
  std::string tar = archive_test::ustar_member("./", {}, '5', {}, 0755) + archive_test::ustar_member("./a.txt", "a") +
                    archive_test::tar_end();
  const std::string path = dir.write("dot.tar.gz", archive_test::gzip(tar));
  Listed_Archive l = list_file(path);
  ASSERT_EQ(l.entries.size(), 1u);
  EXPECT_EQ(l.entries[0].path, "a.txt");
  EXPECT_EQ(l.format, Format::Tar);
  EXPECT_EQ(l.filter, Filter::Gzip);
  EXPECT_TRUE(l.complete);
}

TEST(Archive, EncryptedZipListsEveryEntry) {
  test_support::Temp_Dir dir;
  const std::string src = dir / "src";
  archive_test::make_tree(src);
  for (const char *method : {"zipcrypt", "aes256"}) {
    SCOPED_TRACE(method);
    const std::string path = dir / (std::string(method) + ".zip");
    ASSERT_TRUE(archive_test::make({"bsdtar", "--format", "zip", "--options", std::string("zip:encryption=") + method,
                                    "--passphrase", "secret", "-cf", path, "hello.txt", "run.sh", "dir/sub/data.bin"},
                                   src));
    Listed_Archive l = list_file(path);
    EXPECT_TRUE(l.complete) << l.error;
    ASSERT_EQ(l.entries.size(), 3u);
    // A ZIP encrypted this way keeps its names and sizes in the clear, so the listing succeeds
    // without being given a password and marks the entries as encrypted.
    for (const archive::Entry &e : l.entries) EXPECT_TRUE(e.encrypted) << e.path;
    expect_same_as_bsdtar(path, l.entries);
  }
}

TEST(Archive, HardLinkWithoutTargetGoesByItsType) {
  test_support::Temp_Dir dir;
  // Type '1' is a hard link in a tar header, here with an empty link name. Without a target there
  // is nothing to link to, so the entry must be listed as some other kind and with no link text.
  const std::string tar = archive_test::ustar_member("plain.txt", "x") + archive_test::ustar_header("odd", 0, '1', "") +
                          archive_test::tar_end();
  Listed_Archive l = list_file(dir.write("odd.tar", tar));
  ASSERT_EQ(l.entries.size(), 2u);
  EXPECT_EQ(l.entries[1].path, "odd");
  EXPECT_NE(l.entries[1].kind, Entry_Kind::Hardlink);
  EXPECT_EQ(l.entries[1].link, "");
}

TEST(Archive, FilesItCannotReadFailWithAText) {
  test_support::Temp_Dir dir;
  const std::string src = dir / "src";
  archive_test::make_tree(src);
  dir.write("text.zip", "just some text, not an archive\n");
  ASSERT_TRUE(archive_test::make({"bsdtar", "--format", "cpio", "-cf", dir / "x.cpio", "hello.txt"}, src));
  ASSERT_TRUE(archive_test::make({"bsdtar", "--format", "iso9660", "-cf", dir / "x.iso", "hello.txt"}, src));
  ASSERT_TRUE(archive_test::make({"bsdtar", "--format", "ar", "-cf", dir / "x.a", "hello.txt"}, src));
  // The content decides, not the name: text.zip holds plain text, the next three are well-formed
  // archives of formats this reader does not take, and missing.zip was never written. Each must
  // end with no entries, not complete, and with a text to show.
  for (const char *name : {"text.zip", "x.cpio", "x.iso", "x.a", "missing.zip"}) {
    SCOPED_TRACE(name);
    Listed_Archive l = list_file(dir / name);
    EXPECT_TRUE(l.entries.empty());
    EXPECT_FALSE(l.complete);
    EXPECT_NE(l.error, "");
  }
  // bsdtar reads them all (its reader has every format), which shows that the refusal is ours.
  int status = -1;
  archive_test::run({"bsdtar", "-tf", dir / "x.cpio"}, "/", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(list_file(dir / "missing.zip").error, "No such file or directory");
}

TEST(Archive, TruncatedTarGzKeepsWhatCameBefore) {
  test_support::Temp_Dir dir;
  std::string tar;
  // Each member takes a header of 512 bytes and 4000 bytes of data padded to 4096, so 4608 bytes
  // in the tar. Cutting the gzip file in half therefore lands many members in.
  for (int i = 0; i < 400; i++)
    tar += archive_test::ustar_member("f" + std::to_string(i), std::string(4000, char('a' + i % 26)));
  tar += archive_test::tar_end();
  const std::string gz = archive_test::gzip(tar, 1);
  Listed_Archive whole = list_file(dir.write("whole.tar.gz", gz));
  ASSERT_EQ(whole.entries.size(), 400u);
  Listed_Archive cut = list_file(dir.write("cut.tar.gz", gz.substr(0, gz.size() / 2)));
  EXPECT_FALSE(cut.complete);
  EXPECT_NE(cut.error, "");
  // Both bounds matter. More than ten shows that entries read before the damage are kept, and
  // fewer than 400 shows that the cut really lost some. The loop then checks that what is left is
  // the beginning of the whole listing, in the same order.
  ASSERT_GT(cut.entries.size(), 10u);
  ASSERT_LT(cut.entries.size(), 400u);
  for (size_t i = 0; i < cut.entries.size(); i++) EXPECT_EQ(cut.entries[i].path, whole.entries[i].path);
}

TEST(Archive, ListingStopsAtItsCaps) {
  test_support::Temp_Dir dir;
  const std::string path = dir.write("many.tar", archive_test::many_files_tar(2000));
  Listed_Archive by_count = list_file(path, 1000);
  EXPECT_EQ(by_count.entries.size(), 1000u);
  EXPECT_FALSE(by_count.complete);
  EXPECT_EQ(by_count.error, archive::TOO_MANY_ENTRIES);
  // Names "dK/fN": ten of 5 bytes, ninety of 6 and then 7 bytes each; 600 bytes hold 101 of them.
  Listed_Archive by_text = list_file(path, archive::MAX_ENTRIES, 600);
  // Ten names of 5 bytes and ninety of 6 make 590 bytes. The 101st name, of 7 bytes, brings the
  // sum to 597, and the next one would make 604, so the listing stops before it.
  EXPECT_EQ(by_text.entries.size(), 101u);
  EXPECT_EQ(by_text.error, archive::TOO_MUCH_TEXT);
  int64_t text = 0;
  for (const archive::Entry &e : by_text.entries) text += int64_t(e.path.size());
  EXPECT_LE(text, 600);
}

using archive_test::le;

// A ZIP whose one entry claims 2^62 bytes in its ZIP64 fields.
std::string huge_claim_zip() {
  // The length is passed because the second byte is zero. Built from the bare literal, the string
  // would end before it, and the compressed size written into the headers would be 1 instead of 2.
  const std::string name = "huge.bin", data = std::string("\x03\x00", 2);
  // The ZIP64 field has id 1 and 16 bytes of content: the claimed size of 2^62 first, then the
  // true compressed size of 2. Unlike the claim, the compressed size has to be right, or the
  // reader would look for the next record in the wrong place.
  const std::string extra = le(1, 2) + le(16, 2) + le(uint64_t(1) << 62, 8) + le(data.size(), 8);
  // In the local and the central header alike, 0xffffffff in a 32-bit size field says that the
  // real value stands in the ZIP64 field. The name and the extra field follow the fixed part
  // directly, so their lengths must match the strings appended here.
  const std::string local = le(0x04034b50, 4) + le(45, 2) + le(0, 2) + le(8, 2) + le(0, 4) + le(0, 4) +
                            le(0xffffffff, 4) + le(0xffffffff, 4) + le(name.size(), 2) + le(extra.size(), 2) + name +
                            extra;
  const std::string central = le(0x02014b50, 4) + le(0x0300 | 45, 2) + le(45, 2) + le(0, 2) + le(8, 2) + le(0, 4) +
                              le(0, 4) + le(0xffffffff, 4) + le(0xffffffff, 4) + le(name.size(), 2) +
                              le(extra.size(), 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0100644u << 16, 4) + le(0, 4) +
                              name + extra;
  const std::string body = local + data;
  // The end record counts one entry and points at the central directory, whose offset is the size
  // of everything before it. The entry's own local header is at offset 0, which is the last number
  // before the name in central.
  return body + central + le(0x06054b50, 4) + le(0, 2) + le(0, 2) + le(1, 2) + le(1, 2) + le(central.size(), 4) +
         le(body.size(), 4) + le(0, 2);
}

using archive_test::peak_rss_kib;
using archive_test::RSS_MEANS_HELD;

TEST(Archive, ClaimedSizesAreOnlyShown) {
  test_support::Temp_Dir dir;
  const std::string path = dir.write("huge.zip", huge_claim_zip());
  const long before = peak_rss_kib();
  Listed_Archive l = list_file(path);
  ASSERT_EQ(l.entries.size(), 1u) << l.error;
  EXPECT_EQ(l.entries[0].size, int64_t(1) << 62);
  EXPECT_EQ(l.format, Format::Zip);
  expect_same_as_bsdtar(path, l.entries);
  // The limit is 64 MiB in KiB. Setting aside memory for even a tiny part of the claimed 2^62
  // bytes would pass it.
  if (RSS_MEANS_HELD) {
    EXPECT_LT(peak_rss_kib() - before, 64 * 1024);
  }
}

TEST(Archive, ZeroEntryOfFourGibListsWithFlatMemory) {
  test_support::Temp_Dir dir;
  const int64_t size = int64_t(4) << 30;
  const std::string path = dir / "zeros.tar.gz";
  archive_test::write_zeros_tar_gz(path, size);
  const long before = peak_rss_kib();
  Listed_Archive l = list_file(path);
  EXPECT_TRUE(l.complete) << l.error;
  // The second member comes after four GiB of zeros, so finding it shows that the reader went
  // through the whole large member and found the next header in the right place.
  ASSERT_EQ(l.entries.size(), 2u);
  EXPECT_EQ(l.entries[0].size, size);
  EXPECT_EQ(l.entries[1].path, "after.txt");
  // Progress counts bytes of the compressed file, not what they unpack to, so at the end it equals
  // the file's size and can be shown as a share of it.
  EXPECT_EQ(l.listing->bytes_read.load(), int64_t(std::filesystem::file_size(path)));
  if (RSS_MEANS_HELD) {
    EXPECT_LT(peak_rss_kib() - before, 64 * 1024);
  }
}

TEST(Archive, StopReachesInsideALongSkip) {
  test_support::Temp_Dir dir;
  const std::string path = dir / "zeros.tar.gz";
  archive_test::write_zeros_tar_gz(path, int64_t(4) << 30);
  archive::Listing listing;
  // Cancelled before the first read: the reader's first block already fails, and no error is kept.
  listing.cancel = true;
  archive::list(path, listing);
  EXPECT_EQ(listing.entries.size(), 0);
  EXPECT_EQ(listing.error, "");
  EXPECT_FALSE(listing.complete);
  // With a cancel flag already set, a handle's reads fail at once, in the middle of any skip.
  std::atomic<bool> cancel{false};
  // The reader keeps the address of cancel and looks at it while reading, so the flag has to
  // outlive the reader. It is clear at this point so that opening and the first header succeed.
  archive::Opened opened = archive::open_reader(path, {}, &cancel);
  ASSERT_NE(opened.reader, nullptr) << opened.error;
  libarchive::archive_entry *e = nullptr;
  ASSERT_EQ(libarchive::archive_read_next_header(opened.reader, &e), 0);
  cancel = true;
  // Going to the next header means skipping the zeros of the first member, which is where the stop
  // must take effect. In libarchive 0 is success, -25 a failed operation and -30 a fatal error, so
  // this accepts either failure but not a warning.
  EXPECT_LE(libarchive::archive_read_next_header(opened.reader, &e), -25);
  // What the gzip layer gave out: the zeros of the blocks read before the stop, not four GiB.
  EXPECT_LT(libarchive::archive_filter_bytes(opened.reader, 0), int64_t(256) << 20);
  libarchive::archive_read_free(opened.reader);
}

// The progress of a listing moves while the reader goes through a large member, not only at the
// next header: fed through a FIFO, the reader waits in the middle of the member while the test
// looks at what it published.
TEST(Archive, ProgressMovesWithinALargeMember) {
  test_support::Temp_Dir dir;
  const std::string fifo = dir / "feed.tar.gz";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The member is sent in two halves of 8 MiB, with the test looking in between. Its size is a
  // multiple of 512, so the tar needs no padding before the next header.
  constexpr int64_t MEMBER = int64_t(16) << 20;
  // Stored, not compressed: the file's bytes are the member's.
  const std::string first =
      archive_test::gzip(archive_test::ustar_header("big.bin", MEMBER) + std::string(8 << 20, 'a'), 0);
  // A second gzip stream right behind the first one. A gzip reader takes the two as one run of
  // data, so big.bin continues across the seam and after.txt follows it.
  const std::string rest =
      archive_test::gzip(std::string(size_t(MEMBER - (8 << 20)), 'b') +
                             archive_test::ustar_member("after.txt", "after\n") + archive_test::tar_end(),
                         0);
  archive::Listing listing;
  // Opening a FIFO blocks until the other end is opened too, so the reader has to run on its own
  // thread before this one opens the FIFO for writing.
  std::thread worker([&] { archive::list(fifo, listing); });
  const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // A pipe holds little, so this returns only after the reader has taken nearly all of the first
  // half. The reader then waits for more data in the middle of big.bin.
  ASSERT_TRUE(base::write_all(fd, first));
  // All but what the pipe still holds has been read, in the middle of big.bin's data.
  const bool moved = test_support::eventually(
      [&] { return listing.bytes_read.load() >= int64_t(first.size()) - (int64_t(1) << 20); }, 10);
  const int64_t seen = listing.bytes_read.load();
  int64_t entries = 0;
  {
    // The worker is still listing, so the entries are read under the listing's lock. bytes_read is
    // atomic and needs none.
    std::lock_guard hold(listing.lock);
    entries = listing.entries.size();
  }
  ASSERT_TRUE(base::write_all(fd, rest));
  ::close(fd);
  // Closing the writing end above is what tells the reader that the file is over. After the join
  // no other thread touches the listing, so the checks below read it without the lock.
  worker.join();
  EXPECT_TRUE(moved) << "the progress stood at " << seen << " of the " << first.size() << " bytes read";
  EXPECT_EQ(entries, 1);
  EXPECT_TRUE(listing.complete) << listing.error;
  EXPECT_EQ(listing.entries.size(), 2);
  EXPECT_EQ(listing.bytes_read.load(), int64_t(first.size() + rest.size()));
  archive::listing_destroy(listing);
}

// A pax header naming a path, then the member it belongs to.
std::string pax_member(const std::string &path, char type = '0') {
  // A pax record is its length, a space, then key=value and a newline, and the length counts its
  // own digits. The loop below repeats until that agrees. For the path "ab" this text has 9 bytes:
  // one digit makes 10, which needs two digits and makes 11, and 11 holds, giving "11 path=ab".
  std::string record = " path=" + path + "\n";
  size_t len = record.size();
  while (std::to_string(len).size() + record.size() != len) len = std::to_string(len).size() + record.size();
  record = std::to_string(len) + record;
  // Type 'x' is a pax header that applies to the member right after it. Its path takes the place
  // of the name "placeholder", so that name must never show up in a listing.
  return archive_test::ustar_member("PaxHeader", record, 'x') + archive_test::ustar_member("placeholder", {}, type);
}

TEST(Archive, PathOfAHundredThousandComponents) {
  test_support::Temp_Dir dir;
  // The path is 99999 times "a/" and a final "f", 199999 bytes in all. That is far more than a tar
  // header's name field or a Linux system call takes, but to the listing it is just text and must
  // come through whole.
  std::string deep;
  for (int i = 0; i < 99999; i++) deep += "a/";
  deep += "f";
  const std::string path = dir.write("deep.tar", pax_member(deep) + archive_test::tar_end());
  Listed_Archive l = list_file(path);
  EXPECT_TRUE(l.complete) << l.error;
  ASSERT_EQ(l.entries.size(), 1u);
  EXPECT_EQ(l.entries[0].path, deep);
}

}
