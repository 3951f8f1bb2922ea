// The certificate view: one card per certificate of the tab's file, in one scrolling column: an
// icon, the name, who issued it, its validity in colour, and its sections of labelled rows. The
// cards are laid out anew each frame into a list of pieces (texts, lines, dots, the icon) that the
// frame draws; nothing in the view can be edited.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/viewers/cert_model.h"

namespace app {

struct App_Window;
struct Tab;

// Where a certificate stands at a time.
enum class Cert_State : uint8_t { Not_Yet_Valid, Expired, Expiring, Valid };
struct Cert_Status {
  Cert_State state = Cert_State::Valid;
  std::string text;  // "Valid until %s", "Expires in %d day%s, %s", "Expired %s", "Not valid until %s"
};
// Inside this many seconds of its end a certificate is expiring.
constexpr int64_t CERT_EXPIRING_SECONDS = 2592000;
Cert_Status cert_status(const Cert_Entry &entry, int64_t now_ns);
// "Self-signed", "Self-issued" or "Issued by %s".
std::string cert_issuer_line(const Cert_Entry &entry);

// The wall clock the view reads once a frame, in nanoseconds since the Unix epoch; tests set their
// own.
extern int64_t (*cert_clock_ns)();

// The view's metrics, from the interface font's size S: rows of round(S × 1.5), titles of S × 1.35
// in rows of round(title × 1.5).
struct Cert_Metrics {
  float size = 13;
  float row = 20;
  float title = 17.55f;
  float title_row = 26;
};
Cert_Metrics cert_metrics(float size);

enum class Cert_Font : uint8_t { Regular, Title, Section, Mono };
enum class Cert_Piece_Kind : uint8_t { Text, Line, Dot, Icon };
// The colour roles of the pieces; the frame takes them from the active palette.
enum class Cert_Colour : uint8_t { Text, Subtext, Label, Rule, Expired, Expiring, Valid, Not_Yet_Valid, Error };
struct Cert_Piece {
  Cert_Piece_Kind kind = Cert_Piece_Kind::Text;
  Cert_Font font = Cert_Font::Regular;
  Cert_Colour colour = Cert_Colour::Text;
  // Text: x and the top and height of the row it is centred in; Line: from x to x2 at y; Dot: its
  // centre (x, y) and radius h; Icon: its top left and size h.
  float x = 0, y = 0, h = 0, x2 = 0;
  std::string_view text;
};
struct Cert_Layout {
  std::vector<Cert_Piece> pieces;
  std::deque<std::string> texts;  // the texts made for this layout, which pieces point into
  float value_x = 0;              // the value column
  float content_height = 0;
};
// Lays out every card of the view in the pane for a scroll; pieces wholly above `top` or below
// `bottom` are left out. `measure` gives a label's width in the regular interface font.
Cert_Layout cert_layout(const Cert_View &view, const Cert_Metrics &metrics, float left, float top, float right,
                        float bottom, float scroll, int64_t now_ns,
                        const std::function<float(std::string_view)> &measure);

// Draws the view in the pane and takes its wheel, scrollbar and clicks for one frame; true when a
// left click in it should make its group the active one.
bool draw_cert(App_Window *window, Tab *tab, float x, float y, float width, float height);

// A tab's certificate view: made for a certificate tab and loaded at once; freed with it.
void cert_attach(Tab *tab);
void cert_detach(Tab *tab);

}
