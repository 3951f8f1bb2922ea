; Named definitions for the document's symbol list. Methods come before functions: the first
; match naming a node wins.

(impl_item
  body: (declaration_list
    (function_item
      name: (identifier) @local.definition.method)))

(trait_item
  body: (declaration_list
    [(function_item
      name: (identifier) @local.definition.method)
     (function_signature_item
      name: (identifier) @local.definition.method)]))

(function_item
  name: (identifier) @local.definition.function)

(struct_item
  name: (type_identifier) @local.definition.type)

(union_item
  name: (type_identifier) @local.definition.type)

(enum_item
  name: (type_identifier) @local.definition.enum)

(enum_variant
  name: (identifier) @local.definition.constant)

(field_declaration
  name: (field_identifier) @local.definition.field)

(trait_item
  name: (type_identifier) @local.definition.type)

(impl_item
  type: (type_identifier) @local.definition.type)

(type_item
  name: (type_identifier) @local.definition.type)

(mod_item
  name: (identifier) @local.definition.namespace)

(const_item
  name: (identifier) @local.definition.constant)

(static_item
  name: (identifier) @local.definition.constant)

(macro_definition
  name: (identifier) @local.definition.macro)
