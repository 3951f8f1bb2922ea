; Named definitions for the document's symbol list.

(function_declaration
  name: (identifier) @local.definition.function)

(method_declaration
  name: (field_identifier) @local.definition.method)

(method_elem
  name: (field_identifier) @local.definition.method)

(type_spec
  name: (type_identifier) @local.definition.type)

(type_alias
  name: (type_identifier) @local.definition.type)

(field_declaration
  name: (field_identifier) @local.definition.field)

(const_spec
  name: (identifier) @local.definition.constant)

(package_clause
  (package_identifier) @local.definition.namespace)

(import_spec
  name: (package_identifier) @local.definition.namespace)
