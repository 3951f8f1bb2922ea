// The same options and seed give bit-identical operations on every run and on 8 threads at once
// (each generator owns its source; nothing is shared between calls).
#include <gtest/gtest.h>

#include <thread>

#include "excalidraw/rough.h"
#include "rough_support.h"

using namespace excalidraw;

namespace {

std::vector<Drawable> scene(int64_t seed) {
  Rough_Options o = rough_test::Fixture(seed, 1.3).o;
  o.random = nullptr;
  o.fill = "#369";
  std::vector<Drawable> out;
  for (Fill_Style style : {Fill_Style::Hachure, Fill_Style::Cross_Hatch, Fill_Style::Zigzag, Fill_Style::Solid}) {
    o.fill_style = style;
    out.push_back(gen_polygon({{0, 0}, {300, 20}, {260, 240}, {-30, 200}}, o));
    out.push_back(gen_ellipse(o, 100, 100, 400, 250));
    out.push_back(gen_curve({{0, 0}, {50, 80}, {120, 30}, {200, 140}, {260, 10}}, o));
    Seg m, l, c, z;
    m.kind = SEG_MOVE, m.d[0] = 10, m.d[1] = 10;
    l.kind = SEG_LINE, l.d[0] = 200, l.d[1] = 10;
    c.kind = SEG_CUBIC, c.d[0] = 260, c.d[1] = 40, c.d[2] = 240, c.d[3] = 180, c.d[4] = 120, c.d[5] = 200;
    z.kind = SEG_CLOSE;
    out.push_back(gen_path({m, l, c, z}, o));
  }
  out.push_back(gen_line(o, -50, 0, 700, 90));
  return out;
}

bool same_scene(const std::vector<Drawable> &a, const std::vector<Drawable> &b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); i++)
    if (!rough_test::same_drawable(a[i], b[i]))
      return false;
  return true;
}

TEST(RoughDeterminism, SameSeedSameOperationsAcrossRunsAndThreads) {
  std::vector<std::vector<Drawable>> expected;
  for (int64_t seed = 1; seed <= 8; seed++) expected.push_back(scene(seed));
  EXPECT_TRUE(same_scene(scene(3), expected[2]));
  EXPECT_FALSE(same_scene(scene(3), expected[3])) << "different seeds draw differently";
  for (const Drawable &d : expected[0]) EXPECT_TRUE(d.ok);
  std::vector<std::vector<Drawable>> got(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++)
    threads.emplace_back([&got, t] {
      // Every thread draws every seed, starting at a different one, many times over.
      for (int round = 0; round < 4; round++)
        for (int k = 0; k < 8; k++) {
          const int64_t seed = (t + k) % 8 + 1;
          std::vector<Drawable> s = scene(seed);
          if (seed == t + 1)
            got[t] = std::move(s);
        }
    });
  for (std::thread &t : threads) t.join();
  for (int t = 0; t < 8; t++) EXPECT_TRUE(same_scene(got[t], expected[t])) << "thread " << t;
}

}

namespace {

// A digest of every bit of one scene: the release and sanitizer builds must agree on it (the
// package is built without fused multiply-adds, so no build rounds differently).
uint64_t digest(const std::vector<Drawable> &scene) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](const void *p, size_t n) {
    for (size_t i = 0; i < n; i++) h = (h ^ static_cast<const unsigned char *>(p)[i]) * 1099511628211ull;
  };
  for (const Drawable &d : scene)
    for (const Op_Set &set : d.sets) {
      mix(&set.kind, 1);
      for (const Op &op : set.ops) mix(&op.kind, 1), mix(op.d, sizeof op.d);
    }
  return h;
}

TEST(RoughDeterminism, SceneDigestIsTheSameInEveryBuild) {
  printf("scene digest %016llx\n", (unsigned long long)digest(scene(1)));
  EXPECT_EQ(digest(scene(1)), 0x89402b4ff87c4931ull);
}

}
