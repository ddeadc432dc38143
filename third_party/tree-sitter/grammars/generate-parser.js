#!/usr/bin/env node
// Generates a tree-sitter parser (parser.c, language ABI 14) from a small
// BNF grammar whose tokens all come from a hand-written external scanner.
//
// The registry needs three line-oriented grammars (dockerfile, gitignore,
// ini) that no registry package ships, and tree-sitter's own generator
// (tree-sitter-cli) downloads its binary at install time, which this build
// cannot do. Their grammars are small enough for an LALR(1) table built
// here; lexing is done by each grammar's scanner.c, so the tables need no
// lexer. The generated parser.c is committed: the build never runs this.
//
// usage: generate-parser.js <grammar.js> <output parser.c>
'use strict';
const fs = require('fs');
const path = require('path');

const [grammarPath, outputPath] = process.argv.slice(2);
if (!grammarPath || !outputPath) {
  console.error('usage: generate-parser.js <grammar.js> <parser.c>');
  process.exit(2);
}
const grammar = require(path.resolve(grammarPath));

// ---- symbols -------------------------------------------------------------
// 0: end; then the tokens (all external); then the nonterminals.
const symbols = [{ name: 'end', kind: 'end', visible: false, named: true }];
for (const token of grammar.tokens) {
  symbols.push({
    name: token.name,
    kind: 'token',
    visible: !token.name.startsWith('_'),
    named: token.named !== false,
  });
}
const tokenCount = symbols.length;
for (const [name, , options] of grammar.rules) {
  const aux = options && options.aux;
  // A repetition is hidden and unnamed, as the runtime expects of one: it
  // counts the depth of such nodes and balances them after each parse.
  symbols.push({
    name,
    kind: 'rule',
    visible: !aux && !name.startsWith('_'),
    named: !aux,
  });
}
const symbolIndex = new Map(symbols.map((s, i) => [s.name, i]));
const ruleOf = (name) => {
  if (!symbolIndex.has(name)) throw new Error(`unknown symbol ${name}`);
  return symbolIndex.get(name);
};

// Productions; 0 is the augmented start.
// A repetition (an aux rule) is a hidden list of its elements built as a
// binary tree, `X -> X X | element`. The parser reduces `X X` as soon as it
// can, so a parse builds a chain leaning left, and the runtime's balancing
// turns the chain into a tree of logarithmic depth: an edit then walks and
// copies a few nodes, not every line after it. Any shape of `X X` nodes is
// a valid parse, so a balanced node can be reused by a later parse.
const productions = [{ lhs: -1, rhs: [tokenCount] }];
for (const [name, alternatives, options] of grammar.rules) {
  const lhs = ruleOf(name);
  if (options && options.aux) productions.push({ lhs, rhs: [lhs, lhs], repetition: true });
  for (const alternative of alternatives) {
    productions.push({ lhs, rhs: alternative.map(ruleOf) });
  }
}
const productionsOf = new Map();
productions.forEach((p, i) => {
  if (!productionsOf.has(p.lhs)) productionsOf.set(p.lhs, []);
  productionsOf.get(p.lhs).push(i);
});

// ---- FIRST sets ------------------------------------------------------------
const isToken = (s) => s < tokenCount;
const nullable = new Set();
const first = new Map();
for (let s = 0; s < symbols.length; s++) first.set(s, isToken(s) ? new Set([s]) : new Set());
let changed = true;
while (changed) {
  changed = false;
  for (const p of productions) {
    if (p.lhs < 0) continue;
    const target = first.get(p.lhs);
    let allNullable = true;
    for (const s of p.rhs) {
      for (const t of first.get(s)) if (!target.has(t)) { target.add(t); changed = true; }
      if (!nullable.has(s)) { allNullable = false; break; }
    }
    if (allNullable && !nullable.has(p.lhs)) { nullable.add(p.lhs); changed = true; }
  }
}
function firstOfSequence(sequence, lookahead) {
  const result = new Set();
  for (const s of sequence) {
    for (const t of first.get(s)) result.add(t);
    if (!nullable.has(s)) return result;
  }
  result.add(lookahead);
  return result;
}

