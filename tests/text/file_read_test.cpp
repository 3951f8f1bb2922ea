#include "text/file_read.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/temp_dir.h"
#include "support/unprivileged.h"
#include "text/mapped_file.h"

using namespace text;
using namespace std::string_literals;

namespace {

constexpr int64_t MIB = 1 << 20;

struct Buffer_Ptr {
  Buffer *b;
  ~Buffer_Ptr() {
    if (b)
      buffer_destroy(b);
  }
};

const Source *original(const Opened &o) { return o.buffer ? o.buffer->storage->original : nullptr; }

// A file of `size` bytes that begins with `head` and is a hole (zeros) after it: large files
// without writing them.
std::string sparse_file(const test_support::Temp_Dir &dir, const char *name, std::string_view head, int64_t size) {
  std::string path = dir.write(name, head);
  EXPECT_EQ(truncate(path.c_str(), size), 0);
  return path;
}

}

TEST(Open_File, EncodingsAndLineEndingsOfFixtures) {
  struct Case {
    const char *name;
    std::string bytes;
    Encoding encoding;
    Line_Ending ending;
    std::string text;
  } cases[] = {
      {"utf8", "caf\xC3\xA9\nna\xC3\xAFve\n", Encoding::UTF8, Line_Ending::LF, "caf\xC3\xA9\nna\xC3\xAFve\n"},
      {"utf8 mark",
       "\xEF\xBB\xBF"
       "a\r\nb\r\n",
       Encoding::UTF8_BOM, Line_Ending::CRLF, "a\r\nb\r\n"},
      {"mark only", "\xEF\xBB\xBF", Encoding::UTF8_BOM, Line_Ending::LF, ""},
      {"utf16 le",
       "\xFF\xFE"
       "a\0\r\0\n\0b\0\n\0"s,
       Encoding::UTF16_LE, Line_Ending::Mixed, "a\r\nb\n"},
      {"utf16 be", "\xFE\xFF\0a\0\r\0b"s, Encoding::UTF16_BE, Line_Ending::LF, "a\rb"},
      {"utf16 mark only", "\xFF\xFE", Encoding::UTF16_LE, Line_Ending::LF, ""},
      {"utf16 odd byte",
       "\xFF\xFE"
       "A",
       Encoding::UTF16_LE, Line_Ending::LF, ""},
      {"lone low surrogate",
       "\xFF\xFE\x00\xDC"
       "x\0"s,
       Encoding::UTF16_LE, Line_Ending::LF, "\xEF\xBF\xBDx"},
      {"trailing high surrogate", "\xFE\xFF\0x\xD8\x3D"s, Encoding::UTF16_BE, Line_Ending::LF, "x\xEF\xBF\xBD"},
      {"latin1", "caf\xE9\r\n", Encoding::Latin1, Line_Ending::CRLF, "caf\xC3\xA9\r\n"},
      {"broken mark", "\xEF\xBB", Encoding::Latin1, Line_Ending::LF, "\xC3\xAF\xC2\xBB"},
      {"empty", "", Encoding::UTF8, Line_Ending::LF, ""},
  };
  test_support::Temp_Dir dir;
  for (const Case &c : cases) {
    std::string path = dir.write("f", c.bytes);
    Opened o = open_file(path, DEFAULT_OPEN_OPTIONS);
    Buffer_Ptr keep{o.buffer};
    ASSERT_EQ(o.error, File_Error::None) << c.name;
    EXPECT_EQ(o.info.encoding, c.encoding) << c.name;
    EXPECT_EQ(o.info.line_ending, c.ending) << c.name;
    EXPECT_EQ(to_string(o.buffer->root), c.text) << c.name;
    EXPECT_EQ(o.info.path, path) << c.name;
    EXPECT_TRUE(o.info.stamp.exists) << c.name;
    EXPECT_EQ(o.info.stamp.size, int64_t(c.bytes.size())) << c.name;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(o.info.stamp, stamp_of(st)) << c.name;
  }
}

