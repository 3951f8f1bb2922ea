; Indentation: a body is indented one level below its header, also while it is still empty; the
; clauses (elif, else, except, finally) are children of their statement, so they stand at its
; level and their bodies one level deeper; a line after return, pass, break, continue or raise
; goes one level back; brackets align or hang.

[
  (function_definition)
  (class_definition)
  (if_statement)
  (for_statement)
  (while_statement)
  (with_statement)
  (try_statement)
  (match_statement)
  (case_clause)
] @indent.begin

; A header whose body is still empty ends the statement on its own row.
(function_definition ":" @indent.begin (#set! indent.immediate 1))
(class_definition ":" @indent.begin (#set! indent.immediate 1))
(if_statement ":" @indent.begin (#set! indent.immediate 1))
(for_statement ":" @indent.begin (#set! indent.immediate 1))
(while_statement ":" @indent.begin (#set! indent.immediate 1))
(with_statement ":" @indent.begin (#set! indent.immediate 1))
(try_statement ":" @indent.begin (#set! indent.immediate 1))
(match_statement ":" @indent.begin (#set! indent.immediate 1))
(case_clause ":" @indent.begin (#set! indent.immediate 1))

[
  (elif_clause)
  (else_clause)
  (except_clause)
  (finally_clause)
] @indent.branch @indent.dedent
((elif_clause) @indent.begin (#set! indent.immediate 1))
((else_clause) @indent.begin (#set! indent.immediate 1))
((except_clause) @indent.begin (#set! indent.immediate 1))
((finally_clause) @indent.begin (#set! indent.immediate 1))

[
  (return_statement)
  (pass_statement)
  (break_statement)
  (continue_statement)
  (raise_statement)
] @indent.dedent

; A closing bracket at the start of its line stands at the level of the opener's line.
(argument_list ")" @indent.branch)
(parameters ")" @indent.branch)
(list "]" @indent.branch)
(dictionary "}" @indent.branch)
(set "}" @indent.branch)
(tuple ")" @indent.branch)

((argument_list) @indent.align
  (#set! indent.open_delimiter "(")
  (#set! indent.close_delimiter ")"))
((parameters) @indent.align
  (#set! indent.open_delimiter "(")
  (#set! indent.close_delimiter ")"))
((list) @indent.align
  (#set! indent.open_delimiter "[")
  (#set! indent.close_delimiter "]"))
((dictionary) @indent.align
  (#set! indent.open_delimiter "{")
  (#set! indent.close_delimiter "}"))
((tuple) @indent.align
  (#set! indent.open_delimiter "(")
  (#set! indent.close_delimiter ")"))

[(string) (comment)] @indent.auto
