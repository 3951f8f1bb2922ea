// Results made by hand for the tests of how grids order and copy them: columns with their kinds
// and rows of cells, a missing value being NULL.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "db/result.h"

namespace db_test {

using Value = std::optional<std::string>;

struct Built_Column {
  std::string name;
  db::Value_Kind kind = db::Value_Kind::Text;
};

inline std::unique_ptr<db::Result> make_result(const std::vector<Built_Column> &columns,
                                               const std::vector<std::vector<Value>> &rows) {
  auto r = std::make_unique<db::Result>();
  auto keep = [&](const std::string &s) -> std::string_view {
    if (s.empty())
      return {};
    char *p = static_cast<char *>(r->arena.allocate(s.size(), 1));
    std::copy(s.begin(), s.end(), p);
    return {p, s.size()};
  };
  for (const Built_Column &c : columns) r->columns.push_back({keep(c.name), "", c.kind});
  for (const auto &row : rows)
    for (const Value &v : row) r->cells.push_back(v ? db::Cell{keep(*v), false} : db::Cell{{}, true});
  r->row_count = int64_t(rows.size());
  return r;
}

}  // namespace db_test
