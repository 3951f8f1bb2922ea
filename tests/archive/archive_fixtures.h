// Archives for the tests and benchmarks of the archive reader, made by the real tools (bsdtar,
// 7zz, zip, the compressors, python3's tarfile and zipfile) from a small tree, plus tar streams
// written here byte by byte where a tool cannot make the case quickly (100,000 members, one 4 GiB
// member, hostile headers). bsdtar's verbose listing is the outside answer they are read against.
#pragma once
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "project/run_program.h"
#include "support/temp_dir.h"

namespace archive_test {

// Runs a program in `cwd` and returns its standard output; the status goes to `status` when given.
inline std::string run(const std::vector<std::string> &args, const std::string &cwd = "/", int *status = nullptr) {
  std::vector<std::string> env;
  for (const std::string &e : project_test::reference_env("/nonexistent", "/nonexistent"))
    if (e.rfind("LC_ALL=", 0) != 0)
      env.push_back(e);
  // bsdtar prints names as they are only in a UTF-8 locale.
  env.push_back("LC_ALL=C.UTF-8");
  project_test::Program_Run r = project_test::run_program(args, cwd, env);
  if (status)
    *status = r.status;
  return r.out;
}

inline bool make(const std::vector<std::string> &args, const std::string &cwd) {
  int status = -1;
  run(args, cwd, &status);
  return status == 0;
}

inline std::string sh(const std::string &script, const std::string &cwd) { return run({"/bin/sh", "-c", script}, cwd); }

// The tree every tool archives: files of several modes, a folder chain, an empty folder, a name
// with a space and one outside ASCII, a symbolic link, a dangling one, a hard link and a FIFO
// (which ZIP and 7-Zip writers leave out or store as they can). Times are fixed.
inline void make_tree(const std::string &root) {
  namespace fs = std::filesystem;
  auto file = [&](const std::string &name, const std::string &bytes, mode_t mode) {
    fs::path p = fs::path(root) / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    chmod(p.c_str(), mode);
  };
  file("hello.txt", "hello\n", 0644);
  file("run.sh", "#!/bin/sh\necho hi\n", 0755);
  file("secret.key", "k", 0600);
  file("setuid.bin", std::string(300, 'x'), 04755);
  file("dir/sub/data.bin", std::string(1000, '\1'), 0644);
  file("dir/space name.txt", "two words", 0640);
  file("dir/ünïcödé.md", "# title\n", 0644);
  fs::create_directories(fs::path(root) / "empty");
  chmod((fs::path(root) / "empty").c_str(), 0700);
  symlink("hello.txt", (fs::path(root) / "link").c_str());
  symlink("nowhere/x", (fs::path(root) / "dangling").c_str());
  link((fs::path(root) / "hello.txt").c_str(), (fs::path(root) / "hard.txt").c_str());
  mkfifo((fs::path(root) / "fifo").c_str(), 0644);
  sh("find . -exec touch -h -d '2021-03-04 05:06:07 UTC' {} +", root);
}

// One archive made by a tool, with the format and compression the reader must report.
struct Fixture {
  std::string name;
  std::string path;
  int format;  // archive::Format
  int filter;  // archive::Filter
};

// Every benign fixture, made in `dir` from a tree in dir/src. RAR files come from libarchive's own
// test data (tools/bootstrap puts them in third_party/).
inline std::vector<Fixture> make_fixtures(const test_support::Temp_Dir &dir) {
  const std::string src = dir / "src";
  make_tree(src);
  std::vector<Fixture> out;
  auto add = [&](const std::string &name, int format, int filter, const std::vector<std::string> &args) {
    if (make(args, src))
      out.push_back({name, dir / name, format, filter});
    else
      out.push_back({name, "", format, filter});  // the test reports the tool that failed
  };
  const std::string d = dir.path.string() + "/";
  add("dot.tar", 2, 0, {"bsdtar", "-cf", d + "dot.tar", "."});
  add("plain.tar", 2, 0,
      {"bsdtar", "-cf", d + "plain.tar", "hello.txt", "run.sh", "secret.key", "setuid.bin", "dir", "empty", "link",
       "dangling", "hard.txt", "fifo"});
  add("ustar.tar", 2, 0,
      {"bsdtar", "--format", "ustar", "-cf", d + "ustar.tar", "hello.txt", "dir", "link", "hard.txt"});
  add("gnu.tar", 2, 0, {"bsdtar", "--format", "gnutar", "-cf", d + "gnu.tar", "."});
  add("bsdtar.tar.gz", 2, 1, {"bsdtar", "-czf", d + "bsdtar.tar.gz", "."});
  add("bsdtar.tar.bz2", 2, 2, {"bsdtar", "-cjf", d + "bsdtar.tar.bz2", "."});
  add("bsdtar.tar.xz", 2, 3, {"bsdtar", "-cJf", d + "bsdtar.tar.xz", "."});
  add("bsdtar.tar.lzma", 2, 4, {"bsdtar", "--lzma", "-cf", d + "bsdtar.tar.lzma", "."});
  add("bsdtar.tar.zst", 2, 5, {"bsdtar", "--zstd", "-cf", d + "bsdtar.tar.zst", "."});
  add("bsdtar.zip", 1, 0,
      {"bsdtar", "--format", "zip", "-cf", d + "bsdtar.zip", "hello.txt", "run.sh", "dir", "empty", "link"});
  add("bsdtar.7z", 3, 0, {"bsdtar", "--format", "7zip", "-cf", d + "bsdtar.7z", "hello.txt", "run.sh", "dir", "empty"});
  add("7zz.7z", 3, 0,
      {"7zz", "a", "-bd", "-bso0", "-snl", d + "7zz.7z", "hello.txt", "run.sh", "dir", "empty", "link"});
  add("7zz.zip", 1, 0, {"7zz", "a", "-bd", "-bso0", "-tzip", d + "7zz.zip", "hello.txt", "run.sh", "dir", "empty"});
  add("zip.zip", 1, 0,
      {"zip", "-q", "-r", "-y", d + "zip.zip", "hello.txt", "run.sh", "secret.key", "dir", "empty", "link"});
  add("gzip.tar.gz", 2, 1, {"/bin/sh", "-c", "gzip -c " + d + "plain.tar > " + d + "gzip.tar.gz"});
  add("bzip2.tar.bz2", 2, 2, {"/bin/sh", "-c", "bzip2 -c " + d + "plain.tar > " + d + "bzip2.tar.bz2"});
  add("xz.tar.xz", 2, 3, {"/bin/sh", "-c", "xz -c " + d + "plain.tar > " + d + "xz.tar.xz"});
  add("lzma.tar.lzma", 2, 4, {"/bin/sh", "-c", "lzma -c " + d + "plain.tar > " + d + "lzma.tar.lzma"});
  add("zstd.tar.zst", 2, 5, {"/bin/sh", "-c", "zstd -q -c " + d + "plain.tar > " + d + "zstd.tar.zst"});
  const std::string py =
      "import sys, tarfile, zipfile\n"
      "d = sys.argv[1]\n"
      "with tarfile.open(d + 'py-pax.tar', 'w', format=tarfile.PAX_FORMAT) as t: t.add('.', recursive=True)\n"
      "with tarfile.open(d + 'py-gnu.tar.gz', 'w:gz', format=tarfile.GNU_FORMAT) as t: t.add('dir'); t.add('link'); "
      "t.add('hard.txt'); t.add('hello.txt')\n"
      "with zipfile.ZipFile(d + 'py.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    z.write('hello.txt'); z.write('dir'); z.write('dir/sub/data.bin'); z.write('run.sh')\n"
      "    z.writestr('notes/readme.md', 'no folder entry for notes')\n";
  // FIFOs are skipped by tarfile's add only on request: it stores them, like bsdtar.
  const bool py_ok = make({"/usr/bin/python3", "-c", py, d}, src);
  out.push_back({"py-pax.tar", py_ok ? d + "py-pax.tar" : "", 2, 0});
  out.push_back({"py-gnu.tar.gz", py_ok ? d + "py-gnu.tar.gz" : "", 2, 1});
  out.push_back({"py.zip", py_ok ? d + "py.zip" : "", 1, 0});
  return out;
}

// The RAR files of libarchive's test data: a RAR 4 archive with a folder, a symbolic link and an
// empty folder, one with Japanese names, and RAR 5 archives with several files, links and a stored
// file.
inline std::string rar_dir() { return std::string(ORVEX_SOURCE_DIR) + "/third_party/libarchive-rar-3.7.4"; }
inline const std::vector<std::string> RAR4_FILES = {"test_read_format_rar.rar", "test_read_format_rar_unicode.rar",
                                                    "test_read_format_rar_encryption_data.rar"};
inline const std::vector<std::string> RAR5_FILES = {
    "test_read_format_rar5_multiple_files.rar", "test_read_format_rar5_symlink.rar",
    "test_read_format_rar5_hardlink.rar", "test_read_format_rar5_stored.rar"};

// One line of `bsdtar -tvf`.
struct Listed {
  std::string path;  // as printed, not cleaned
  char type = '-';   // the mode string's first letter, 'h' for a hard link
  int64_t size = 0;
  unsigned perm = 0;
  std::string link;
  bool operator==(const Listed &) const = default;
};

// Permission bits of an ls-style mode string ("-rwsr-xr-x").
inline unsigned perm_of(const std::string &m) {
  unsigned p = 0;
  const unsigned bits[9] = {0400, 0200, 0100, 040, 020, 010, 04, 02, 01};
  for (int i = 0; i < 9; i++) {
    char c = m[size_t(i + 1)];
    if (c != '-' && c != 'S' && c != 'T')
      p |= bits[i];
  }
  if (m[3] == 's' || m[3] == 'S')
    p |= 04000;
  if (m[6] == 's' || m[6] == 'S')
    p |= 02000;
  if (m[9] == 't' || m[9] == 'T')
    p |= 01000;
  return p;
}

inline std::vector<Listed> bsdtar_list(const std::string &path) {
  std::vector<Listed> out;
  std::string text = run({"bsdtar", "-tvf", path});
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    // mode, links, owner, group, size, month, day, year or time, then the name to the end.
    size_t pos = 0;
    std::vector<std::string> fields;
    while (fields.size() < 8) {
      while (pos < line.size() && line[pos] == ' ') pos++;
      size_t start = pos;
      while (pos < line.size() && line[pos] != ' ') pos++;
      fields.push_back(line.substr(start, pos - start));
    }
    Listed l;
    l.type = fields[0][0];
    l.perm = perm_of(fields[0]);
    l.size = std::stoll(fields[4]);
    std::string name = line.substr(pos + 1);
    if (size_t k = name.find(" link to "); k != std::string::npos) {
      l.type = 'h';
      l.link = name.substr(k + 9);
      name = name.substr(0, k);
    } else if (size_t s = name.find(" -> "); l.type == 'l' && s != std::string::npos) {
      l.link = name.substr(s + 4);
      name = name.substr(0, s);
    }
    l.path = name;
    out.push_back(l);
  }
  return out;
}

