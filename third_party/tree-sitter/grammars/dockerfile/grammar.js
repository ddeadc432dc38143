// Dockerfiles: comment lines and instructions, an instruction being its
// keyword followed by arguments (strings, variables, flags, words and the
// brackets and commas of the JSON form). Lines continued with a backslash
// belong to the instruction they continue. The line break after an
// instruction belongs to its line, so that no stretch of lines a reparse
// may keep starts with that break: the break is read where the
// instruction's arguments may still go on, which a line's start does not
// allow, and a stretch starting with it could not be kept as it is.
module.exports = {
  name: 'dockerfile',
  preferShift: true,
  tokens: [
    { name: 'comment' },
    { name: 'keyword' },
    { name: 'string' },
    { name: 'variable' },
    { name: 'flag' },
    { name: 'word' },
    { name: 'punctuation' },
    { name: '_newline' },
  ],
  rules: [
    ['document', [[], ['document_repeat1']]],
    ['document_repeat1', [['_item']], { aux: true }],
    ['_item', [['comment'], ['instruction', '_newline'], ['instruction'], ['_newline']]],
    ['instruction', [['keyword'], ['keyword', 'instruction_repeat1']]],
    ['instruction_repeat1', [['_argument']], { aux: true }],
    ['_argument', [['string'], ['variable'], ['flag'], ['word'], ['punctuation']]],
  ],
};
