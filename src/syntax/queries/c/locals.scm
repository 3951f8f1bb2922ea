; Named definitions for the document's symbol list.

(function_definition
  declarator: (function_declarator
    declarator: (identifier) @local.definition.function))

(function_definition
  declarator: (pointer_declarator
    declarator: (function_declarator
      declarator: (identifier) @local.definition.function)))

(struct_specifier
  name: (type_identifier) @local.definition.type
  body: (_))

(union_specifier
  name: (type_identifier) @local.definition.type
  body: (_))

(enum_specifier
  name: (type_identifier) @local.definition.enum
  body: (_))

(enumerator
  name: (identifier) @local.definition.constant)

(field_declaration
  declarator: (field_identifier) @local.definition.field)

(field_declaration
  declarator: (pointer_declarator
    declarator: (field_identifier) @local.definition.field))

(field_declaration
  declarator: (array_declarator
    declarator: (field_identifier) @local.definition.field))

(type_definition
  declarator: (type_identifier) @local.definition.type)

(preproc_def
  name: (identifier) @local.definition.macro)

(preproc_function_def
  name: (identifier) @local.definition.macro)
