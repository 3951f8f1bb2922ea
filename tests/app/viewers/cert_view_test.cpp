// The certificate cards without a window: the validity status at injected times, the issuer
// line, and the pieces of the layout (bundle headers and separators, a card that could not be
// read, two-line values, the value column after the widest label).
#include "app/viewers/cert_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

constexpr int64_t NS = 1000000000;
constexpr int64_t NOW = 1800000000;  // 2027-01-15 08:00:00 UTC

app::Cert_Entry entry(int64_t not_before, int64_t not_after) {
  app::Cert_Entry e;
  e.name = "example.org";
  e.issuer = "Example CA";
  e.not_before = not_before;
  e.not_after = not_after;
  e.sections = {{"Subject", {{"Common Name", "example.org", false}}},
                {"Fingerprints", {{"SHA-256", "AA:BB\nCC:DD", true}, {"SHA-1", "EE:FF", true}}}};
  return e;
}

TEST(Cert_Status, AtInjectedTimes) {
  struct Case {
    const char *what;
    int64_t not_before, not_after;
    app::Cert_State state;
    std::string text;
  } cases[] = {
      {"36 hours left", NOW - 86400, NOW + 36 * 3600, app::Cert_State::Expiring,
       "Expires in 2 days, " + app::cert_time(NOW + 36 * 3600)},
      {"20 hours left", NOW - 86400, NOW + 20 * 3600, app::Cert_State::Expiring,
       "Expires in 1 day, " + app::cert_time(NOW + 20 * 3600)},
      {"exactly 24 hours", NOW - 86400, NOW + 24 * 3600, app::Cert_State::Expiring,
       "Expires in 1 day, " + app::cert_time(NOW + 24 * 3600)},
      {"a second under 30 days", NOW - 86400, NOW + 2591999, app::Cert_State::Expiring,
       "Expires in 30 days, " + app::cert_time(NOW + 2591999)},
      {"30 days", NOW - 86400, NOW + 2592000, app::Cert_State::Valid, "Valid until " + app::cert_time(NOW + 2592000)},
      {"the year 9999", NOW - 86400, 253402300799, app::Cert_State::Valid, "Valid until 9999-12-31 23:59:59 UTC"},
      {"ended a second ago", NOW - 86400, NOW - 1, app::Cert_State::Expired, "Expired " + app::cert_time(NOW - 1)},
      {"ends now", NOW - 86400, NOW, app::Cert_State::Expiring, "Expires in 0 days, " + app::cert_time(NOW)},
      {"not yet valid, whatever its end", NOW + 10, NOW - 100, app::Cert_State::Not_Yet_Valid,
       "Not valid until " + app::cert_time(NOW + 10)},
      {"not yet valid, long to go", NOW + 10, NOW + 10 * 2592000, app::Cert_State::Not_Yet_Valid,
       "Not valid until " + app::cert_time(NOW + 10)},
  };
  for (const Case &c : cases) {
    const app::Cert_Status s = app::cert_status(entry(c.not_before, c.not_after), NOW * NS);
    EXPECT_EQ(int(s.state), int(c.state)) << c.what;
    EXPECT_EQ(s.text, c.text) << c.what;
  }
  // Half a second past the end is past it.
  EXPECT_EQ(int(app::cert_status(entry(0, NOW), NOW * NS + NS / 2).state), int(app::Cert_State::Expired));
}

TEST(Cert_Status, TheIssuerLine) {
  app::Cert_Entry e = entry(0, NOW);
  EXPECT_EQ(app::cert_issuer_line(e), "Issued by Example CA");
  e.self_issued = true;
  EXPECT_EQ(app::cert_issuer_line(e), "Self-issued");
  e.self_signed = true;
  EXPECT_EQ(app::cert_issuer_line(e), "Self-signed");
}

// Labels are 6 pixels a character.
float measure(std::string_view s) { return 6.0f * float(s.size()); }

app::Cert_Layout lay(const app::Cert_View &v, float scroll = 0) {
  return app::cert_layout(v, app::cert_metrics(13), 0, 0, 800, 1e9f, scroll, NOW * NS, measure);
}

