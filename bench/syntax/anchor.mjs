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

await Parser.init();
await measure('TypeScript 1 MB', 'tree-sitter-typescript/tree-sitter-typescript.wasm',
  ['tree-sitter-typescript/queries/highlights.scm', 'tree-sitter-javascript/queries/highlights.scm'],
  typeScriptText(1 << 20), 3);
await measure('JSON 5 MB', 'tree-sitter-json/tree-sitter-json.wasm', ['tree-sitter-json/queries/highlights.scm'],
  jsonText(5 << 20), 1);
