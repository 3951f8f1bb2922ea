// Small helpers of the protocol tests: JSON parsed from text, a document held by a buffer, and
// python3 run over a file of inputs as the outside oracle.
#pragma once
#include "lsp/json.h"
#include "text/buffer.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace lsp_test {

// A parsed JSON text; fails the test when the text is not JSON.
struct Parsed {
  rapidjson::Document doc;
  explicit Parsed(std::string_view json) {
    doc.Parse<lsp::JSON_PARSE_FLAGS>(json.data(), json.size());
    EXPECT_FALSE(doc.HasParseError()) << json;
  }
  const lsp::Json *operator->() const { return &doc; }
  const lsp::Json *value() const { return &doc; }
};

inline std::string compact(const lsp::Json *v) {
  lsp::Json_Buffer out;
  lsp::write_value(out, v);
  return std::string(out);
}

struct Doc {
  text::Buffer *b;
  explicit Doc(std::string_view s) : b(text::buffer_from_string(s)) {}
  ~Doc() { text::buffer_destroy(b); }
  Doc(const Doc &) = delete;
  Doc &operator=(const Doc &) = delete;
  const text::Node *root() const { return b->root; }
};

// The standard output of `python3 -c program path` (empty when python3 cannot run); the program
// holds no single quote.
inline std::string python(const std::string &program, const std::string &path) {
  std::string command = "python3 -c '" + program + "' '" + path + "'";
  FILE *p = popen(command.c_str(), "r");
  if (!p)
    return {};
  std::string out;
  char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
  pclose(p);
  return out;
}

}
