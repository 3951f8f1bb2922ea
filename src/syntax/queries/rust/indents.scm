; Indentation: blocks, item bodies, match arms and literals indent their contents and their
; closing bracket closes them; argument and parameter lists align or hang.

[
  (block)
  (declaration_list)
  (field_declaration_list)
  (enum_variant_list)
  (match_block)
  (use_list)
  (field_initializer_list)
  (array_expression)
  (tuple_expression)
  (parenthesized_expression)
  (unit_expression)
  (token_tree)
  (where_clause)
] @indent.begin

(block "}" @indent.branch @indent.end)
(declaration_list "}" @indent.branch @indent.end)
(field_declaration_list "}" @indent.branch @indent.end)
(enum_variant_list "}" @indent.branch @indent.end)
(match_block "}" @indent.branch @indent.end)
(use_list "}" @indent.branch @indent.end)
(field_initializer_list "}" @indent.branch @indent.end)
(array_expression "]" @indent.branch @indent.end)
(tuple_expression ")" @indent.branch @indent.end)
(parenthesized_expression ")" @indent.branch @indent.end)
(unit_expression ")" @indent.branch @indent.end)
(token_tree ["}" ")" "]"] @indent.branch @indent.end)

((arguments) @indent.align
  (#set! indent.open_delimiter "(")
  (#set! indent.close_delimiter ")"))
((parameters) @indent.align
  (#set! indent.open_delimiter "(")
  (#set! indent.close_delimiter ")"))

[(block_comment) (string_literal) (raw_string_literal)] @indent.auto
