; inherits: c
; Bodies C++ adds to those of C.
[
  (declaration_list)
  (lambda_expression)
] @fold
