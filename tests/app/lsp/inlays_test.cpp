// Inlay hints following the text between answers: a hint before typed text moves, one at the
// typing point stays before it, one inside deleted text goes, two at one offset keep their order,
// and a view showing the list sees the compacted list at once.
#include "app/lsp/inlays.h"

#include <gtest/gtest.h>

#include <string>

#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "text/buffer.h"

namespace {

TEST(Inlays, MovedWithTheText) {
  struct Case {
    const char *what;
    int64_t start, end;
    const char *text;
    std::string want;  // offset:label of each hint kept
  } cases[] = {
      {"typing before", 3, 3, "x", "6:p 11:a 11:b 16:q "},   {"typing at the hint", 10, 10, "x", "5:p 10:a 10:b 16:q "},
      {"deleting around it", 8, 12, "", "5:p 11:q "},        {"replacing up to it", 7, 10, "YY", "5:p 9:a 9:b 14:q "},
      {"typing after", 16, 16, "zz", "5:p 10:a 10:b 15:q "},
  };
  for (const Case &c : cases) {
    app::App_Window w;
    app::workspace_init(w.workspace);
    app::Tab *tab = app::tab_new(w.workspace);
    app::tab_bind(tab, app::document_new(w.workspace, "0123456789abcdefghij\n"));
    app::place_tab(w.workspace, w.workspace.active, tab, false);
    auto *r = new app::Doc_Inlays;
    r->window = &w;
    r->document = tab->document;
    r->items = {{5, "p"}, {10, "a"}, {10, "b"}, {15, "q"}};
    text::add_listener(tab->document->buffer, app::inlays_on_change, r);
    tab->view.inlays = r->items;
    text::replace(tab->document->buffer, c.start, c.end, c.text);
    std::string got;
    for (const ui::Inlay_Item &h : tab->view.inlays) got += std::to_string(h.offset) + ":" + h.label + " ";
    EXPECT_EQ(got, c.want) << c.what;
    app::inlays_free(r);
    EXPECT_TRUE(tab->view.inlays.empty()) << c.what;
    app::workspace_destroy(w.workspace);
  }
}

}
