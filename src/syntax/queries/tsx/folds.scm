; Blocks, bodies, literals and multi-line comments of TypeScript.
[
  (statement_block)
  (class_body)
  (interface_body)
  (enum_body)
  (object)
  (object_type)
  (array)
  (switch_body)
  (template_string)
  (arguments)
  (formal_parameters)
  (comment)
] @fold
