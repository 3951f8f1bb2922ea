; Blocks, bodies and multi-line comments of C.
[
  (compound_statement)
  (field_declaration_list)
  (enumerator_list)
  (initializer_list)
  (preproc_if)
  (preproc_ifdef)
  (preproc_elif)
  (preproc_else)
  (comment)
] @fold
