// INI files (also .editorconfig, .gitconfig, .npmrc, .desktop, .properties):
// comments, section headers and name/value settings, one per line. Every
// line is accepted: a header without its closing bracket, a setting
// without a separator or a value.
module.exports = {
  name: 'ini',
  // In the scanner's order (scanner.c's TokenType).
  tokens: [
    { name: 'comment' },
    { name: '[', named: false },
    { name: 'section_name' },
    { name: ']', named: false },
    { name: 'setting_name' },
    { name: '=', named: false },
    { name: 'setting_value' },
    { name: '_newline' },
  ],
  rules: [
    ['document', [[], ['document_repeat1']]],
    ['document_repeat1', [['_item']], { aux: true }],
    ['_item', [['section_header'], ['setting'], ['comment'], ['_newline']]],
    ['section_header', [['[', 'section_name', ']'], ['[', 'section_name'], ['[', ']'], ['[']]],
    ['setting', [['setting_name', '=', 'setting_value'], ['setting_name', '='], ['setting_name']]],
  ],
};
