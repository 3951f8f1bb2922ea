// The grammars compiled into the program: language name, entry point and the ABI the grammar
// was generated for. Filled at build time from tools/grammars.tsv.
#pragma once
#include <cstddef>

struct TSLanguage;

namespace syntax {

struct Grammar {
  const char *name;
  const TSLanguage *(*entry)(void);
  int abi;
};

extern const Grammar GRAMMARS[];
extern const size_t GRAMMAR_COUNT;

}
