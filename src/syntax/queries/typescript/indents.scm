; inherits: javascript
; Indentation of TypeScript beyond that of JavaScript.

[
  (interface_body)
  (enum_body)
  (object_type)
] @indent.begin

(interface_body "}" @indent.branch @indent.end)
(enum_body "}" @indent.branch @indent.end)
(object_type "}" @indent.branch @indent.end)
