(comment) @comment

((word) @keyword
 (#match? @keyword "^(?i:as)$"))

(keyword) @keyword

(string) @string

(variable) @variable

(flag) @attribute

(punctuation) @punctuation.delimiter