// ---- canonical LR(1), merged into LALR(1) ----------------------------------
const itemKey = (i) => `${i.p}.${i.d}.${i.a}`;
function closure(items) {
  const set = new Map(items.map((i) => [itemKey(i), i]));
  const queue = [...items];
  while (queue.length) {
    const item = queue.pop();
    const rhs = productions[item.p].rhs;
    if (item.d >= rhs.length) continue;
    const next = rhs[item.d];
    if (isToken(next)) continue;
    for (const a of firstOfSequence(rhs.slice(item.d + 1), item.a)) {
      for (const p of productionsOf.get(next) || []) {
        const added = { p, d: 0, a };
        const key = itemKey(added);
        if (!set.has(key)) { set.set(key, added); queue.push(added); }
      }
    }
  }
  return [...set.values()];
}
const coreKey = (items) => [...new Set(items.map((i) => `${i.p}.${i.d}`))].sort().join(' ');
const stateKey = (items) => items.map(itemKey).sort().join(' ');

const lr1 = [];
const lr1Index = new Map();
function addState(items) {
  const key = stateKey(items);
  if (lr1Index.has(key)) return lr1Index.get(key);
  const id = lr1.length;
  lr1.push({ items, goto: new Map() });
  lr1Index.set(key, id);
  return id;
}
addState(closure([{ p: 0, d: 0, a: 0 }]));
for (let s = 0; s < lr1.length; s++) {
  const bySymbol = new Map();
  for (const item of lr1[s].items) {
    const rhs = productions[item.p].rhs;
    if (item.d >= rhs.length) continue;
    const x = rhs[item.d];
    if (!bySymbol.has(x)) bySymbol.set(x, []);
    bySymbol.get(x).push({ p: item.p, d: item.d + 1, a: item.a });
  }
  for (const [x, kernel] of bySymbol) lr1[s].goto.set(x, addState(closure(kernel)));
}

// Merge states with the same core. State 0 is tree-sitter's error state,
// so the LALR states are numbered from 1 (the start state is 1).
const merged = [];
const mergedIndex = new Map();
const lr1ToMerged = [];
for (let s = 0; s < lr1.length; s++) {
  const key = coreKey(lr1[s].items);
  if (!mergedIndex.has(key)) {
    mergedIndex.set(key, merged.length);
    merged.push({ items: new Map(), goto: new Map() });
  }
  const m = merged[mergedIndex.get(key)];
  for (const item of lr1[s].items) m.items.set(itemKey(item), item);
  lr1ToMerged[s] = mergedIndex.get(key);
}
for (let s = 0; s < lr1.length; s++) {
  for (const [x, target] of lr1[s].goto) merged[lr1ToMerged[s]].goto.set(x, lr1ToMerged[target]);
}
const stateCount = merged.length + 1;
const stateId = (m) => m + 1;

// ---- actions ---------------------------------------------------------------
const actions = []; // per state: Map symbol -> action
for (let m = 0; m < merged.length; m++) {
  const row = new Map();
  const set = (symbol, action) => {
    const existing = row.get(symbol);
    // A repetition's `X X` ends here, or its second `X` goes on: the
    // reduce is taken, and the shift is listed beside it marked as the
    // repetition's, which the parser never takes (tree-sitter's own tables
    // list both the same way).
    const repetitionReduce = (a) => a.type === 'reduce' && productions[a.production].repetition;
    if (existing && ((existing.type === 'shift' && repetitionReduce(action)) ||
                     (action.type === 'shift' && repetitionReduce(existing)))) {
      const reduce = existing.type === 'shift' ? action : existing;
      const shift = existing.type === 'shift' ? existing : action;
      row.set(symbol, { ...reduce, repeatShift: shift.state });
      return;
    }
    if (existing && existing.repeatShift !== undefined) {
      const same = action.type === 'shift' ? action.state === existing.repeatShift
        : action.type === 'reduce' && action.production === existing.production;
      if (same) return;
    }
    const leftReduce = (a) => a.type === 'reduce' && productions[a.production].leftAssociative;
    if (existing && existing.type !== action.type && (leftReduce(existing) || leftReduce(action)) &&
        (existing.type === 'shift' || action.type === 'shift')) {
      if (action.type === 'reduce') row.set(symbol, action);
      return;
    }
    if (existing && grammar.preferShift && existing.type !== action.type &&
        (existing.type === 'shift' || action.type === 'shift') && existing.type !== 'accept' && action.type !== 'accept') {
      // A line's parts, and the break that ends it, continue the line: the
      // scanner never starts a new item without a line break first.
      if (action.type === 'shift') row.set(symbol, action);
      return;
    }
    if (existing && JSON.stringify(existing) !== JSON.stringify(action)) {
      throw new Error(`conflict in state ${stateId(m)} on ${symbols[symbol].name}: ` +
        `${JSON.stringify(existing)} vs ${JSON.stringify(action)}`);
    }
    row.set(symbol, action);
  };
  for (const item of merged[m].items.values()) {
    const production = productions[item.p];
    if (item.d < production.rhs.length) {
      const x = production.rhs[item.d];
      if (isToken(x)) set(x, { type: 'shift', state: stateId(merged[m].goto.get(x)) });
    } else if (item.p === 0) {
      set(0, { type: 'accept' });
    } else {
      set(item.a, { type: 'reduce', symbol: production.lhs, count: production.rhs.length, production: item.p });
    }
  }
  for (const [x, target] of merged[m].goto) {
    if (!isToken(x)) row.set(x, { type: 'goto', state: stateId(target) });
  }
  actions.push(row);
}

