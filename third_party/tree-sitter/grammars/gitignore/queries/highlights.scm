(comment) @comment

"!" @operator

(wildcard) @string.special

(bracket_expression) @string.special

(directory_separator) @punctuation.delimiter

(pattern_text) @string
