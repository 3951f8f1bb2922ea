// Document symbols: a background job lists the named definitions of a document (the symbol
// captures of its language's locals query) with their name ranges and nesting. The job works on
// its own copy of the tree and a retained text snapshot, so the document can change meanwhile.
#pragma once
#include "syntax/query.h"

#include <tree_sitter/api.h>

#include <atomic>
#include <cstdint>
#include <memory_resource>
#include <string>
#include <thread>
#include <vector>

namespace text {
struct Node;
struct Storage;
}

namespace syntax {

struct Syntax;

struct Symbol {
  std::pmr::string name;
  Symbol_Kind kind = Symbol_Kind::Function;
  int64_t start = 0;  // the name node's bytes
  int64_t end = 0;
  int parent = -1;  // index of the enclosing symbol in the same list
};

struct Symbols_Job {
  std::thread thread;
  TSTree *tree = nullptr;  // a copy of the document's own layer, owned
  text::Node *root = nullptr;
  text::Storage *storage = nullptr;
  uint64_t version = 0;  // the buffer version the snapshot belongs to
  const Compiled_Query *query = nullptr;
  void (*wake)(void *data) = nullptr;
  void *wake_data = nullptr;
  std::pmr::memory_resource *allocator;
  std::atomic<bool> cancel{false};  // set by symbols_destroy: a running job stops early
  std::atomic<bool> done{false};
  std::pmr::vector<Symbol> symbols;  // sorted by start; read only once `done` is set

  explicit Symbols_Job(std::pmr::memory_resource *allocator) : allocator(allocator), symbols(allocator) {}
};

// Starts a job for the document's current text, or null: before the first adopted parse, without a
// tree for the document's own language, or when the language has no usable locals query (or the
// thread cannot start).
Symbols_Job *symbols_start(Syntax *syntax, std::pmr::memory_resource *allocator = std::pmr::new_delete_resource());
// Stops and joins the thread and frees the job with everything it holds; null is ignored.
void symbols_destroy(Symbols_Job *job);

}