TEST(Open_File, ErrorValues) {
  test_support::Temp_Dir dir;
  std::string file = dir.write("plain.txt", "x");
  std::filesystem::create_directories(dir.path / "folder");
  struct Case {
    std::string path;
    File_Error error;
  } cases[] = {
      {dir / "folder", File_Error::Is_Directory},
      {dir / "missing.txt", File_Error::Not_Found},
      {file + "/under-a-file", File_Error::Not_Found},
      {"", File_Error::Not_Found},
  };
  for (const Case &c : cases) {
    Opened o = open_file(c.path, DEFAULT_OPEN_OPTIONS);
    EXPECT_EQ(o.error, c.error) << c.path;
    EXPECT_EQ(o.buffer, nullptr) << c.path;
    EXPECT_TRUE(o.info.path.empty()) << c.path;
    EXPECT_FALSE(o.info.stamp.exists) << c.path;
  }

  // Unreadable, for an ordinary user (root reads anything).
  std::string locked = dir.write("locked.txt", "secret");
  ASSERT_EQ(chmod(locked.c_str(), 0600), 0);
  std::string failure = test_support::run_unprivileged([&]() -> std::string {
    Opened o = open_file(locked, DEFAULT_OPEN_OPTIONS);
    if (o.buffer)
      buffer_destroy(o.buffer);
    return o.error == File_Error::Permission && !o.buffer ? "" : std::string("got ") + file_error_name(o.error);
  });
  EXPECT_EQ(failure, "");
}

