; extends
; Named definitions for the document's symbol list.

(function_declaration
  name: (identifier) @local.definition.function)

(generator_function_declaration
  name: (identifier) @local.definition.function)

(function_signature
  name: (identifier) @local.definition.function)

(variable_declarator
  name: (identifier) @local.definition.function
  value: [(arrow_function) (function_expression)])

(class_declaration
  name: (type_identifier) @local.definition.type)

(abstract_class_declaration
  name: (type_identifier) @local.definition.type)

(interface_declaration
  name: (type_identifier) @local.definition.type)

(type_alias_declaration
  name: (type_identifier) @local.definition.type)

(enum_declaration
  name: (identifier) @local.definition.enum)

; Members without a value are not listed: their name's parent is the enum's body, which would
; make them the container of the members after them.
(enum_assignment
  name: (property_identifier) @local.definition.constant)

(method_definition
  name: (property_identifier) @local.definition.method)

(method_signature
  name: (property_identifier) @local.definition.method)

(abstract_method_signature
  name: (property_identifier) @local.definition.method)

(public_field_definition
  name: (property_identifier) @local.definition.field)

(property_signature
  name: (property_identifier) @local.definition.field)

(internal_module
  name: (identifier) @local.definition.namespace)

(import_specifier
  alias: (identifier) @local.definition.namespace)
