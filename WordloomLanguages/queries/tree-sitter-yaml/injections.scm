; Shell steps of workflow files: the text of a `run:` key is a script.
(block_mapping_pair
  key: (flow_node) @_key
  value: (block_node (block_scalar) @injection.content)
  (#eq? @_key "run")
  (#set! injection.language "bash"))

(block_mapping_pair
  key: (flow_node) @_key
  value: (flow_node (plain_scalar (string_scalar) @injection.content))
  (#eq? @_key "run")
  (#set! injection.language "bash"))
