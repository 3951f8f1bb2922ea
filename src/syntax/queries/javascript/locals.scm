; extends
; Named definitions for the document's symbol list.

(function_declaration
  name: (identifier) @local.definition.function)

(generator_function_declaration
  name: (identifier) @local.definition.function)

(variable_declarator
  name: (identifier) @local.definition.function
  value: [(arrow_function) (function_expression)])

(class_declaration
  name: (identifier) @local.definition.type)

(method_definition
  name: (property_identifier) @local.definition.method)

(field_definition
  property: (property_identifier) @local.definition.field)

(import_specifier
  alias: (identifier) @local.definition.namespace)
