// Tamb's format worker: fixes and lints documents with the project's own
// prettier, eslint, stylelint and ember-template-lint, loaded once per
// project folder. One JSON request per line on stdin, one JSON reply per
// line on stdout; nothing else is written to stdout.
'use strict';

const path = require('path');
const fs = require('fs');
const url = require('url');

// The tools' own output, and console.log, go to stderr: stdout carries
// replies only.
const realWrite = process.stdout.write.bind(process.stdout);
process.stdout.write = (chunk, ...rest) => process.stderr.write(chunk, ...rest);
console.log = (...args) => console.error(...args);
console.info = console.log;

const cache = Object.create(null);
const memo = new Map();
const memoLimit = 256;
const stylelintConfigNames = [
  'package.json', '.stylelintrc',
  '.stylelintrc.cjs', '.stylelintrc.mjs', '.stylelintrc.js', '.stylelintrc.ts',
  '.stylelintrc.json', '.stylelintrc.yaml', '.stylelintrc.yml',
  'stylelint.config.cjs', 'stylelint.config.mjs', 'stylelint.config.js', 'stylelint.config.ts',
];

function cold(message) {
  const error = new Error(message);
  error.code = 'COLD';
  return error;
}

function resolve(name, filename, cwd) {
  try {
    return require.resolve(name, { paths: [path.dirname(filename), cwd] });
  } catch (error) {
    throw cold('cannot resolve ' + name);
  }
}

function load(name, filename, cwd) {
  return require(resolve(name, filename, cwd));
}

function cached(kind, cwd, make) {
  const key = kind + '\0' + cwd;
  if (!(key in cache)) cache[key] = make();
  return cache[key];
}

function stamp(cwd, names) {
  return names.map((name) => {
    try {
      return String(Math.floor(fs.statSync(path.join(cwd, name)).mtimeMs));
    } catch (error) {
      return '0';
    }
  }).join(':');
}

async function memoized(kind, filename, cwd, names, compute) {
  const key = kind + '\0' + cwd + '\0' + filename;
  const current = stamp(cwd, names);
  const entry = memo.get(key);
  if (entry && entry.stamp === current) return entry.value;
  const value = await compute();
  memo.delete(key);
  memo.set(key, { stamp: current, value });
  if (memo.size > memoLimit) memo.delete(memo.keys().next().value);
  return value;
}

function fixed(text, output) {
  if (typeof output !== 'string') return { changed: false };
  return { changed: output !== text, text: output };
}

async function prettierFix(filename, text, cwd) {
  const prettier = cached('prettier', cwd, () => load('prettier', filename, cwd));
  const version = String(prettier.version || '');
  const old = /^[012]\./.test(version);
  const ignoreNames = old ? ['.prettierignore'] : ['.gitignore', '.prettierignore'];
  const ignorePaths = ignoreNames.map((name) => path.join(cwd, name));
  const ignored = await memoized('prettierIgnored', filename, cwd, ignoreNames, async () => {
    const info = await prettier.getFileInfo(filename, {
      ignorePath: old ? ignorePaths[0] : ignorePaths,
      resolveConfig: false,
    });
    return Boolean(info && info.ignored);
  });
  if (ignored) return { changed: false };
  const config = (await prettier.resolveConfig(filename)) || {};
  const formatted = await prettier.format(text, { ...config, filepath: filename });
  return { changed: formatted !== text, text: formatted };
}

function eslintEngine(kind, filename, cwd) {
  const eslint = load('eslint', filename, cwd);
  return cached(kind, cwd, () => new eslint.ESLint(kind === 'eslint' ? { cwd, fix: true } : { cwd }));
}

async function eslintFix(filename, text, cwd) {
  const results = await eslintEngine('eslint', filename, cwd).lintText(text, { filePath: filename, warnIgnored: false });
  return fixed(text, results && results[0] ? results[0].output : undefined);
}

