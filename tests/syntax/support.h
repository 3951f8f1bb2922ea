// Helpers of the syntax tests: waiting for the worker's results and reading trees.
#pragma once
#include "syntax/syntax.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace syntax_test {

// How long a wait for the worker may take before the test fails: a parse of tens of megabytes on
// a loaded machine, many times slower under the sanitizers.
inline std::chrono::seconds wait_limit() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return std::chrono::seconds(600);
#else
  return std::chrono::seconds(120);
#endif
}

// Adopts results until the layers and folds of the buffer's current version are in; false after
// wait_limit() without them.
inline bool wait_adopted(syntax::Syntax *s) {
  auto until = std::chrono::steady_clock::now() + wait_limit();
  while (std::chrono::steady_clock::now() < until) {
    syntax::update(s);
    if (s->layers_ready && s->layers_version == s->buffer->version && s->folds_ready &&
        s->folds_version == s->buffer->version)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A buffer with a syntax state whose first parse is adopted.
struct Parsed_Doc {
  text::Buffer *buffer;
  syntax::Syntax *syntax;
  Parsed_Doc(const char *id, std::string_view text, void (*wake)(void *) = nullptr, void *wake_data = nullptr) {
    buffer = text::buffer_from_string(text);
    syntax = syntax::create(syntax::language_by_id(id), buffer, wake, wake_data);
    EXPECT_TRUE(wait_adopted(syntax));
  }
  ~Parsed_Doc() {
    syntax::destroy(syntax);
    text::buffer_destroy(buffer);
  }
  Parsed_Doc(const Parsed_Doc &) = delete;
  Parsed_Doc &operator=(const Parsed_Doc &) = delete;
};

inline std::string sexp(TSTree *tree) {
  char *s = ts_node_string(ts_tree_root_node(tree));
  std::string out(s);
  free(s);
  return out;
}

inline std::string fresh_sexp(const syntax::Language *lang, const std::string &text) {
  TSParser *p = ts_parser_new();
  ts_parser_set_language(p, lang->grammar());
  TSTree *t = ts_parser_parse_string(p, nullptr, text.data(), uint32_t(text.size()));
  std::string out = sexp(t);
  ts_tree_delete(t);
  ts_parser_delete(p);
  return out;
}

inline void edit(text::Buffer *b, int64_t start, int64_t end, std::string_view with) {
  text::transaction_begin(b, text::Edit_Kind::Other);
  text::replace(b, start, end, with);
  text::transaction_end(b);
}

}