// The process's peak resident memory in KiB. Under a sanitizer freed memory waits in a quarantine
// of a quarter GiB, so that the peak grows with what is allocated and freed, not with what is
// held: memory is measured only without one.
inline long peak_rss_kib() {
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool RSS_MEANS_HELD = false;
#else
constexpr bool RSS_MEANS_HELD = true;
#endif

// ---------------------------------------------------------------- tar streams written here

// A ustar header block of one member.
inline std::string ustar_header(const std::string &name, int64_t size, char type = '0', const std::string &link = {},
                                unsigned mode = 0644, int64_t mtime = 1600000000) {
  std::string h(512, '\0');
  auto put = [&](size_t at, size_t width, const std::string &s) {
    std::memcpy(&h[at], s.data(), std::min(width, s.size()));
  };
  auto octal = [&](size_t at, size_t width, uint64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*llo", int(width - 1), static_cast<unsigned long long>(v));
    put(at, width - 1, buf);
  };
  put(0, 100, name);
  octal(100, 8, mode);
  octal(108, 8, 0);
  octal(116, 8, 0);
  if (size >= (int64_t(1) << 33)) {
    // Base-256 for sizes past eleven octal digits, as GNU tar writes them.
    h[124] = char(0x80);
    for (int i = 0; i < 8; i++) h[135 - i] = char(uint64_t(size) >> (8 * i));
  } else {
    octal(124, 12, uint64_t(size));
  }
  octal(136, 12, uint64_t(mtime));
  h[156] = type;
  put(157, 100, link);
  put(257, 6, std::string("ustar\0", 6));
  put(263, 2, "00");
  std::memset(&h[148], ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%06o", sum);
  std::memcpy(&h[148], buf, 7);
  return h;
}

// A member with its data padded to whole blocks.
inline std::string ustar_member(const std::string &name, const std::string &data = {}, char type = '0',
                                const std::string &link = {}, unsigned mode = 0644) {
  std::string m = ustar_header(name, int64_t(data.size()), type, link, mode) + data;
  m.resize((m.size() + 511) / 512 * 512, '\0');
  return m;
}

inline std::string tar_end() { return std::string(1024, '\0'); }

// One gzip member of the bytes.
inline std::string gzip(const std::string &bytes, int level = 6) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, uLong(bytes.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
  z.avail_in = uInt(bytes.size());
  z.next_out = reinterpret_cast<Bytef *>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A tar.gz of `count` empty files "d<k>/f<n>" (100 per folder).
inline std::string many_files_tar(int count) {
  std::string tar;
  tar.reserve(size_t(count) * 512 + 1024);
  for (int n = 0; n < count; n++) tar += ustar_header("d" + std::to_string(n / 100) + "/f" + std::to_string(n), 0);
  return tar + tar_end();
}

// A tar.gz whose first member holds `bytes` zeros, followed by a small file "after.txt": gzip
// members concatenated, the zeros one MiB member repeated, so that making it costs nothing.
inline void write_zeros_tar_gz(const std::string &path, int64_t bytes) {
  std::ofstream out(path, std::ios::binary);
  out << gzip(ustar_header("zeros.bin", bytes));
  const std::string mib = gzip(std::string(1 << 20, '\0'), 9);
  for (int64_t left = bytes; left > 0; left -= 1 << 20) {
    if (left >= (1 << 20))
      out << mib;
    else
      out << gzip(std::string(size_t(left), '\0'));
  }
  std::string tail(size_t((512 - bytes % 512) % 512), '\0');
  out << gzip(tail + ustar_member("after.txt", "after\n") + tar_end());
}

// Little-endian bytes of a value.
inline std::string le(uint64_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; i++) s += char(v >> (8 * i));
  return s;
}

// A ZIP64 file of one deflated entry `name` of `bytes` zeros (a whole number of MiB), made without
// compressing them: raw deflate with a full flush after each MiB resets the window, so that every
// MiB compresses to the same bytes, written again and again.
inline void write_zeros_zip(const std::string &path, const std::string &name, int64_t bytes) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  const std::string mib(1 << 20, '\0');
  auto flush = [&](int mode, const std::string &in) {
    std::string out(deflateBound(&z, uLong(in.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, mode);
    out.resize(out.size() - z.avail_out);
    return out;
  };
  const std::string first = flush(Z_FULL_FLUSH, mib), again = flush(Z_FULL_FLUSH, mib), end = flush(Z_FINISH, "");
  deflateEnd(&z);
  const int64_t count = bytes >> 20;
  uLong crc_mib = crc32(0, reinterpret_cast<const Bytef *>(mib.data()), uInt(mib.size()));
  uLong crc = 0;
  for (int64_t i = 0; i < count; i++) crc = crc32_combine(crc, crc_mib, 1 << 20);
  const uint64_t packed = first.size() + uint64_t(count - 1) * again.size() + end.size();
  const std::string extra = le(1, 2) + le(16, 2) + le(uint64_t(bytes), 8) + le(packed, 8);
  const std::string local = le(0x04034b50, 4) + le(45, 2) + le(0, 2) + le(8, 2) + le(0, 4) + le(crc, 4) +
                            le(0xffffffff, 4) + le(0xffffffff, 4) + le(name.size(), 2) + le(extra.size(), 2) + name +
                            extra;
  std::ofstream out(path, std::ios::binary);
  out << local << first;
  for (int64_t i = 1; i < count; i++) out << again;
  out << end;
  const uint64_t cd_at = local.size() + packed;
  const std::string central = le(0x02014b50, 4) + le(0x0300 | 45, 2) + le(45, 2) + le(0, 2) + le(8, 2) + le(0, 4) +
                              le(crc, 4) + le(0xffffffff, 4) + le(0xffffffff, 4) + le(name.size(), 2) +
                              le(extra.size(), 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0100644u << 16, 4) + le(0, 4) +
                              name + extra;
  const uint64_t eocd64_at = cd_at + central.size();
  out << central;
  // The ZIP64 end record and its locator, then the classic end record pointing at them.
  out << le(0x06064b50, 4) << le(44, 8) << le(45, 2) << le(45, 2) << le(0, 4) << le(0, 4) << le(1, 8) << le(1, 8)
      << le(central.size(), 8) << le(cd_at, 8);
  out << le(0x07064b50, 4) << le(0, 4) << le(eocd64_at, 8) << le(1, 4);
  out << le(0x06054b50, 4) << le(0, 2) << le(0, 2) << le(1, 2) << le(1, 2) << le(central.size(), 4) << le(0xffffffff, 4)
      << le(0, 2);
}

}
