; Blocks, bodies and literals of Go.
[
  (block)
  (field_declaration_list)
  (interface_type)
  (literal_value)
  (import_spec_list)
  (const_declaration)
  (var_declaration)
  (expression_switch_statement)
  (type_switch_statement)
  (select_statement)
  (argument_list)
  (comment)
] @fold
