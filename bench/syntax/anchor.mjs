// The anchor for the syntax benchmarks: tree-sitter's own runtime (its
// WebAssembly build, npm web-tree-sitter) parsing the same generated files
// and running the grammar package's highlights query over the whole tree,
// which is the work of `tree-sitter highlight`. (The command-line tool
// itself fetches its binary at install time, which this build cannot do.)
//
// usage: node bench/syntax/anchor.mjs   (from the repository root)
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { Parser, Language, Query } from 'web-tree-sitter';

const require = createRequire(import.meta.url);
const modules = (p) => require.resolve(p, { paths: [process.cwd()] });

// The same texts as SyntaxBenchmarks.cpp generates.
function typeScriptText(minimum) {
  let text = '';
  let i = 0;
  while (text.length < minimum) {
    const n = String(i++);
    text += '/** Adds a record. @param value the input */\n' +
      `export interface Record${n} { id: number; name: string; tags?: string[] }\n` +
      `export function make${n}(value: number, label = "item ${n}"): Record${n} {\n` +
      '  const tags: string[] = [`t${value}`, \'x\'];\n' +
      '  if (value > 10 && label.length < 40) { return { id: value * 2, name: label, tags }; }\n' +
      '  // fall back to the plain record\n' +
      `  return { id: value, name: label.toUpperCase() } as Record${n};\n` +
      '}\n' +
      `class Store${n}<T extends Record${n}> extends Map<number, T> {\n` +
      '  private count = 0;\n' +
      '  add(item: T): void { this.set(item.id, item); this.count += 1; }\n' +
      '}\n\n';
  }
  return text;
}

function jsonText(minimum) {
  let text = '[\n';
  let i = 0;
  while (text.length < minimum) {
    const n = String(i++);
    text += `  {"id": ${n}, "name": "entry ${n}", "score": ${n}.5, "active": true, ` +
      '"tags": ["a", "b", "c"], "parent": null, "nested": {"x": 1, "y": [1, 2, 3]}},\n';
  }
  return text + '  {}\n]\n';
}

async function measure(label, wasm, queryFiles, text, runs) {
  const language = await Language.load(readFileSync(modules(wasm)));
  const parser = new Parser();
  parser.setLanguage(language);
  const source = queryFiles.map((f) => readFileSync(modules(f), 'utf8')).join('\n');
  const query = new Query(language, source);
  let parseMs = 0;
  let totalMs = 0;
  let captures = 0;
  for (let r = 0; r < runs; r++) {
    const start = performance.now();
    const tree = parser.parse(text);
    const parsed = performance.now();
    captures = query.captures(tree.rootNode).length;
    const done = performance.now();
    parseMs += parsed - start;
    totalMs += done - start;
    tree.delete();
  }
  console.log(`${label}: parse ${(parseMs / runs).toFixed(0)} ms, parse+highlight ${(totalMs / runs).toFixed(0)} ms, ${captures} captures`);
}

// A one-character edit in the middle (typed, then deleted), each followed
// by an incremental reparse and the captures of a band of about 60 lines
// around it; then the band's captures alone.
async function measureEdits(text, runs) {
  const language = await Language.load(readFileSync(modules('tree-sitter-typescript/tree-sitter-typescript.wasm')));
  const parser = new Parser();
  parser.setLanguage(language);
  const source = ['tree-sitter-typescript/queries/highlights.scm', 'tree-sitter-javascript/queries/highlights.scm']
    .map((f) => readFileSync(modules(f), 'utf8')).join('\n');
  const query = new Query(language, source);
  let tree = parser.parse(text);
  const middle = text.lastIndexOf('\n', text.length / 2) + 1;
  let bandEnd = middle;
  for (let i = 0; i < 60; i++) bandEnd = text.indexOf('\n', bandEnd) + 1;
  const at = middle + 40;
  const pointAt = (t, offset) => {
    const before = t.slice(0, offset);
    const row = before.split('\n').length - 1;
    return { row, column: offset - (before.lastIndexOf('\n') + 1) };
  };
  let current = text;
  const start = performance.now();
  for (let r = 0; r < runs; r++) {
    for (const insert of [true, false]) {
      const p = pointAt(current, at);
      const next = insert ? current.slice(0, at) + 'x' + current.slice(at) : current.slice(0, at) + current.slice(at + 1);
      tree.edit(insert
        ? { startIndex: at, oldEndIndex: at, newEndIndex: at + 1, startPosition: p, oldEndPosition: p, newEndPosition: { row: p.row, column: p.column + 1 } }
        : { startIndex: at, oldEndIndex: at + 1, newEndIndex: at, startPosition: p, oldEndPosition: { row: p.row, column: p.column + 1 }, newEndPosition: p });
      const newTree = parser.parse(next, tree);
      tree.delete();
      tree = newTree;
      current = next;
      query.captures(tree.rootNode, { startIndex: middle, endIndex: bandEnd });
    }
  }
  const editMs = (performance.now() - start) / (runs * 2);
  const bandStart = performance.now();
  for (let r = 0; r < 200; r++) query.captures(tree.rootNode, { startIndex: middle, endIndex: bandEnd });
  const bandMs = (performance.now() - bandStart) / 200;
  console.log(`TypeScript 1 MB edit: ${editMs.toFixed(1)} ms per edit (reparse + band captures); band alone ${(bandMs * 1000).toFixed(0)} us`);
}

await Parser.init();
await measure('TypeScript 1 MB', 'tree-sitter-typescript/tree-sitter-typescript.wasm',
  ['tree-sitter-typescript/queries/highlights.scm', 'tree-sitter-javascript/queries/highlights.scm'],
  typeScriptText(1 << 20), 3);
await measure('JSON 5 MB', 'tree-sitter-json/tree-sitter-json.wasm', ['tree-sitter-json/queries/highlights.scm'],
  jsonText(5 << 20), 1);
await measureEdits(typeScriptText(1 << 20), 10);
