// Ignore files (.gitignore, .dockerignore, CODEOWNERS, ...): comment lines
// and patterns, a pattern being an optional negation followed by text,
// wildcards, bracket expressions and directory separators.
module.exports = {
  name: 'gitignore',
  preferShift: true,
  tokens: [
    { name: 'comment' },
    { name: '!', named: false },
    { name: 'wildcard' },
    { name: 'directory_separator' },
    { name: 'bracket_expression' },
    { name: 'pattern_text' },
    { name: '_newline' },
  ],
  rules: [
    ['document', [[], ['document_repeat1']]],
    ['document_repeat1', [['_item']], { aux: true }],
    ['_item', [['comment'], ['pattern'], ['_newline']]],
    ['pattern', [['!', 'pattern_repeat1'], ['pattern_repeat1'], ['!']]],
    ['pattern_repeat1', [['_part']], { aux: true }],
    ['_part', [['wildcard'], ['directory_separator'], ['bracket_expression'], ['pattern_text']]],
  ],
};
