; inherits: c
; Named definitions of C++ beyond those of C.

(function_definition
  declarator: (function_declarator
    declarator: (field_identifier) @local.definition.method))

(function_definition
  declarator: (function_declarator
    declarator: (qualified_identifier
      name: (identifier) @local.definition.method)))

(field_declaration
  declarator: (function_declarator
    declarator: (field_identifier) @local.definition.method))

(class_specifier
  name: (type_identifier) @local.definition.type
  body: (_))

(namespace_definition
  name: (namespace_identifier) @local.definition.namespace)

(alias_declaration
  name: (type_identifier) @local.definition.type)
