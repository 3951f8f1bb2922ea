; extends
; The fields and declarations of a struct, enum or union are one level in.
[
  (struct_declaration)
  (enum_declaration)
  (union_declaration)
] @indent.begin
