// The one place where PCRE2 compiles expressions: search queries and the standalone expressions
// of settings, key-binding clauses and syntax queries share this record.
#pragma once
#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 8
#endif
#include <pcre2.h>

#include <cstdint>
#include <string_view>

namespace search {

struct Regex {
  pcre2_code *code = nullptr;  // owned
  bool jit = false;            // JIT code exists for complete and hard-partial matching
  int margin = 0;              // bytes of text a look-behind may need: max look-behind x 8 + 64
  int captures = 0;
};

struct Regex_Compiled {
  int error_offset = 0;
  Regex regex;         // all zero on failure
  int error_code = 0;  // PCRE2's compile error code; 0 on success
};

Regex_Compiled regex_compile(std::string_view pattern, uint32_t options);

// A standalone expression (UTF, invalid UTF-8 tolerated, case-sensitive, single-line unless the
// pattern says otherwise); nullptr when it does not compile. Free it with regex_destroy.
Regex *regex_new(std::string_view pattern);
void regex_destroy(Regex *regex);

// Frees the code of an embedded record and zeroes it.
void regex_free_code(Regex &regex);

// A JIT stack for one matcher (32 KiB growing to 4 MiB), safe to make on any thread; free it with
// pcre2_jit_stack_free.
pcre2_jit_stack *regex_jit_stack_new();

// One match attempt by the project's convention: JIT code when there is some, the interpreter
// otherwise, and never a null subject pointer. Returns PCRE2's result code.
int regex_exec(const Regex &regex, std::string_view subject, size_t start_offset, uint32_t options,
               pcre2_match_data *match_data, pcre2_match_context *match_context);

}
