(comment) @comment

(section_name) @type

[
  "["
  "]"
] @punctuation.bracket

(setting_name) @property

"=" @operator

(setting_value) @string
