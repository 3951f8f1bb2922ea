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
  explicit Parsed(std::string_view json) { EXPECT_TRUE(lsp::parse_json(doc, json)) << json; }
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

// Bytes as lower-case hexadecimal digits, the way python3's bytes.fromhex reads them back.
inline std::string hex(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) out += "0123456789abcdef"[c >> 4], out += "0123456789abcdef"[c & 15];
  return out;
}

// The standard output of a shell command and its exit status (-1 when it could not start).
struct Run {
  std::string out;
  int status = -1;
};
inline Run run(const std::string &command) {
  Run r;
  FILE *p = popen(command.c_str(), "r");
  if (!p)
    return r;
  char chunk[65536];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, p)) > 0;) r.out.append(chunk, n);
  r.status = pclose(p);
  return r;
}

// The standard output of `python3 -c program path`; the program holds no single quote.
inline std::string python(const std::string &program, const std::string &path) {
  return run("python3 -c '" + program + "' '" + path + "'").out;
}

}
