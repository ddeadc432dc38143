; Heredocs named after a language (<<~SQL, <<-BASH) hold that language.
(heredoc_body
  (heredoc_content) @injection.content
  (heredoc_end) @injection.language)

((regex (string_content) @injection.content)
 (#set! injection.language "regex"))
