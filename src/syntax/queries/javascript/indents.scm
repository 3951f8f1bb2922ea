; Indentation: blocks, bodies, objects and arrays indent their contents and their closing bracket
; closes them; argument and parameter lists align or hang.

[
  (statement_block)
  (class_body)
  (object)
  (array)
  (switch_body)
  (object_pattern)
  (array_pattern)
  (named_imports)
  (export_clause)
] @indent.begin

; A case label indents the lines after it, also while its body is still empty.
([(switch_case) (switch_default)] @indent.begin (#set! indent.immediate 1))

(statement_block "}" @indent.branch @indent.end)
(class_body "}" @indent.branch @indent.end)
(object "}" @indent.branch @indent.end)
(switch_body "}" @indent.branch @indent.end)
(object_pattern "}" @indent.branch @indent.end)
(named_imports "}" @indent.branch @indent.end)
(export_clause "}" @indent.branch @indent.end)
(array "]" @indent.branch @indent.end)
(array_pattern "]" @indent.branch @indent.end)

; The statement under if, else, for and while without braces.
(if_statement condition: (_ ")" @indent.begin) (#set! indent.immediate 1))
(while_statement condition: (_ ")" @indent.begin) (#set! indent.immediate 1))
(for_statement ")" @indent.begin (#set! indent.immediate 1))
(for_in_statement ")" @indent.begin (#set! indent.immediate 1))
(else_clause "else" @indent.begin (#set! indent.immediate 1))
(if_statement
  consequence: (_) @indent.begin
  (#not-kind-eq? @indent.begin "statement_block")
  (#set! indent.immediate 1)
  (#set! indent.start_at_same_line 1))
(else_clause
  (_) @indent.begin
  (#not-kind-eq? @indent.begin "statement_block")
  (#set! indent.immediate 1)
  (#set! indent.start_at_same_line 1))
(for_statement
  body: (_) @indent.begin
  (#not-kind-eq? @indent.begin "statement_block")
  (#set! indent.immediate 1)
  (#set! indent.start_at_same_line 1))
(for_in_statement
  body: (_) @indent.begin
  (#not-kind-eq? @indent.begin "statement_block")
  (#set! indent.immediate 1)
  (#set! indent.start_at_same_line 1))
(while_statement
  body: (_) @indent.begin
  (#not-kind-eq? @indent.begin "statement_block")
  (#set! indent.immediate 1)
  (#set! indent.start_at_same_line 1))

((arguments) @indent.align
  (#set! indent.open_delimiter "(")
  (#set! indent.close_delimiter ")"))
((formal_parameters) @indent.align
  (#set! indent.open_delimiter "(")
  (#set! indent.close_delimiter ")"))

[(comment) (template_string) (string)] @indent.auto
