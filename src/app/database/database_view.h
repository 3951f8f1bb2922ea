// The Database view of the side bar: three stacked panes (Queries, Databases, Summary), each with a
// 22-pixel header, that collapse to their headers and share the view's height through splitters;
// the one open pane that is the filler takes what is left. The Queries and Summary heights are kept
// with the window's session.
#pragma once
#include <cstdint>

#include "app/database/database_tree.h"

namespace app {

struct App_Window;

inline constexpr const char *DB_PANE_TITLES[3] = {"QUERIES", "DATABASES", "SUMMARY"};
inline constexpr float DB_PANE_SHARE[3] = {0.30f, 0.0f, 0.35f};
inline constexpr float DB_HEADER = 22, DB_SPLITTER = 6, DB_PANE_MIN = 66;

struct Db_Action {
  uint16_t icon;
  const char *title;
  const char *command;
};
inline constexpr Db_Action QUERY_ACTIONS[] = {{643, "New Query", "database.newScript"},
                                              {644, "New Folder", "database.newFolder"},
                                              {645, "Refresh", "database.refreshQueries"},
                                              {646, "Collapse All", "database.collapseQueries"}};
inline constexpr Db_Action DB_ACTIONS[] = {{676, "Add Database…", "database.addDatabase"},
                                           {645, "Refresh", "database.refresh"},
                                           {646, "Collapse All", "database.collapseAll"}};

struct Db_Pane_Layout {
  float top[3] = {0, 0, 0};
  float height[3] = {0, 0, 0};
  bool splitter[3] = {false, false, false};
  Db_Pane filler = Db_Pane::Databases;
};
Db_Pane_Layout db_pane_layout(const bool collapsed[3], float view_height, const float heights[3]);

// The trees' contents inside their panes (the Summary's is database_summary.h's).
void draw_db_tree(App_Window *window, Db_Pane pane, bool focused, float x, float y, float width, float height);

}  // namespace app
