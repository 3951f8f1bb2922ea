#include "search/regex.h"

namespace search {

static_assert(PCRE2_MAJOR > 10 || (PCRE2_MAJOR == 10 && PCRE2_MINOR >= 43),
              "PCRE2 before 10.43 has a JIT that never lets \\S, \\W or \\D match a non-ASCII character "
              "in invalid-UTF-8 mode: build against the in-tree PCRE2 (tools/bootstrap)");

Regex_Compiled regex_compile(std::string_view pattern, uint32_t options) {
  Regex_Compiled out;
  // In invalid-UTF-8 mode ".*" cannot cross an invalid byte, yet PCRE2 10.46's JIT still anchors a
  // leading ".*" at line starts: ".*foo" on "\xFFx foo" would find nothing. Matching without that
  // optimisation gives the interpreter's answer.
  if (options & PCRE2_MATCH_INVALID_UTF)
    options |= PCRE2_NO_DOTSTAR_ANCHOR;
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  static const uint8_t empty = 0;
  const auto *text = pattern.empty() ? &empty : reinterpret_cast<PCRE2_SPTR>(pattern.data());
  pcre2_code *code = pcre2_compile(text, pattern.size(), options, &error_code, &error_offset, nullptr);
  if (!code) {
    out.error_code = error_code;
    out.error_offset = int(error_offset);
    return out;
  }
  out.regex.code = code;
  // Hard-partial JIT code lets matches that run off a piece's end stay compiled too.
  out.regex.jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE | PCRE2_JIT_PARTIAL_HARD) == 0;
  uint32_t lookbehind = 0, captures = 0;
  pcre2_pattern_info(code, PCRE2_INFO_MAXLOOKBEHIND, &lookbehind);
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures);
  out.regex.margin = int(lookbehind) * 8 + 64;
  out.regex.captures = int(captures);
  return out;
}

Regex *regex_new(std::string_view pattern) {
  Regex_Compiled c = regex_compile(pattern, PCRE2_UTF | PCRE2_MATCH_INVALID_UTF);
  if (c.error_code != 0)
    return nullptr;
  return new Regex(c.regex);
}

void regex_free_code(Regex &regex) {
  if (regex.code)
    pcre2_code_free(regex.code);
  regex = Regex{};
}

void regex_destroy(Regex *regex) {
  if (!regex)
    return;
  regex_free_code(*regex);
  delete regex;
}

int regex_exec(const Regex &regex, std::string_view subject, size_t start_offset, uint32_t options,
               pcre2_match_data *match_data, pcre2_match_context *match_context) {
  static const uint8_t empty_subject[1] = {0};
  const auto *text = subject.empty() ? empty_subject : reinterpret_cast<PCRE2_SPTR>(subject.data());
  if (regex.jit)
    return pcre2_jit_match(regex.code, text, subject.size(), start_offset, options, match_data, match_context);
  return pcre2_match(regex.code, text, subject.size(), start_offset, options, match_data, match_context);
}

pcre2_jit_stack *regex_jit_stack_new() {
  constexpr size_t START = 32768, MAX = 4194304;
  // The JIT keeps the page size in a plain static that its first stack fills in: a first stack,
  // made once under the guard of a local static, fills it before two threads can race on it.
  static const bool page_size_known = [] {
    pcre2_jit_stack_free(pcre2_jit_stack_create(START, MAX, nullptr));
    return true;
  }();
  (void)page_size_known;
  return pcre2_jit_stack_create(START, MAX, nullptr);
}

}
