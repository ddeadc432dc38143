// Dockerfiles: comment lines and instructions, an instruction being its
// keyword followed by arguments (strings, variables, flags, words and the
// brackets and commas of the JSON form). Lines continued with a backslash
// belong to the instruction they continue.
module.exports = {
  name: 'dockerfile',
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
    ['_item', [['comment'], ['instruction'], ['_newline']]],
    ['instruction', [['keyword'], ['keyword', 'instruction_repeat1']]],
    ['instruction_repeat1', [['_argument']], { aux: true }],
    ['_argument', [['string'], ['variable'], ['flag'], ['word'], ['punctuation']]],
  ],
};
