/*
 * Shows a tab's certificates as a scrolling column of cards. Attaching creates the tab's Cert_View
 * and loads it from the file; each frame then lays the cards out as a list of positioned pieces
 * and paints that list. The layout step calls no drawing function: it takes the metrics, the time
 * and a text-measuring function as arguments. Its content height is stored in the view, where the
 * scrollbar and the next frame's scroll limit use it, so the limit runs one frame behind a change
 * of content. The cert_viewer table at the end is how these steps are reached from outside.
 */
#include "app/viewers/cert_view.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "app/shell/window.h"
#include "app/viewers/viewer_table.h"
#include "icons/icons.h"
#include "platform/gui.h"
#include "ui/widgets.h"

namespace app {

namespace {

int64_t wall_clock_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// TEXT_X leaves a gap of 16 beside the icon: 24 + 40 + 16 = 80. SCROLLBAR is the strip at the
// right edge where a press does not count as a click on the content.
constexpr float MARGIN = 24, ICON = 40, TEXT_X = 80, SCROLLBAR = 14;

// Pieces carry a role instead of a colour, so the palette is consulted only while painting and a
// layout does not depend on the theme.
uint32_t colour_of(Cert_Colour c) {
  const theme::Palette &p = ui::look().palette;
  switch (c) {
  case Cert_Colour::Text: return p.text;
  case Cert_Colour::Subtext: return p.subtext0;
  case Cert_Colour::Label: return p.overlay1;
  case Cert_Colour::Rule: return p.surface0;
  case Cert_Colour::Expired: return p.red;
  case Cert_Colour::Expiring: return p.yellow;
  case Cert_Colour::Valid: return p.green;
  case Cert_Colour::Not_Yet_Valid: return p.peach;
  case Cert_Colour::Error: return p.red;
  }
  return p.text;
}

Cert_Colour status_colour(Cert_State s) {
  switch (s) {
  case Cert_State::Expired: return Cert_Colour::Expired;
  case Cert_State::Expiring: return Cert_Colour::Expiring;
  case Cert_State::Not_Yet_Valid: return Cert_Colour::Not_Yet_Valid;
  case Cert_State::Valid: break;
  }
  return Cert_Colour::Valid;
}

}

// draw_cert() reads the time through this pointer, so pointing it at another function changes the
// moment that validity is judged against.
int64_t (*cert_clock_ns)() = wall_clock_ns;

Cert_Status cert_status(const Cert_Entry &e, int64_t now_ns) {
  // Seconds and the nanoseconds past them: the validity times reach year 9999, past what
  // nanoseconds in 64 bits can hold.
  const int64_t now_s = now_ns / 1000000000 - (now_ns % 1000000000 < 0 ? 1 : 0);
  // `now_s` is rounded down, so this part stays within 0 to 999999999 even before 1970: for -1 ns
  // the second is -1 and the fraction 999999999.
  const int64_t now_frac = now_ns - now_s * 1000000000;
  if (now_s < e.not_before)
    return {Cert_State::Not_Yet_Valid, fmt::format("Not valid until {}", cert_time(e.not_before))};
  // The last second is inclusive to its exact start: at not_after with no fraction the certificate
  // still counts as valid, and one nanosecond later it has expired.
  if (e.not_after < now_s || (e.not_after == now_s && now_frac > 0))
    return {Cert_State::Expired, fmt::format("Expired {}", cert_time(e.not_after))};
  const double left = double(e.not_after - now_s) - double(now_frac) / 1e9;
  if (left >= double(CERT_EXPIRING_SECONDS))
    return {Cert_State::Valid, fmt::format("Valid until {}", cert_time(e.not_after))};
  // Rounds up, so a started day counts as a whole one: 90000 seconds are 1.04 days and read "2
  // days". At the very last moment the result is "0 days".
  const int64_t days = int64_t(std::ceil(left / 3600 / 24));
  return {Cert_State::Expiring,
          fmt::format("Expires in {} day{}, {}", days, days == 1 ? "" : "s", cert_time(e.not_after))};
}

std::string cert_issuer_line(const Cert_Entry &e) {
  // Has to be tested before self_issued, because a self-signed certificate is self-issued as well.
  if (e.self_signed)
    return "Self-signed";
  if (e.self_issued)
    return "Self-issued";
  return "Issued by " + e.issuer;
}

Cert_Metrics cert_metrics(float size) {
  Cert_Metrics m;
  m.size = size;
  // Heights are rounded so that rows advance by whole units: size 13 gives 19.5, rounded to 20,
  // and a title of 17.55 gives 26.3, rounded to 26.
  m.row = std::round(size * 1.5f);
  m.title = size * 1.35f;
  m.title_row = std::round(m.title * 1.5f);
  return m;
}

// The pieces do not own their text: they point into the view's strings or into out.texts. The view
// must therefore stay unchanged for as long as the pieces are in use.
Cert_Layout cert_layout(const Cert_View &view, const Cert_Metrics &m, float left, float top, float right, float bottom,
                        float scroll, int64_t now_ns, const std::function<float(std::string_view)> &measure) {
  Cert_Layout out;
  const float h = m.row, label_x = left + MARGIN;
  // The widest label of all certificates sets one value column for every card. Rows outside the
  // window are measured too, so the column does not shift while scrolling.
  float widest = 0;
  for (const Cert_Entry &e : view.certs)
    for (const Cert_Section &s : e.sections)
      for (const Cert_Row &r : s.rows) widest = std::max(widest, measure(r.label));
  out.value_x = label_x + widest + MARGIN;
  // Only what touches the window becomes a piece, but `y` advances for hidden rows just the same;
  // positions and the total height depend on that.
  const auto shown = [&](float row_top, float row_h) { return row_top + row_h >= top && row_top <= bottom; };
  const auto text = [&](Cert_Font font, Cert_Colour colour, float x, float y, float row_h, std::string_view t) {
    if (shown(y, row_h))
      out.pieces.push_back({Cert_Piece_Kind::Text, font, colour, x, y, row_h, 0, t});
  };
  // Text put together here has no owner in the view, so it is stored in out.texts and the piece
  // refers to it there.
  const auto made = [&](std::string t) -> std::string_view { return out.texts.emplace_back(std::move(t)); };

  float y = top + MARGIN - scroll;
  const size_t n = view.certs.size();
  for (size_t k = 0; k < n; k++) {
    const Cert_Entry &e = view.certs[k];
    if (k > 0) {
      y += h;
      if (shown(y, 1))
        out.pieces.push_back(
            {Cert_Piece_Kind::Line, Cert_Font::Regular, Cert_Colour::Rule, label_x, y, 1, right - MARGIN, {}});
      y += h;
    }
    if (n >= 2) {
      // The test is repeated outside text() so that the string is not even built for a row out of
      // sight.
      if (shown(y, h))
        text(Cert_Font::Regular, Cert_Colour::Label, label_x, y, h,
             made(fmt::format("Certificate {} of {}", k + 1, n)));
      y += h;
    }
    // A certificate that failed to parse takes one line and has no icon, status or sections.
    if (!e.error.empty()) {
      text(Cert_Font::Regular, Cert_Colour::Error, label_x, y, h, e.error);
      y += h;
      continue;
    }
    if (shown(y + 4, ICON))
      out.pieces.push_back({Cert_Piece_Kind::Icon, Cert_Font::Regular, Cert_Colour::Text, label_x, y + 4, ICON, 0, {}});
    text(Cert_Font::Title, Cert_Colour::Text, left + TEXT_X, y, m.title_row, e.name);
    y += m.title_row;
    if (shown(y, h))
      text(Cert_Font::Regular, Cert_Colour::Subtext, left + TEXT_X, y, h, made(cert_issuer_line(e)));
    y += h;
    if (shown(y, h)) {
      Cert_Status status = cert_status(e, now_ns);
      const Cert_Colour c = status_colour(status.state);
      out.pieces.push_back({Cert_Piece_Kind::Dot, Cert_Font::Regular, c, left + 84, y + h / 2, 4, 0, {}});
      text(Cert_Font::Regular, c, left + 94, y, h, made(std::move(status.text)));
    }
    y += h;
    for (const Cert_Section &s : e.sections) {
      y += h / 2;
      text(Cert_Font::Section, Cert_Colour::Text, label_x, y, h, s.title);
      y += h;
      // The line lies 2 above the end of the title's row, so it takes no height of its own.
      if (shown(y - 2, 1))
        out.pieces.push_back(
            {Cert_Piece_Kind::Line, Cert_Font::Regular, Cert_Colour::Rule, label_x, y - 2, 1, right - MARGIN, {}});
      for (const Cert_Row &r : s.rows) {
        text(Cert_Font::Regular, Cert_Colour::Label, label_x, y, h, r.label);
        std::string_view rest = r.value;
        // One row for each line of the value, with the label beside the first. The body runs at
        // least once, so an empty value still takes a row; a SHA-256 fingerprint of 32 bytes, 16
        // to a line, takes two.
        for (;;) {
          const size_t nl = rest.find('\n');
          text(r.mono ? Cert_Font::Mono : Cert_Font::Regular, Cert_Colour::Text, out.value_x, y, h, rest.substr(0, nl));
          y += h;
          if (nl == std::string_view::npos)
            break;
          rest.remove_prefix(nl + 1);
        }
      }
    }
  }
  // Adding the scroll back makes the height independent of it: with top 100 and scroll 50, `y`
  // starts at 74, 300 of content ends at 374, and 374 + 50 - 100 + 24 gives 348, the content and
  // two margins.
  out.content_height = (y + scroll - top) + MARGIN;
  return out;
}

// Returns whether the left button was pressed this frame on the content, outside the scrollbar's
// strip. It also updates the view's scroll position and content height.
bool draw_cert(App_Window *, Tab *tab, float x, float y, float width, float height) {
  Cert_View &v = *tab->cert;
  const theme::Palette &p = ui::look().palette;
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const ImGuiIO &io = ImGui::GetIO();
  const ImVec2 mouse = io.MousePos;
  const bool hovered =
      ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem | ImGuiHoveredFlags_ChildWindows) &&
      mouse.x >= x && mouse.x < x + width && mouse.y >= y && mouse.y < y + height;
  ImFont *regular = platform::gui_shared.font ? platform::gui_shared.font : ImGui::GetFont();
  ImFont *title = platform::gui_shared.ui_bold ? platform::gui_shared.ui_bold : regular;
  ImFont *mono = tab->view.font ? tab->view.font : platform::gui_shared.mono;
  const float mono_size = tab->view.size > 0 ? tab->view.size : 14.0f;
  const Cert_Metrics m = cert_metrics(13);