async function eslintDiagnose(filename, text, cwd) {
  const results = await eslintEngine('eslintRO', filename, cwd).lintText(text, { filePath: filename, warnIgnored: false });
  return { messages: results && results[0] ? results[0].messages : [] };
}

async function stylelintRun(filename, text, cwd, fix) {
  const loaded = cached('stylelint', cwd, () => load('stylelint', filename, cwd));
  const stylelint = loaded && loaded.default && !loaded.lint ? loaded.default : loaded;
  const options = { code: text, codeFilename: filename, cwd, fix };
  if (typeof stylelint.resolveConfig === 'function') {
    const config = await memoized('stylelintConfig', filename, cwd, stylelintConfigNames,
      () => stylelint.resolveConfig(filename, { cwd }));
    if (config) {
      options.config = config;
      options.configBasedir = cwd;
    }
  }
  return stylelint.lint(options);
}

async function stylelintFix(filename, text, cwd) {
  const result = await stylelintRun(filename, text, cwd, true);
  return fixed(text, typeof result.code === 'string' ? result.code : result.output);
}

async function stylelintDiagnose(filename, text, cwd) {
  const result = await stylelintRun(filename, text, cwd, false);
  return {
    messages: (result.results || []).map((item) => ({ warnings: item.warnings || [], parseErrors: item.parseErrors || [] })),
  };
}

function templateLinter(filename, cwd) {
  if (fs.existsSync(path.join(cwd, '.lint-todo'))) throw cold('lint todos');
  const key = 'templateLint\0' + cwd;
  if (!(key in cache)) {
    cache[key] = (async () => {
      const resolved = resolve('ember-template-lint', filename, cwd);
      const module = await import(url.pathToFileURL(resolved).href);
      const Linter = module.default || module;
      const linter = new Linter({ workingDir: cwd });
      if (typeof linter.loadConfig === 'function') await linter.loadConfig();
      return linter;
    })();
    cache[key].catch(() => {
      delete cache[key];
    });
  }
  return cache[key];
}

function templateSource(filename, text) {
  const extension = path.extname(filename);
  return {
    source: text,
    filePath: filename,
    moduleId: extension ? filename.slice(0, -extension.length) : filename,
  };
}

async function templateLintFix(filename, text, cwd) {
  const linter = await templateLinter(filename, cwd);
  const result = await linter.verifyAndFix(templateSource(filename, text));
  return result && result.isFixed ? fixed(text, result.output) : { changed: false };
}

async function templateLintDiagnose(filename, text, cwd) {
  const linter = await templateLinter(filename, cwd);
  return { messages: await linter.verify(templateSource(filename, text)) };
}

const handlers = {
  prettier: prettierFix,
  eslint: eslintFix,
  eslintDiagnose,
  stylelint: stylelintFix,
  stylelintDiagnose,
  'ember-template-lint': templateLintFix,
  templateLintDiagnose,
};

function reply(object) {
  realWrite(JSON.stringify(object) + '\n');
}

async function handle(line) {
  let request;
  try {
    request = JSON.parse(line);
  } catch (error) {
    return;
  }
  if (!request || typeof request !== 'object') return;
  const id = request.id;
  try {
    const handler = Object.prototype.hasOwnProperty.call(handlers, request.tool) ? handlers[request.tool] : null;
    if (!handler) throw new Error('unknown tool: ' + request.tool);
    const cwd = request.cwd ? String(request.cwd) : process.cwd();
    const result = await handler(String(request.filename || ''), String(request.text || ''), cwd);
    reply({ id, ok: true, ...result });
  } catch (error) {
    const failure = { id, ok: false };
    if (error && error.code !== undefined) failure.code = String(error.code);
    failure.error = error instanceof Error ? error.message : String(error);
    reply(failure);
  }
}

let buffer = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => {
  buffer += chunk;
  let newline;
  while ((newline = buffer.indexOf('\n')) >= 0) {
    const line = buffer.slice(0, newline);
    buffer = buffer.slice(newline + 1);
    if (line.trim() !== '') handle(line);
  }
});
process.stdin.on('end', () => process.exit(0));
