; inherits: c
; Indentation of C++ beyond that of C.

[
  (declaration_list)
  (template_argument_list)
] @indent.begin

(declaration_list "}" @indent.branch @indent.end)
(access_specifier) @indent.branch
(raw_string_literal) @indent.auto