  dl->AddRectFilled(ImVec2(x, y), ImVec2(x + width, y + height), ui::gui_color(p.base));
  if (!v.error.empty()) {
    ImGui::PushFont(regular, m.size);
    ui::add_text_px(dl, regular, ui::gui_color(p.overlay1), v.error, m.size, x + 16, ui::text_top(y + 12, m.row));
    ImGui::PopFont();
    return hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left) && mouse.x < x + width - SCROLLBAR;
  }

  if (hovered && io.MouseWheel != 0)
    v.scroll -= io.MouseWheel * 3 * m.row;
  // The height is the one stored by the previous frame. Before the first layout it is 0, which
  // holds the scroll at 0; content shorter than the window does the same.
  v.scroll = std::clamp(v.scroll, 0.0f, std::max(v.content_height - height, 0.0f));
  const bool clicked = hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left) && mouse.x < x + width - SCROLLBAR;

  const auto measure = [&](std::string_view t) {
    // Passes the end explicitly, because a string_view need not end in a null character.
    return regular ? regular->CalcTextSizeA(m.size, FLT_MAX, 0, t.data(), t.data() + t.size()).x : 0.0f;
  };
  Cert_Layout l = cert_layout(v, m, x, y, x + width, y + height, v.scroll, cert_clock_ns(), measure);
  dl->PushClipRect(ImVec2(x, y), ImVec2(x + width, y + height), true);
  const float d = ui::density();
  for (const Cert_Piece &piece : l.pieces) {
    const uint32_t c = ui::gui_color(colour_of(piece.colour));
    // Both edges are snapped, and the thickness is added after snapping so that it stays 1.
    if (piece.kind == Cert_Piece_Kind::Line)
      dl->AddRectFilled(ImVec2(ui::snap(piece.x, d), ui::snap(piece.y, d)),
                        ImVec2(ui::snap(piece.x2, d), ui::snap(piece.y, d) + 1), c);
    else if (piece.kind == Cert_Piece_Kind::Dot)
      dl->AddCircleFilled(ImVec2(piece.x, piece.y), piece.h, c);
    else if (piece.kind == Cert_Piece_Kind::Icon)
      icons::draw(dl, uint16_t(icons::for_file("certificate.cer") & 0xffff), 0, ui::snap(piece.x, d),
                  ui::snap(piece.y, d), piece.h, d);
  }
  // The texts one font at a time: the text placement reads the current font.
  struct Face {
    Cert_Font role;
    ImFont *font;
    float size;
  } faces[] = {{Cert_Font::Regular, regular, m.size},
               {Cert_Font::Title, title, m.title},
               {Cert_Font::Section, title, m.size},
               {Cert_Font::Mono, mono, mono_size}};
  for (const Face &f : faces) {
    ImGui::PushFont(f.font, f.size);
    // Each pass picks the pieces of one role, so the list is walked once per face. Section titles
    // share the title's font but are drawn at the regular size.
    for (const Cert_Piece &piece : l.pieces)
      if (piece.kind == Cert_Piece_Kind::Text && piece.font == f.role && !piece.text.empty())
        ui::add_text_px(dl, f.font, ui::gui_color(colour_of(piece.colour)), piece.text, f.size, piece.x,
                        ui::text_top(piece.y, piece.h));
    ImGui::PopFont();
  }
  dl->PopClipRect();
  // Kept for the scrollbar below and for the scroll limit at the start of the next frame.
  v.content_height = l.content_height;

  const ui::Scrollbar_Result bar = ui::draw_scrollbar(v.scrollbar, dl, nullptr, 0, 0, x + width - SCROLLBAR, y,
                                                      SCROLLBAR, height, v.scroll, height, v.content_height);
  // This frame's cards are already painted, so a drag shows in the next one. The new position is
  // held to the range that the fresh content height allows.
  if (bar.changed)
    v.scroll = std::clamp(bar.position, 0.0f, std::max(v.content_height - height, 0.0f));
  return clicked;
}

void cert_attach(Tab *tab) {
  // A tab that already holds a view keeps it, with its certificates and scroll position, and the
  // file is not read again.
  if (tab->cert)
    return;
  tab->cert.reset(new Cert_View);
  tab->cert->path = tab->viewer_path;
  cert_load(*tab->cert);
}

void cert_detach(Tab *tab) { tab->cert.reset(); }

void Tab_Free::operator()(Cert_View *view) const { delete view; }

// Reloading refills the existing view, so it needs a tab that is attached; the scroll position
// survives and is limited to the new content as frames are drawn.
const Viewer_Ops cert_viewer = {
    .held = [](const Tab *tab) { return tab->cert != nullptr; },
    .attach = cert_attach,
    .detach = cert_detach,
    .reload = [](Tab *tab) { cert_load(*tab->cert); },
    .hidden = nullptr,
    .draw = [](App_Window *w, Tab *tab, bool, float x, float y, float width,
               float height) { return Viewer_Input{draw_cert(w, tab, x, y, width, height)}; },
    .menu = nullptr,
};

}
