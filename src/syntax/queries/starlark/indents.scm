; extends
; A header whose body is still empty indents the line after it, and a line after return, pass,
; break or continue goes one level back, as in Python.
(function_definition ":" @indent.begin (#set! indent.immediate 1))
(if_statement ":" @indent.begin (#set! indent.immediate 1))
(for_statement ":" @indent.begin (#set! indent.immediate 1))
(while_statement ":" @indent.begin (#set! indent.immediate 1))
(with_statement ":" @indent.begin (#set! indent.immediate 1))
((elif_clause) @indent.begin (#set! indent.immediate 1))
((else_clause) @indent.begin (#set! indent.immediate 1))
[
  (return_statement)
  (pass_statement)
  (break_statement)
  (continue_statement)
] @indent.dedent