// ---- emit ----------------------------------------------------------------
const cName = (s) => {
  const symbol = symbols[s];
  if (s === 0) return 'ts_builtin_sym_end';
  if (symbol.kind === 'rule' && !symbol.named) return 'aux_sym_' + symbol.name;
  const base = symbol.named ? symbol.name.replace(/[^A-Za-z0-9_]/g, '_')
    : 'anon_' + [...symbol.name].map((c) => (/[A-Za-z0-9_]/.test(c) ? c : 'x' + c.charCodeAt(0).toString(16))).join('');
  return 'sym_' + base;
};
const cString = (text) => JSON.stringify(text);
const externalCount = tokenCount - 1;

const entries = [{ header: { count: 0, reusable: false } }];
const entryIndex = new Map();
function entryFor(action) {
  const listed = [action];
  if (action.type === 'reduce') {
    listed[0] = { type: 'reduce', symbol: action.symbol, count: action.count };
    if (action.repeatShift !== undefined) listed.push({ type: 'shift', state: action.repeatShift, repetition: true });
  }
  const key = JSON.stringify(listed);
  if (entryIndex.has(key)) return entryIndex.get(key);
  const index = entries.length;
  entries.push({ header: { count: listed.length, reusable: true } });
  for (const a of listed) entries.push({ action: a });
  entryIndex.set(key, index);
  return index;
}
const recoverIndex = entryFor({ type: 'recover' });

// External lex states: 0 none, 1 all (error recovery), then one per set.
const externalStates = [new Array(externalCount).fill(false), new Array(externalCount).fill(true)];
const externalStateIndex = new Map(externalStates.map((row, i) => [row.join(','), i]));
function externalStateFor(row) {
  const key = row.join(',');
  if (!externalStateIndex.has(key)) {
    externalStateIndex.set(key, externalStates.length);
    externalStates.push(row);
  }
  return externalStateIndex.get(key);
}

const table = [];
const lexModes = [];
// State 0: recover on every token.
table.push(symbols.map((_, s) => (isToken(s) ? recoverIndex : 0)));
lexModes.push({ lex: 0, external: 1 });
for (let m = 0; m < merged.length; m++) {
  const row = symbols.map(() => 0);
  const valid = new Array(externalCount).fill(false);
  for (const [symbol, action] of actions[m]) {
    if (action.type === 'goto') row[symbol] = action.state;
    else {
      row[symbol] = entryFor(action);
      if (symbol > 0) valid[symbol - 1] = true;
    }
  }
  table.push(row);
  lexModes.push({ lex: 0, external: externalStateFor(valid) });
}
const maxLength = Math.max(1, ...productions.map((p) => p.rhs.length));