std::vector<std::string> texts(const app::Cert_Layout &l) {
  std::vector<std::string> out;
  for (const app::Cert_Piece &p : l.pieces)
    if (p.kind == app::Cert_Piece_Kind::Text)
      out.emplace_back(p.text);
  return out;
}

const app::Cert_Piece *find(const app::Cert_Layout &l, std::string_view text, size_t skip = 0) {
  for (const app::Cert_Piece &p : l.pieces)
    if (p.kind == app::Cert_Piece_Kind::Text && p.text == text && skip-- == 0)
      return &p;
  return nullptr;
}

int count(const app::Cert_Layout &l, app::Cert_Piece_Kind kind) {
  return int(std::count_if(l.pieces.begin(), l.pieces.end(), [&](const app::Cert_Piece &p) { return p.kind == kind; }));
}

TEST(Cert_Layout, Metrics) {
  const app::Cert_Metrics m = app::cert_metrics(13);
  EXPECT_FLOAT_EQ(m.row, 20);
  EXPECT_FLOAT_EQ(m.title, 17.55f);
  EXPECT_FLOAT_EQ(m.title_row, 26);
}

TEST(Cert_Layout, OneCardItsRowsAndColumns) {
  app::Cert_View v;
  v.certs = {entry(NOW - 86400, NOW + 36 * 3600)};
  const app::Cert_Layout l = lay(v);
  const std::vector<std::string> t = texts(l);
  EXPECT_EQ(std::count_if(t.begin(), t.end(), [](const std::string &s) { return s.starts_with("Certificate "); }), 0)
      << "a single certificate has no bundle header";
  // The icon at (24, 28), the name in the title font at the text column, then the issuer line and
  // the status with its dot, one row each.
  ASSERT_EQ(count(l, app::Cert_Piece_Kind::Icon), 1);
  const app::Cert_Piece *name = find(l, "example.org");
  ASSERT_TRUE(name);
  EXPECT_EQ(int(name->font), int(app::Cert_Font::Title));
  EXPECT_FLOAT_EQ(name->x, 80);
  EXPECT_FLOAT_EQ(name->y, 24);
  EXPECT_FLOAT_EQ(name->h, 26);
  const app::Cert_Piece *issuer = find(l, "Issued by Example CA");
  ASSERT_TRUE(issuer);
  EXPECT_FLOAT_EQ(issuer->y, 50);
  EXPECT_EQ(int(issuer->colour), int(app::Cert_Colour::Subtext));
  const app::Cert_Piece *status = find(l, "Expires in 2 days, " + app::cert_time(NOW + 36 * 3600));
  ASSERT_TRUE(status);
  EXPECT_FLOAT_EQ(status->x, 94);
  EXPECT_FLOAT_EQ(status->y, 70);
  EXPECT_EQ(int(status->colour), int(app::Cert_Colour::Expiring));
  // Each section half a row down, its title, an underline 2 pixels above the first row.
  const app::Cert_Piece *subject = find(l, "Subject");
  ASSERT_TRUE(subject);
  EXPECT_FLOAT_EQ(subject->y, 100);
  EXPECT_EQ(int(subject->font), int(app::Cert_Font::Section));
  const app::Cert_Piece *label = find(l, "Common Name");
  ASSERT_TRUE(label);
  EXPECT_FLOAT_EQ(label->y, 120);
  EXPECT_FLOAT_EQ(label->x, 24);
  EXPECT_EQ(int(label->colour), int(app::Cert_Colour::Label));
  // The value column after the widest label of all ("Common Name", 11 characters).
  EXPECT_FLOAT_EQ(l.value_x, 24 + 66 + 24);
  EXPECT_FLOAT_EQ(find(l, "example.org", 1)->x, l.value_x);
  // The SHA-256 value takes two rows in the monospaced font: the row after it starts two lower.
  const app::Cert_Piece *sha256 = find(l, "SHA-256"), *first = find(l, "AA:BB"), *second = find(l, "CC:DD"),
                        *sha1 = find(l, "SHA-1");
  ASSERT_TRUE(sha256 && first && second && sha1);
  EXPECT_EQ(int(first->font), int(app::Cert_Font::Mono));
  EXPECT_FLOAT_EQ(first->y, sha256->y);
  EXPECT_FLOAT_EQ(second->y, sha256->y + 20);
  EXPECT_FLOAT_EQ(sha1->y, sha256->y + 40);
  // Content: the last row's bottom plus the margin.
  EXPECT_FLOAT_EQ(l.content_height, sha1->y + 20 + 24);
  // Scrolled, everything moves up by the scroll and the content stays.
  const app::Cert_Layout scrolled = lay(v, 30);
  EXPECT_FLOAT_EQ(find(scrolled, "SHA-1")->y, sha1->y - 30);
  EXPECT_FLOAT_EQ(scrolled.content_height, l.content_height);
}

