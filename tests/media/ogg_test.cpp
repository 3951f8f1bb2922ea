// The Ogg demultiplexer on files written with libogg: stream limits, seeking and the search for a
// stream's last granule position.
#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "media/decode.h"
#include "support/temp_dir.h"

namespace {

// Builds small Ogg files with libogg and checks what the demultiplexer delivers from them. Each
// test lists its packets as Packet_Spec, write_ogg turns them into pages on disk, and read_all
// collects what comes back as Got, to be compared by order, serial, data and granule. Page breaks
// are under the tests' control, because they decide which packets carry a granule position.
// Reading, seeking and the search for the last granule share one file position, so a test seeks
// before it reads again.
struct Packet_Spec {
  int serial;
  std::string data;
  int64_t granule;
  bool flush = true;  // end the page after this packet
};

// Writes the packets, each stream's pages in the given order, one page per flushed packet.
std::string write_ogg(const test_support::Temp_Dir &dir, const std::string &name,
                      const std::vector<Packet_Spec> &packets) {
  std::map<int, ogg_stream_state> streams;
  std::map<int, int64_t> numbers;
  std::string out;
  for (const Packet_Spec &p : packets) {
    // Must be asked before streams[p.serial] is used, as that creates the entry. It also marks the
    // stream's first packet as its beginning.
    bool first = !streams.count(p.serial);
    if (first)
      ogg_stream_init(&streams[p.serial], p.serial);
    ogg_packet op{};
    // libogg's field isn't const, but ogg_stream_packetin only copies from it.
    op.packet = reinterpret_cast<unsigned char *>(const_cast<char *>(p.data.data()));
    op.bytes = long(p.data.size());
    op.b_o_s = first;
    op.granulepos = p.granule;
    op.packetno = numbers[p.serial]++;
    ogg_stream_packetin(&streams[p.serial], &op);
    ogg_page page;
    // A loop, because a page body holds at most 255 × 255 = 65025 bytes: a packet of 70000 takes
    // two pages. A packet without flush waits in the stream for the next flushed one, so a
    // stream's last packet needs flush to be written at all.
    while (p.flush && ogg_stream_flush(&streams[p.serial], &page)) {
      out.append(reinterpret_cast<char *>(page.header), size_t(page.header_len));
      out.append(reinterpret_cast<char *>(page.body), size_t(page.body_len));
    }
  }
  for (auto &[serial, s] : streams) ogg_stream_clear(&s);
  return dir.write(name, out);
}

struct Got {
  int serial;
  std::string data;
  int64_t granule;
  int bos;
};

// Copies each packet, so the results outlast later reads and the closing of the file.
std::vector<Got> read_all(media::Ogg_File *f) {
  std::vector<Got> got;
  int serial, bos;
  const uint8_t *data;
  size_t size;
  int64_t granule;
  while (media::orvex_ogg_packet(f, &serial, &data, &size, &granule, &bos) == 1)
    got.push_back({serial, std::string(reinterpret_cast<const char *>(data), size), granule, bos});
  return got;
}

// The packet "a1" isn't flushed and shares a page with "a2", which shows the granule going to the
// second only.
TEST(Ogg, PacketsInFileOrder) {
  test_support::Temp_Dir dir;
  std::string path = write_ogg(dir, "two.ogg",
                               {{7, "head-a", 0},
                                {9, "head-b", 0},
                                {7, "a1", 10, false},
                                {7, "a2", 20},
                                {9, "b1", 5},
                                {7, std::string(70000, 'x'), 30}});
  media::Ogg_File *f = media::orvex_ogg_open(path.c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(media::orvex_ogg_size(f), int64_t(std::filesystem::file_size(path)));
  std::vector<Got> got = read_all(f);
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[0].serial, 7);
  EXPECT_EQ(got[0].bos, 1);
  EXPECT_EQ(got[1].serial, 9);
  EXPECT_EQ(got[1].bos, 1);
  EXPECT_EQ(got[2].data, "a1");
  EXPECT_EQ(got[2].granule, -1) << "only a page's last packet carries its granule position";
  EXPECT_EQ(got[3].data, "a2");
  EXPECT_EQ(got[3].granule, 20);
  EXPECT_EQ(got[4].data, "b1");
  EXPECT_EQ(got[5].data.size(), 70000u) << "a packet over several pages and reads";
  // A seek forgets the current page but keeps the streams; a seek to 0 reads everything again.
  EXPECT_EQ(media::orvex_ogg_seek(f, -20), 0);
  EXPECT_EQ(read_all(f).size(), 6u);
  media::orvex_ogg_close(f);
  media::orvex_ogg_close(nullptr);
  EXPECT_EQ(media::orvex_ogg_open((dir / "missing.ogg").c_str()), nullptr);
}

// Serials run from 101 to 117, and round 0 starts every stream before any second packet. The
// demultiplexer keeps 16 streams, so 117 is the one left out in all three rounds.
TEST(Ogg, SeventeenthStreamIsNeverDelivered) {
  test_support::Temp_Dir dir;
  std::vector<Packet_Spec> packets;
  for (int round = 0; round < 3; round++)
    for (int s = 1; s <= 17; s++)
      packets.push_back({100 + s, "s" + std::to_string(s) + "-" + std::to_string(round), round});
  std::string path = write_ogg(dir, "seventeen.ogg", packets);
  media::Ogg_File *f = media::orvex_ogg_open(path.c_str());
  ASSERT_NE(f, nullptr);
  std::map<int, int> per_stream;
  for (const Got &g : read_all(f)) per_stream[g.serial]++;
  EXPECT_EQ(per_stream.size(), 16u);
  EXPECT_EQ(per_stream.count(117), 0u);
  for (int s = 1; s <= 16; s++) EXPECT_EQ(per_stream[100 + s], 3) << s;
  media::orvex_ogg_close(f);
}

TEST(Ogg, LastGranuleWidensItsWindow) {
  // Stream 1 ends with granule 777 and is followed by `tail` bytes of stream 2's pages.
  struct Row {
    const char *what;
    size_t tail;
  } rows[] = {
      {"inside the first 64 KiB", 1000}, {"past 64 KiB", 100000}, {"past 128 KiB", 200000}, {"past 512 KiB", 700000}};
  for (const Row &r : rows) {
    test_support::Temp_Dir dir;
    // The last page of stream 1 has granule -1, which means that no position is given there. The
    // search must pass over it and return the 777 before it.
    std::vector<Packet_Spec> packets = {{1, "head", 0}, {2, "head", 0}, {1, "x", 500}, {1, "y", 777}, {1, "z", -1}};
    // The tail is rounded up to whole packets: 1000 gives one of 4000 bytes, 100000 gives 25.
    for (size_t n = 0; n < r.tail; n += 4000) packets.push_back({2, std::string(4000, 'p'), int64_t(n)});
    std::string path = write_ogg(dir, "tail.ogg", packets);
    media::Ogg_File *f = media::orvex_ogg_open(path.c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(media::orvex_ogg_last_granule(f, 1), 777) << r.what;
    EXPECT_EQ(media::orvex_ogg_last_granule(f, 3), -1) << r.what << ": no such stream, the whole file searched";
    // The caller seeks afterwards; reading then starts over.
    media::orvex_ogg_seek(f, 0);
    std::vector<Got> got = read_all(f);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].data, "head");
    media::orvex_ogg_close(f);
  }
}

TEST(Ogg, SkipsBytesBeforeAPage) {
  test_support::Temp_Dir dir;
  std::string path = write_ogg(dir, "plain.ogg", {{5, "one", 1}, {5, "two", 2}});
  std::string bytes = test_support::read_all(path);
  // The page of "one" takes 31 bytes (27 of header, 1 segment length, 3 of data), so the 40 bytes
  // are that whole page and 9 bytes of the next, cut off where the real file starts.
  std::string noisy = dir.write("noisy.ogg", std::string(3000, 'j') + bytes.substr(0, 40) + bytes);
  media::Ogg_File *f = media::orvex_ogg_open(noisy.c_str());
  ASSERT_NE(f, nullptr);
  std::vector<Got> got = read_all(f);
  // The extra copy of the first page may also be delivered, so only the last two packets are
  // checked.
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[got.size() - 2].data, "one");
  EXPECT_EQ(got.back().data, "two");
  media::orvex_ogg_close(f);
}

}  // namespace