// A FIFO, a device or a socket opens nothing and is never opened itself (a FIFO with nobody at
// its other end would hold a blocking reader forever; a device's open may act on the device).
TEST(Open_File, NonRegularFilesAreRefusedUnopened) {
  test_support::Temp_Dir dir;
  std::string fifo = dir / "fifo", chr = dir / "chr", blk = dir / "blk", sock = dir / "sock";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  bool devices =
      mknod(chr.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 && mknod(blk.c_str(), S_IFBLK | 0600, makedev(7, 0)) == 0;
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
  struct Case {
    std::string path;
    const char *kind;  // as the sentence names it
  } cases[] = {{fifo, "a named pipe"}, {chr, "a character device"}, {blk, "a block device"}, {sock, "a socket"}};
  for (const Case &c : cases) {
    if (!devices && (c.path == chr || c.path == blk))
      continue;
    SCOPED_TRACE(c.path);
    Opened o = open_file(c.path, DEFAULT_OPEN_OPTIONS);
    EXPECT_EQ(o.error, File_Error::Not_Regular);
    EXPECT_EQ(o.buffer, nullptr);
    std::string sentence = file_error_sentence(o.error, c.path, "opened");
    EXPECT_NE(sentence.find("is not a regular file: it is "s + c.kind), std::string::npos) << sentence;
  }
  close(s);
  // No reader holds the FIFO: a writer that will not wait finds nobody.
  EXPECT_EQ(open(fifo.c_str(), O_WRONLY | O_NONBLOCK), -1);
  EXPECT_EQ(errno, ENXIO);
}

// Files under /proc report size 0 and are read to their end.
TEST(Open_File, SizeZeroFilesOfTheSystemAreReadToTheirEnd) {
  for (const char *path : {"/proc/version", "/proc/self/cmdline"}) {
    SCOPED_TRACE(path);
    struct stat st;
    ASSERT_EQ(stat(path, &st), 0);
    ASSERT_EQ(st.st_size, 0);
    std::string expected = test_support::read_all(path);
    ASSERT_FALSE(expected.empty());
    Opened o = open_file(path, DEFAULT_OPEN_OPTIONS);
    Buffer_Ptr keep{o.buffer};
    ASSERT_EQ(o.error, File_Error::None);
    EXPECT_EQ(to_string(o.buffer->root), expected);
  }
  // An empty file is still empty.
  test_support::Temp_Dir dir;
  Opened o = open_file(dir.write("empty", ""), DEFAULT_OPEN_OPTIONS);
  Buffer_Ptr keep{o.buffer};
  ASSERT_EQ(o.error, File_Error::None);
  EXPECT_EQ(tree_length(o.buffer->root), 0);
}

// What users read about a failure is a sentence naming the file, never the value's name.
TEST(File_Error_Sentence, EveryErrorIsASentenceAboutTheFile) {
  for (File_Error e : {File_Error::Not_Found, File_Error::Permission, File_Error::Is_Directory, File_Error::Too_Large,
                       File_Error::IO, File_Error::Unencodable, File_Error::Not_Regular}) {
    std::string sentence = file_error_sentence(e, "/some/folder/notes.txt", "saved");
    SCOPED_TRACE(sentence);
    EXPECT_TRUE(sentence.starts_with("\u201Cnotes.txt\u201D"));
    EXPECT_TRUE(sentence.ends_with("."));
    EXPECT_EQ(sentence.find(file_error_name(e)), std::string::npos);
    EXPECT_EQ(sentence.find('_'), std::string::npos);
  }
  // The system's reason, when an open failed for one the error values do not name.
  test_support::Temp_Dir dir;
  std::string loop = dir / "loop";
  ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
  Opened o = open_file(loop, DEFAULT_OPEN_OPTIONS);
  ASSERT_EQ(o.error, File_Error::IO);
  EXPECT_EQ(o.system_error, ELOOP);
  EXPECT_EQ(file_error_sentence(o.error, loop, "opened", o.system_error),
            "\u201Cloop\u201D cannot be opened: too many levels of symbolic links.");
}

TEST(Open_File, SymbolicLinkOpensItsTarget) {
  test_support::Temp_Dir dir;
  std::string target = dir.write("real.txt", "through the link");
  ASSERT_EQ(symlink("real.txt", (dir / "link.txt").c_str()), 0);
  Opened o = open_file(dir / "link.txt", DEFAULT_OPEN_OPTIONS);
  Buffer_Ptr keep{o.buffer};
  ASSERT_EQ(o.error, File_Error::None);
  EXPECT_EQ(to_string(o.buffer->root), "through the link");
  EXPECT_EQ(o.info.path, dir / "link.txt");
}

TEST(Open_File, SixteenMebibytesAreReadOneByteMoreIsMapped) {
  test_support::Temp_Dir dir;
  int64_t threshold = DEFAULT_OPEN_OPTIONS.map_threshold;
  for (int64_t size : {threshold, threshold + 1}) {
    std::string path = sparse_file(dir, "f",
                                   "\xEF\xBB\xBF"
                                   "head\n",
                                   size);
    Opened o = open_file(path, DEFAULT_OPEN_OPTIONS);
    Buffer_Ptr keep{o.buffer};
    ASSERT_EQ(o.error, File_Error::None) << size;
    EXPECT_EQ(o.info.encoding, Encoding::UTF8_BOM);
    ASSERT_NE(original(o), nullptr);
    EXPECT_EQ(original(o)->kind, size > threshold ? Source_Kind::Mapped : Source_Kind::Memory) << size;
    EXPECT_EQ(length(o.buffer), size - 3);
    EXPECT_EQ(original(o)->backing.size(), size_t(size));  // the mark is released with the text
  }
}

TEST(Open_File, OnlyTheFirstMebibyteDecidesUtf8) {
  test_support::Temp_Dir dir;
  // A three-byte character straddling the mebibyte mark.
  std::string straddle(size_t(MIB - 1), 'a');
  straddle += "\xE2\x82\xAC" + std::string(size_t(MIB), 'b');
  // Well-formed first mebibyte, invalid bytes later: kept as they are.
  std::string later(size_t(MIB), 'c');
  later += "\xFF\xFE tail";
  for (const std::string &bytes : {straddle, later}) {
    std::string path = dir.write("f", bytes);
    Opened o = open_file(path, DEFAULT_OPEN_OPTIONS);
    Buffer_Ptr keep{o.buffer};
    ASSERT_EQ(o.error, File_Error::None);
    EXPECT_EQ(o.info.encoding, Encoding::UTF8);
    EXPECT_TRUE(to_string(o.buffer->root) == bytes);
  }
}

TEST(Open_File, ConvertLimitAppliesOnlyToConvertedEncodings) {
  test_support::Temp_Dir dir;
  int64_t size = 300 * MIB;
  struct Case {
    const char *head;
    File_Error error;
  } cases[] = {
      {"\xFF\xFE", File_Error::Too_Large},
      {"\xFE\xFF", File_Error::Too_Large},
      {"\xE9t\xE9", File_Error::Too_Large},  // Latin-1
      {"plain", File_Error::None},           // UTF-8 of any size opens
  };
  for (const Case &c : cases) {
    std::string path = sparse_file(dir, "big", c.head, size);
    Opened o = open_file(path, DEFAULT_OPEN_OPTIONS);
    Buffer_Ptr keep{o.buffer};
    EXPECT_EQ(o.error, c.error) << c.head;
    if (o.buffer) {
      EXPECT_EQ(length(o.buffer), size);
      EXPECT_EQ(original(o)->kind, Source_Kind::Mapped);
    }
  }
  // A limit lowered for the test converts what fits.
  Open_Options small = DEFAULT_OPEN_OPTIONS;
  small.convert_limit = 4;
  std::string path = dir.write("f", "\xE9t\xE9");
  Opened fits = open_file(path, small);
  Buffer_Ptr keep{fits.buffer};
  EXPECT_EQ(fits.error, File_Error::None);
  EXPECT_EQ(to_string(fits.buffer->root), "\xC3\xA9t\xC3\xA9");
  dir.write("f", "\xE9t\xE9!!");
  EXPECT_EQ(open_file(path, small).error, File_Error::Too_Large);
}

// Another program truncating a mapped file does not crash the editor: the vanished part reads as
// zeros and the source reports that its file changed.
TEST(Open_File, MappedFileTruncatedByAnotherProgram) {
  test_support::Temp_Dir dir;
  std::string head = "first line\nsecond line\n";
  int64_t size = 20 * MIB;
  std::string path = dir.write("f", head);
  {
    int fd = open(path.c_str(), O_WRONLY | O_APPEND);
    std::string block(size_t(MIB), 'z');
    for (int64_t at = int64_t(head.size()); at < size; at += MIB)
      ASSERT_EQ(write(fd, block.data(), size_t(std::min(MIB, size - at))), std::min(MIB, size - at));
    close(fd);
  }
  Opened o = open_file(path, DEFAULT_OPEN_OPTIONS);
  Buffer_Ptr keep{o.buffer};
  ASSERT_EQ(o.error, File_Error::None);
  ASSERT_EQ(original(o)->kind, Source_Kind::Mapped);
  EXPECT_FALSE(source_damaged(original(o)));

  ASSERT_EQ(truncate(path.c_str(), 4096), 0);
  std::string text = to_string(o.buffer->root);
  ASSERT_EQ(int64_t(text.size()), size);
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_EQ(text[4095], 'z');
  EXPECT_EQ(text.find_first_not_of('\0', 4096), std::string::npos);
  EXPECT_TRUE(source_damaged(original(o)));
}

// With every guard taken, a large file is read into memory rather than mapped unguarded.
TEST(Open_File, ReadsWhenNoMappingGuardIsLeft) {
  test_support::Temp_Dir dir;
  std::string small = dir.write("small", "s");
  int fd = open(small.c_str(), O_RDONLY);
  std::vector<std::span<char>> taken;
  for (;;) {
    Guarded_Mapping m = map_file_guarded(fd, 1);
    if (m.status != Map_Status::Mapped) {
      EXPECT_EQ(m.status, Map_Status::Unguarded);
      break;
    }
    taken.push_back(m.bytes);
  }
  std::string path = sparse_file(dir, "big", "big", DEFAULT_OPEN_OPTIONS.map_threshold + 1);
  {
    Opened o = open_file(path, DEFAULT_OPEN_OPTIONS);
    Buffer_Ptr keep{o.buffer};
    ASSERT_EQ(o.error, File_Error::None);
    EXPECT_EQ(original(o)->kind, Source_Kind::Memory);
  }
  for (std::span<char> m : taken) unmap_guarded(m);
  close(fd);
  Opened o = open_file(path, DEFAULT_OPEN_OPTIONS);
  Buffer_Ptr keep{o.buffer};
  EXPECT_EQ(original(o)->kind, Source_Kind::Mapped);
}

namespace {

// Runs a program to its end, as another program changing the file would.
void run_program(std::vector<std::string> args) {
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << args[0] << " failed";
}

// Lines of 1 to 199 bytes, `size` bytes in all.
std::string lines_text(int64_t size, uint64_t seed) {
  std::string t;
  t.reserve(size_t(size));
  while (int64_t(t.size()) < size) {
    seed ^= seed >> 12, seed ^= seed << 25, seed ^= seed >> 27;
    t.append(size_t(seed % 199), char('a' + seed % 26));
    t += '\n';
  }
  t.resize(size_t(size));
  return t;
}

// The queries a document asks of its text, all over it: none may fail, and every offset they
// answer lies inside the text, whatever the bytes. (Over bytes that changed, the answers need not
// fit together; the document reads its file again.)
void query_everything(const Node *root) {
  int64_t lines = int64_t(tree_metrics(root).newlines), len = tree_length(root);
  for (int64_t k = 0; k <= lines + 1; k += 1 + lines / 3000) {
    int64_t at = line_start(root, k);
    ASSERT_TRUE(at >= 0 && at <= len) << "line " << k;
    // In order, also where the bytes lost or gained the line feeds the index counted.
    for (int64_t next = k + 1; next <= std::min(lines + 1, k + 3); next++)
      ASSERT_LE(at, line_start(root, next)) << "line " << next;
  }
  for (int64_t off = 0; off <= len; off += 1 + len / 1000) {
    Point p = point_of(root, off);
    ASSERT_GE(p.line, 0);
    (void)advance_point(root, p, off, std::min(len, off + 5000));
    (void)advance_point(root, p, off, std::min(len, off + 100000));
    (void)span_metrics(root, off, std::min(len, off + 100000));
  }
  EXPECT_EQ(int64_t(to_string(root).size()), len);
}

// A program that changes the document's file: "DOC" stands for its path.
struct Outside_Change {
  const char *name;
  std::vector<std::string> program;
};

std::vector<std::string> with_document(std::vector<std::string> program, const std::string &path) {
  for (std::string &a : program)
    if (a == "DOC" || a == "of=DOC")
      a = a == "DOC" ? path : "of=" + path;
  return program;
}

// Line starts of a text, to check a buffer's line index against.
void expect_lines_of(const Node *root, const std::string &text) {
  int64_t k = 1;
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1), k++) {
    if (k % 97 == 0 || at + 200 > text.size()) {
      ASSERT_EQ(line_start(root, k), int64_t(at) + 1) << "line " << k;
    }
  }
  EXPECT_EQ(int64_t(tree_metrics(root).newlines), k - 1);
}

}

