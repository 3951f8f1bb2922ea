// Copies of the grammars' language records whose external scanner functions go through a wrapper.
// The create function has no argument to say whose scanner it makes, so every registry row has an
// entry point and a create function of its own (instances of one template); the wrapper's state
// then names the grammar's own functions. Compiled alone: the runtime's grammar header defines
// macros for generated parsers.
#include "syntax/bounded_scanner.h"

#include "syntax/languages.h"

#include <tree_sitter/api.h>

// The runtime's definition of the language record, the one grammars are compiled against.
#include "parser.h"

#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace syntax {

namespace {

// A state starts within the bound and a token adds a few entries to it at most, so it is written
// here in full and measured before anything is copied to the runtime's buffer.
constexpr size_t STATE_SCRATCH = 65536;

thread_local bool state_overflowed = false;

struct Row_Grammar {
  Grammar_Entry raw = nullptr;
  std::once_flag once;
  TSLanguage copy;
  const TSLanguage *language = nullptr;
};

Row_Grammar ROW_GRAMMARS[REGISTRY_COUNT];

struct Bounded_Scanner {
  const TSLanguage *raw;
  void *payload;
  char state[STATE_SCRATCH];
};

void *scanner_create(const Row_Grammar &row) {
  auto *b = static_cast<Bounded_Scanner *>(std::malloc(sizeof(Bounded_Scanner)));
  if (!b)
    return nullptr;
  b->raw = row.raw();
  b->payload = b->raw->external_scanner.create ? b->raw->external_scanner.create() : nullptr;
  return b;
}

void scanner_destroy(void *p) {
  auto *b = static_cast<Bounded_Scanner *>(p);
  if (!b)
    return;
  if (b->raw->external_scanner.destroy)
    b->raw->external_scanner.destroy(b->payload);
  std::free(b);
}

bool scanner_scan(void *p, TSLexer *lexer, const bool *valid_symbols) {
  auto *b = static_cast<Bounded_Scanner *>(p);
  return b && b->raw->external_scanner.scan(b->payload, lexer, valid_symbols);
}

unsigned scanner_serialize(void *p, char *buffer) {
  auto *b = static_cast<Bounded_Scanner *>(p);
  if (!b)
    return 0;
  const unsigned length = b->raw->external_scanner.serialize(b->payload, b->state);
  if (length > TREE_SITTER_SERIALIZATION_BUFFER_SIZE) {
    state_overflowed = true;
    return 0;
  }
  std::memcpy(buffer, b->state, length);
  return length;
}

void scanner_deserialize(void *p, const char *buffer, unsigned length) {
  auto *b = static_cast<Bounded_Scanner *>(p);
  if (b)
    b->raw->external_scanner.deserialize(b->payload, buffer, length);
}

// The record's size in the ABI the grammar was generated for: later versions only add fields at
// the end, which the runtime reads only from grammars of those versions.
size_t record_size(uint32_t abi) {
  if (abi >= 15)
    return sizeof(TSLanguage);
  if (abi == 14)
    return offsetof(TSLanguage, name);
  return offsetof(TSLanguage, primary_state_ids);
}

template <size_t I> void *row_create() { return scanner_create(ROW_GRAMMARS[I]); }

template <size_t I> const TSLanguage *row_language() {
  Row_Grammar &row = ROW_GRAMMARS[I];
  std::call_once(row.once, [&] {
    const TSLanguage *raw = row.raw();
    if (!raw || !raw->external_scanner.serialize || !raw->external_scanner.scan) {
      row.language = raw;
      return;
    }
    std::memset(static_cast<void *>(&row.copy), 0, sizeof row.copy);
    std::memcpy(static_cast<void *>(&row.copy), raw, record_size(raw->abi_version));
    row.copy.external_scanner.create = row_create<I>;
    row.copy.external_scanner.destroy = scanner_destroy;
    row.copy.external_scanner.scan = scanner_scan;
    row.copy.external_scanner.serialize = scanner_serialize;
    row.copy.external_scanner.deserialize = scanner_deserialize;
    row.language = &row.copy;
  });
  return row.language;
}

constexpr auto ROW_ENTRIES = []<size_t... I>(std::index_sequence<I...>) {
  return std::array<Grammar_Entry, sizeof...(I)>{row_language<I>...};
}
(std::make_index_sequence<REGISTRY_COUNT>());

}  // namespace

Grammar_Entry bounded_grammar(size_t row, Grammar_Entry raw) {
  if (!raw || row >= REGISTRY_COUNT)
    return raw;
  ROW_GRAMMARS[row].raw = raw;
  return ROW_ENTRIES[row];
}

bool scanner_overflowed() { return state_overflowed; }

void clear_scanner_overflow() { state_overflowed = false; }

}
