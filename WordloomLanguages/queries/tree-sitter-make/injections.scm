; Recipe lines are shell commands.
((recipe_line) @injection.content
 (#set! injection.language "bash"))

((shell_text) @injection.content
 (#set! injection.language "bash"))