// Other programs change a mapped file in place: truncating it, copying another file of the same
// length over it (cp truncates, then writes), writing 8 KiB into it. A clean document's text may
// follow the file, but no query may fail and the source must say its bytes changed; a document
// that was edited first keeps every byte it had, with a line index that still fits them.
TEST(Open_File, MappedFileChangedInPlaceByAnotherProgram) {
  test_support::Temp_Dir dir;
  const int64_t size = 17 * MIB;
  std::string first = lines_text(size, 1);
  std::string fewer(size_t(size), 'o'), more = lines_text(size, 7);
  for (int64_t at = 10000; at < size; at += 10000) fewer[size_t(at)] = '\n';
  for (size_t at = 0; at < more.size(); at += 10) more[at] = '\n';
  std::string fewer_path = dir.write("fewer.txt", fewer), more_path = dir.write("more.txt", more);
  std::string patch_path = dir.write("patch", std::string(8192, '\n'));
  Outside_Change changes[] = {
      {"truncate to 1 MiB", {"truncate", "-s", "1048576", "DOC"}},
      {"cp, fewer line feeds", {"cp", fewer_path, "DOC"}},
      {"cp, more line feeds", {"cp", more_path, "DOC"}},
      {"8 KiB pwrite", {"dd", "if=" + patch_path, "of=DOC", "bs=8192", "seek=100", "conv=notrunc", "status=none"}},
  };
  for (const Outside_Change &c : changes) {
    for (bool edited : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (edited ? ", edited document" : ", clean document"));
      std::string path = dir.write("doc.txt", first);
      Opened o = open_file(path, DEFAULT_OPEN_OPTIONS);
      Buffer_Ptr keep{o.buffer};
      ASSERT_EQ(o.error, File_Error::None);
      ASSERT_EQ(original(o)->kind, Source_Kind::Mapped);
      expect_lines_of(o.buffer->root, first);  // the pages are the file's now
      std::string text = first;
      if (edited) {
        replace(o.buffer, 0, 0, "edited\n");
        text.insert(0, "edited\n");
      }
      run_program(with_document(c.program, path));

      query_everything(o.buffer->root);
      if (edited) {
        EXPECT_FALSE(source_damaged(original(o)));
        EXPECT_TRUE(to_string(o.buffer->root) == text);
        expect_lines_of(o.buffer->root, text);
        // Undone to the file's text, it is still the text as it was read.
        undo_with_markers(o.buffer);
        EXPECT_TRUE(to_string(o.buffer->root) == first);
      } else {
        EXPECT_TRUE(source_damaged(original(o)));
      }
    }
  }
}

