; Bodies and compound commands of shell scripts.
[
  (function_definition)
  (compound_statement)
  (if_statement)
  (case_statement)
  (for_statement)
  (while_statement)
  (heredoc_body)
] @fold
