; Function bodies, statements and tables of Lua.
[
  (function_declaration)
  (function_definition)
  (do_statement)
  (while_statement)
  (repeat_statement)
  (for_statement)
  (if_statement)
  (table_constructor)
  (comment)
] @fold
