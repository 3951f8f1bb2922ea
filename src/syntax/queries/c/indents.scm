; Indentation: blocks indent their contents and their closing brace closes them; a statement
; without braces under if, else, for, while and do is indented one level.

[
  (compound_statement)
  (field_declaration_list)
  (enumerator_list)
  (initializer_list)
] @indent.begin
; A case label indents the lines after it, also while its body is still empty.
((case_statement) @indent.begin (#set! indent.immediate 1))

(compound_statement "}" @indent.branch @indent.end)
(field_declaration_list "}" @indent.branch @indent.end)
(enumerator_list "}" @indent.branch @indent.end)
(initializer_list "}" @indent.branch @indent.end)

; The line after "if (...)", "for (...)", "while (...)", "else" or "do" ...
(if_statement condition: (_ ")" @indent.begin) (#set! indent.immediate 1))
(while_statement condition: (_ ")" @indent.begin) (#set! indent.immediate 1))
(for_statement ")" @indent.begin (#set! indent.immediate 1))
(else_clause "else" @indent.begin (#set! indent.immediate 1))
(do_statement "do" @indent.begin (#set! indent.immediate 1))
; ... and that statement itself.
(if_statement
  consequence: (_) @indent.begin
  (#not-kind-eq? @indent.begin "compound_statement")
  (#set! indent.immediate 1)
  (#set! indent.start_at_same_line 1))
(else_clause
  (_) @indent.begin
  (#not-kind-eq? @indent.begin "compound_statement")
  (#set! indent.immediate 1)
  (#set! indent.start_at_same_line 1))
(for_statement
  body: (_) @indent.begin
  (#not-kind-eq? @indent.begin "compound_statement")
  (#set! indent.immediate 1)
  (#set! indent.start_at_same_line 1))
(while_statement
  body: (_) @indent.begin
  (#not-kind-eq? @indent.begin "compound_statement")
  (#set! indent.immediate 1)
  (#set! indent.start_at_same_line 1))

((argument_list) @indent.align
  (#set! indent.open_delimiter "(")
  (#set! indent.close_delimiter ")"))
((parameter_list) @indent.align
  (#set! indent.open_delimiter "(")
  (#set! indent.close_delimiter ")"))

[(comment) (string_literal)] @indent.auto