TEST(Cert_Layout, ABundleOfThreeWithACardThatCouldNotBeRead) {
  app::Cert_View v;
  app::Cert_Entry bad;
  bad.error = "This certificate could not be read (Malformed).";
  app::Cert_Entry expired = entry(NOW - 86400 * 400, NOW - 86400);
  expired.sections[0].rows.push_back({"Organisational Unit", "Ops", false});
  v.certs = {entry(NOW - 86400, NOW + 86400 * 365), bad, expired};
  const app::Cert_Layout l = lay(v);
  const app::Cert_Piece *headers[3] = {find(l, "Certificate 1 of 3"), find(l, "Certificate 2 of 3"),
                                       find(l, "Certificate 3 of 3")};
  ASSERT_TRUE(headers[0] && headers[1] && headers[2]);
  EXPECT_FLOAT_EQ(headers[0]->y, 24);
  EXPECT_EQ(int(headers[0]->colour), int(app::Cert_Colour::Label));
  // Two separators, one row below the card above and one row above the next header.
  int separators = 0;
  for (const app::Cert_Piece &p : l.pieces)
    if (p.kind == app::Cert_Piece_Kind::Line &&
        (std::abs(p.y + 20 - headers[1]->y) < 0.01f || std::abs(p.y + 20 - headers[2]->y) < 0.01f))
      separators++;
  EXPECT_EQ(separators, 2);
  // The unreadable card: its reason in the error colour, one row, and no icon; the others whole.
  const app::Cert_Piece *reason = find(l, bad.error);
  ASSERT_TRUE(reason);
  EXPECT_EQ(int(reason->colour), int(app::Cert_Colour::Error));
  EXPECT_FLOAT_EQ(reason->y, headers[1]->y + 20);
  EXPECT_FLOAT_EQ(headers[2]->y, reason->y + 20 + 40);
  EXPECT_EQ(count(l, app::Cert_Piece_Kind::Icon), 2);
  const app::Cert_Piece *gone = find(l, "Expired " + app::cert_time(NOW - 86400));
  ASSERT_TRUE(gone);
  EXPECT_EQ(int(gone->colour), int(app::Cert_Colour::Expired));
  // The widest label of any card sets the value column of all.
  EXPECT_FLOAT_EQ(l.value_x, 24 + 6 * 19 + 24);
  EXPECT_FLOAT_EQ(find(l, "example.org", 1)->x, l.value_x);
}

TEST(Cert_Layout, OnlyThePiecesInThePane) {
  app::Cert_View v;
  for (int i = 0; i < 50; i++) v.certs.push_back(entry(NOW - 86400, NOW + 86400 * 365));
  const app::Cert_Layout all = lay(v);
  const app::Cert_Layout part = app::cert_layout(v, app::cert_metrics(13), 0, 0, 800, 600, 5000, NOW * NS, measure);
  EXPECT_FLOAT_EQ(part.content_height, all.content_height);
  EXPECT_LT(part.pieces.size(), all.pieces.size() / 10);
  for (const app::Cert_Piece &p : part.pieces) {
    // A line is one pixel; a dot's row reaches half a row below its centre.
    const float bottom = p.kind == app::Cert_Piece_Kind::Line  ? p.y + 1
                         : p.kind == app::Cert_Piece_Kind::Dot ? p.y + 10
                                                               : p.y + p.h;
    EXPECT_GE(bottom, 0);
    EXPECT_LE(p.kind == app::Cert_Piece_Kind::Dot ? p.y - 10 : p.y, 600);
  }
}

}