const lines = [];
const out = (text) => lines.push(text);
out('// Generated by third_party/tree-sitter/grammars/generate-parser.js from');
out(`// ${path.basename(path.dirname(path.resolve(grammarPath)))}/grammar.js. Do not edit.`);
out('#include "tree_sitter/parser.h"');
out('');
out('#if defined(__GNUC__) || defined(__clang__)');
out('#pragma GCC diagnostic ignored "-Wmissing-field-initializers"');
out('#endif');
out('');
out('#define LANGUAGE_VERSION 14');
out(`#define STATE_COUNT ${stateCount}`);
out(`#define LARGE_STATE_COUNT ${stateCount}`);
out(`#define SYMBOL_COUNT ${symbols.length}`);
out('#define ALIAS_COUNT 0');
out(`#define TOKEN_COUNT ${tokenCount}`);
out(`#define EXTERNAL_TOKEN_COUNT ${externalCount}`);
out('#define FIELD_COUNT 0');
out(`#define MAX_ALIAS_SEQUENCE_LENGTH ${maxLength}`);
out('#define PRODUCTION_ID_COUNT 1');
out('');
out('enum ts_symbol_identifiers {');
for (let s = 1; s < symbols.length; s++) out(`  ${cName(s)} = ${s},`);
out('};');
out('');
out('static const char * const ts_symbol_names[] = {');
for (let s = 0; s < symbols.length; s++) out(`  [${cName(s)}] = ${cString(symbols[s].name)},`);
out('};');
out('');
out('static const TSSymbol ts_symbol_map[] = {');
for (let s = 0; s < symbols.length; s++) out(`  [${cName(s)}] = ${cName(s)},`);
out('};');
out('');
out('static const TSSymbolMetadata ts_symbol_metadata[] = {');
for (let s = 0; s < symbols.length; s++) {
  out(`  [${cName(s)}] = {`);
  out(`    .visible = ${symbols[s].visible},`);
  out(`    .named = ${symbols[s].named},`);
  out('  },');
}
out('};');
out('');
out('static const TSSymbol ts_alias_sequences[PRODUCTION_ID_COUNT][MAX_ALIAS_SEQUENCE_LENGTH] = {');
out('  [0] = {0},');
out('};');
out('');
out('static const uint16_t ts_non_terminal_alias_map[] = {');
out('  0,');
out('};');
out('');
out('static const TSStateId ts_primary_state_ids[STATE_COUNT] = {');
for (let s = 0; s < stateCount; s++) out(`  [${s}] = ${s},`);
out('};');
out('');
out('// Tokens come from the external scanner; this lexer only finds the end.');
out('static bool ts_lex(TSLexer *lexer, TSStateId state) {');
out('  (void)state;');
out("  while (!lexer->eof(lexer) && (lexer->lookahead == ' ' || lexer->lookahead == '\\t' ||");
out("         lexer->lookahead == '\\r' || lexer->lookahead == '\\n')) {");
out('    lexer->advance(lexer, true);');
out('  }');
out('  if (!lexer->eof(lexer)) return false;');
out('  lexer->result_symbol = ts_builtin_sym_end;');
out('  lexer->mark_end(lexer);');
out('  return true;');
out('}');
out('');
out('static const TSLexMode ts_lex_modes[STATE_COUNT] = {');
lexModes.forEach((mode, s) => out(`  [${s}] = {.lex_state = ${mode.lex}, .external_lex_state = ${mode.external}},`));
out('};');
out('');
out('static const uint16_t ts_parse_table[LARGE_STATE_COUNT][SYMBOL_COUNT] = {');
table.forEach((row, s) => {
  out(`  [${s}] = {`);
  row.forEach((value, symbol) => {
    if (!value) return;
    out(`    [${cName(symbol)}] = ${isToken(symbol) ? `ACTIONS(${value})` : `STATE(${value})`},`);
  });
  out('  },');
});
out('};');
out('');
out('static const uint16_t ts_small_parse_table[] = {0};');
out('static const uint32_t ts_small_parse_table_map[] = {0};');
out('');
out('static const TSParseActionEntry ts_parse_actions[] = {');
entries.forEach((entry, index) => {
  if (entry.header) {
    out(`  [${index}] = {.entry = {.count = ${entry.header.count}, .reusable = ${entry.header.reusable}}},`);
    return;
  }
  const a = entry.action;
  let text;
  if (a.type === 'shift') text = a.repetition ? `SHIFT_REPEAT(${a.state})` : `SHIFT(${a.state})`;
  else if (a.type === 'reduce') text = `REDUCE(${cName(a.symbol)}, ${a.count})`;
  else if (a.type === 'accept') text = 'ACCEPT_INPUT()';
  else text = 'RECOVER()';
  out(`  [${index}] = ${text},`);
});
out('};');
out('');
out('enum ts_external_scanner_symbol_identifiers {');
for (let e = 0; e < externalCount; e++) out(`  ts_external_token_${e} = ${e},`);
out('};');
out('');
out('static const TSSymbol ts_external_scanner_symbol_map[EXTERNAL_TOKEN_COUNT] = {');
for (let e = 0; e < externalCount; e++) out(`  [ts_external_token_${e}] = ${cName(e + 1)},`);
out('};');
out('');
out(`static const bool ts_external_scanner_states[${externalStates.length}][EXTERNAL_TOKEN_COUNT] = {`);
externalStates.forEach((row, i) => {
  if (i === 0) return;
  out(`  [${i}] = {`);
  row.forEach((valid, e) => { if (valid) out(`    [ts_external_token_${e}] = true,`); });
  out('  },');
});
out('};');
out('');
const n = grammar.name;
out('#ifdef __cplusplus');
out('extern "C" {');
out('#endif');
out(`void *tree_sitter_${n}_external_scanner_create(void);`);
out(`void tree_sitter_${n}_external_scanner_destroy(void *);`);
out(`bool tree_sitter_${n}_external_scanner_scan(void *, TSLexer *, const bool *);`);
out(`unsigned tree_sitter_${n}_external_scanner_serialize(void *, char *);`);
out(`void tree_sitter_${n}_external_scanner_deserialize(void *, const char *, unsigned);`);
out('');
out('#ifdef _WIN32');
out('#define TS_PUBLIC __declspec(dllexport)');
out('#else');
out('#define TS_PUBLIC __attribute__((visibility("default")))');
out('#endif');
out('');
out(`TS_PUBLIC const TSLanguage *tree_sitter_${n}(void) {`);
out('  static const TSLanguage language = {');
out('    .version = LANGUAGE_VERSION,');
out('    .symbol_count = SYMBOL_COUNT,');
out('    .alias_count = ALIAS_COUNT,');
out('    .token_count = TOKEN_COUNT,');
out('    .external_token_count = EXTERNAL_TOKEN_COUNT,');
out('    .state_count = STATE_COUNT,');
out('    .large_state_count = LARGE_STATE_COUNT,');
out('    .production_id_count = PRODUCTION_ID_COUNT,');
out('    .field_count = FIELD_COUNT,');
out('    .max_alias_sequence_length = MAX_ALIAS_SEQUENCE_LENGTH,');
out('    .parse_table = &ts_parse_table[0][0],');
out('    .small_parse_table = ts_small_parse_table,');
out('    .small_parse_table_map = ts_small_parse_table_map,');
out('    .parse_actions = ts_parse_actions,');
out('    .symbol_names = ts_symbol_names,');
out('    .symbol_metadata = ts_symbol_metadata,');
out('    .public_symbol_map = ts_symbol_map,');
out('    .alias_map = ts_non_terminal_alias_map,');
out('    .alias_sequences = &ts_alias_sequences[0][0],');
out('    .lex_modes = ts_lex_modes,');
out('    .lex_fn = ts_lex,');
out('    .external_scanner = {');
out('      &ts_external_scanner_states[0][0],');
out('      ts_external_scanner_symbol_map,');
out(`      tree_sitter_${n}_external_scanner_create,`);
out(`      tree_sitter_${n}_external_scanner_destroy,`);
out(`      tree_sitter_${n}_external_scanner_scan,`);
out(`      tree_sitter_${n}_external_scanner_serialize,`);
out(`      tree_sitter_${n}_external_scanner_deserialize,`);
out('    },');
out('    .primary_state_ids = ts_primary_state_ids,');
out('  };');
out('  return &language;');
out('}');
out('#ifdef __cplusplus');
out('}');
out('#endif');
fs.writeFileSync(outputPath, lines.join('\n') + '\n');
console.log(`${n}: ${stateCount} states, ${symbols.length} symbols, ${externalCount} tokens`);
