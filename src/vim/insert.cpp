#include "vim/insert.h"

#include <algorithm>

namespace vim {

namespace {

void free_insert_texts(State &st) {
  std::pmr::vector<std::pmr::string> none(st.allocator);
  st.insert_texts.swap(none);
}

}

void start_insert(Ctx &ctx, Insert_Kind kind, int64_t count, bool replace) {
  State &st = *ctx.state;
  st.mode = replace ? Mode::Replace : Mode::Insert;
  st.insert_kind = kind;
  st.insert_count = std::max<int64_t>(count, 1);
  st.insert_undo_index = st.command_undo_index;
  st.insert_column = -1;
  st.insert_flag = false;
  st.insert_start = ctx.editor->selections.empty() ? 0 : ctx.editor->selections.front().head;
  st.insert_keys.clear();
  free_insert_texts(st);
}

}