// Another program changes a mapped file after it was opened and before the document's first
// edit. The edit keeps the text that was read at the open, not the changed bytes: the line index
// fits it, and the source still says that its file changed.
TEST(Open_File, MappedFileChangedBeforeTheFirstEdit) {
  test_support::Temp_Dir dir;
  const int64_t size = 17 * MIB;
  std::string first = lines_text(size, 3), more = lines_text(size, 11);
  for (size_t at = 0; at < more.size(); at += 10) more[at] = '\n';
  std::string more_path = dir.write("more.txt", more);
  std::string patch_path = dir.write("patch", std::string(8192, 'P'));
  Outside_Change changes[] = {
      {"truncate to 4 KiB", {"truncate", "-s", "4096", "DOC"}},
      {"cp, more line feeds", {"cp", more_path, "DOC"}},
      {"8 KiB pwrite", {"dd", "if=" + patch_path, "of=DOC", "bs=8192", "seek=100", "conv=notrunc", "status=none"}},
  };
  for (const Outside_Change &c : changes) {
    SCOPED_TRACE(c.name);
    std::string path = dir.write("doc.txt", first);
    Opened o = open_file(path, DEFAULT_OPEN_OPTIONS);
    Buffer_Ptr keep{o.buffer};
    ASSERT_EQ(o.error, File_Error::None);
    ASSERT_EQ(original(o)->kind, Source_Kind::Mapped);
    run_program(with_document(c.program, path));
    EXPECT_TRUE(source_damaged(original(o)));

    replace(o.buffer, 0, 0, "edited\n");
    EXPECT_TRUE(source_damaged(original(o)));
    EXPECT_TRUE(to_string(o.buffer->root) == "edited\n" + first);
    expect_lines_of(o.buffer->root, "edited\n" + first);
    undo_with_markers(o.buffer);
    EXPECT_TRUE(to_string(o.buffer->root) == first);
  }
}
