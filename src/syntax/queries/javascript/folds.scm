; Blocks, bodies, literals and multi-line comments of JavaScript.
[
  (statement_block)
  (class_body)
  (object)
  (array)
  (switch_body)
  (template_string)
  (arguments)
  (formal_parameters)
  (jsx_element)
  (comment)
] @fold
