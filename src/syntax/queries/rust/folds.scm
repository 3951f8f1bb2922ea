; Blocks, bodies and literals of Rust.
[
  (block)
  (declaration_list)
  (field_declaration_list)
  (enum_variant_list)
  (match_block)
  (use_list)
  (arguments)
  (parameters)
  (token_tree)
  (array_expression)
  (struct_expression)
  (block_comment)
] @fold
