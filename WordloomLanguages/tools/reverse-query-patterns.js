#!/usr/bin/env node
// Writes a tree-sitter query file with its top-level patterns in reverse
// order. Our highlighter lets the earliest pattern win where two captures
// cover the same text; most published highlights files are written for the
// opposite rule (the latest pattern wins), so they are reversed when the
// registry bundle is assembled. Comments stay with the pattern after them.
//
// usage: reverse-query-patterns.js <output.scm> [--keep:]<input.scm>...
// The inputs are joined in order; an input marked --keep: is already
// written for the earliest-wins rule and is copied as it is.
'use strict';
const fs = require('fs');

function splitPatterns(source) {
  const patterns = [];
  let current = '';
  let depth = 0;
  let inString = false;
  let sawForm = false;
  let i = 0;
  const flush = () => {
    if (current.trim() !== '') patterns.push(current.replace(/^\s*\n/, '').replace(/\s+$/, ''));
    current = '';
    sawForm = false;
  };
  while (i < source.length) {
    const ch = source[i];
    if (inString) {
      current += ch;
      if (ch === '\\' && i + 1 < source.length) {
        current += source[i + 1];
        i += 2;
        continue;
      }
      if (ch === '"') {
        inString = false;
        if (depth === 0) sawForm = true;
      }
      i += 1;
      continue;
    }
    if (ch === ';') {
      const end = source.indexOf('\n', i);
      const stop = end === -1 ? source.length : end;
      // A comment after a complete pattern starts the next one.
      if (depth === 0 && sawForm) flush();
      current += source.slice(i, stop);
      i = stop;
      continue;
    }
    if (ch === '@') {
      // A capture name (may hold '_', '.', '-'): never starts a pattern.
      const match = /^@[\w.\-]+/.exec(source.slice(i));
      const text = match ? match[0] : ch;
      current += text;
      i += text.length;
      continue;
    }
    if (depth === 0 && (ch === '(' || ch === '[' || ch === '"' || ch === '_') && sawForm) flush();
    current += ch;
    if (ch === '"') inString = true;
    else if (ch === '(' || ch === '[') depth += 1;
    else if (ch === ')' || ch === ']') {
      depth -= 1;
      if (depth === 0) sawForm = true;
    } else if (ch === '_' && depth === 0) sawForm = true;
    i += 1;
  }
  flush();
  return patterns;
}

const [output, ...inputs] = process.argv.slice(2);
if (!output || inputs.length === 0) {
  console.error('usage: reverse-query-patterns.js <output.scm> [--keep:]<input.scm>...');
  process.exit(2);
}
const parts = inputs.map((input) => {
  if (input.startsWith('--keep:')) return fs.readFileSync(input.slice('--keep:'.length), 'utf8').replace(/\s+$/, '');
  const patterns = splitPatterns(fs.readFileSync(input, 'utf8'));
  patterns.reverse();
  return patterns.join('\n\n');
});
fs.writeFileSync(output, parts.join('\n\n') + '\n');
