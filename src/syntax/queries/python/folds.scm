; Definitions, compound statements, literals and comments of Python.
[
  (function_definition)
  (class_definition)
  (if_statement)
  (for_statement)
  (while_statement)
  (try_statement)
  (with_statement)
  (match_statement)
  (dictionary)
  (list)
  (tuple)
  (set)
  (argument_list)
  (parameters)
  (string)
] @fold
