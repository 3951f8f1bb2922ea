; Indentation: blocks and composite literals indent their contents and their closing brace closes
; them; case clauses sit at the level of their switch (and its closing brace) and indent their
; statements.

[
  (block)
  (field_declaration_list)
  (interface_type)
  (literal_value)
  (const_declaration)
  (var_spec_list)
  (import_spec_list)
] @indent.begin

; A case label indents the lines after it, also while its body is still empty.
([(expression_case) (default_case) (type_case) (communication_case)] @indent.begin (#set! indent.immediate 1))

(block "}" @indent.branch @indent.end)
(field_declaration_list "}" @indent.branch @indent.end)
(interface_type "}" @indent.branch @indent.end)
(literal_value "}" @indent.branch @indent.end)
(const_declaration ")" @indent.branch @indent.end)
(var_spec_list ")" @indent.branch @indent.end)
(import_spec_list ")" @indent.branch @indent.end)

((argument_list) @indent.align
  (#set! indent.open_delimiter "(")
  (#set! indent.close_delimiter ")"))
((parameter_list) @indent.align
  (#set! indent.open_delimiter "(")
  (#set! indent.close_delimiter ")"))

[(comment) (raw_string_literal)] @indent.auto
