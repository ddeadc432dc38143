// A stand-in language server that floods its client. It answers
// initialize, shutdown and exit, and once the first document is opened it
// plays what FLOOD_MODE names:
//   flood  for FLOOD_SECONDS (15) seconds, as fast as the client reads:
//          "textDocument/publishDiagnostics" for the document (a list of
//          1 to FLOOD_COUNT (20) problems, a new one each time), among
//          "window/logMessage" and "$/progress" notifications; then one
//          last list of FLOOD_LAST (3) problems
//   many   one "textDocument/publishDiagnostics" of FLOOD_COUNT (100000)
//          problems
//   bursts FLOOD_BURSTS (3) times: FLOOD_COUNT (2000) lists for the
//          document written in one go (the n-th list holds n mod 7 + 1
//          problems), then a "window/logMessage" saying "burst <i> sent",
//          then FLOOD_PAUSE (300) ms of quiet; the last burst's last list
//          holds FLOOD_LAST (3) problems
// Each problem sits on a line of its own (its index modulo FLOOD_LINES
// (2000)) and says which list it belongs to. With FLOOD_START set the play
// waits until the file it names exists. When the play is over the server
// writes "done <lists> <bytes>\n" to the file FLOOD_DONE names, if any: the
// lists it published and the bytes it wrote in all.
'use strict';
const fs = require('fs');

const mode = process.env.FLOOD_MODE || 'flood';
const number = (name, fallback) => (process.env[name] ? Number(process.env[name]) : fallback);
const lines = number('FLOOD_LINES', 2000);

let input = Buffer.alloc(0);
let started = false;
let lists = 0;
let written = 0;

// Writes a message; whether the pipe has room for more.
function send(message) {
  const body = Buffer.from(JSON.stringify(message), 'utf8');
  const framed = Buffer.concat([Buffer.from('Content-Length: ' + body.length + '\r\n\r\n'), body]);
  written += framed.length;
  if (message.method === 'textDocument/publishDiagnostics') ++lists;
  return process.stdout.write(framed);
}

// The same, resolving once the pipe has room again, so that the server
// floods as fast as the client reads and holds no backlog itself.
const write = (message) => (send(message) ? Promise.resolve() : new Promise((resolve) => process.stdout.once('drain', resolve)));

function problems(count, list) {
  const items = [];
  for (let index = 0; index < count; ++index) {
    const line = index % lines;
    items.push({
      range: { start: { line, character: 0 }, end: { line, character: 4 } },
      severity: index % 3 === 0 ? 1 : 2,
      code: 'flood-' + (index % 50),
      source: 'yaml',
      message: 'Problem ' + index + ' of list ' + list + ': the value does not match the schema',
    });
  }
  return items;
}

const report = (uri, count, list) =>
  ({ jsonrpc: '2.0', method: 'textDocument/publishDiagnostics', params: { uri, version: list, diagnostics: problems(count, list) } });
const publish = (uri, count, list) => write(report(uri, count, list));
const logMessage = (message) => write({ jsonrpc: '2.0', method: 'window/logMessage', params: { type: 3, message } });
const progress = (value) => write({ jsonrpc: '2.0', method: '$/progress', params: { token: 'flood', value } });
const pause = (milliseconds) => new Promise((resolve) => setTimeout(resolve, milliseconds));

// Written aside and renamed into place: the test reads the file as soon
// as it exists.
function done() {
  if (!process.env.FLOOD_DONE) return;
  fs.writeFileSync(process.env.FLOOD_DONE + '.part', 'done ' + lists + ' ' + written + '\n');
  fs.renameSync(process.env.FLOOD_DONE + '.part', process.env.FLOOD_DONE);
}

async function play(uri) {
  while (process.env.FLOOD_START && !fs.existsSync(process.env.FLOOD_START)) await pause(50);
  if (mode === 'many') {
    await publish(uri, number('FLOOD_COUNT', 100000), 1);
  } else if (mode === 'bursts') {
    const bursts = number('FLOOD_BURSTS', 3);
    const count = number('FLOOD_COUNT', 2000);
    let list = 0;
    for (let burst = 1; burst <= bursts; ++burst) {
      for (let index = 1; index <= count; ++index) {
        ++list;
        const last = burst === bursts && index === count;
        // Not waited for: the whole burst is in the pipe at once.
        send(report(uri, last ? number('FLOOD_LAST', 3) : (list % 7) + 1, list));
      }
      await logMessage('burst ' + burst + ' sent');
      if (burst < bursts) await pause(number('FLOOD_PAUSE', 300));
    }
  } else {
    const until = Date.now() + number('FLOOD_SECONDS', 15) * 1000;
    const most = number('FLOOD_COUNT', 20);
    let list = 0;
    await progress({ kind: 'begin', title: 'Validating', percentage: 0 });
    while (Date.now() < until) {
      ++list;
      await publish(uri, (list % most) + 1, list);
      await logMessage('validated ' + uri + ' pass ' + list + ' ' + 'x'.repeat(list % 400));
      await progress({ kind: 'report', message: 'pass ' + list, percentage: list % 100 });
    }
    await progress({ kind: 'end' });
    await publish(uri, number('FLOOD_LAST', 3), list + 1);
  }
  done();
}

function handle(message) {
  const { id, method, params } = message;
  if (method === 'initialize') return write({ jsonrpc: '2.0', id, result: { capabilities: { textDocumentSync: 1 } } });
  if (method === 'shutdown') return write({ jsonrpc: '2.0', id, result: null });
  if (method === 'exit') return process.exit(0);
  if (method === 'textDocument/didOpen' && !started) {
    started = true;
    play(params.textDocument.uri);
    return;
  }
  if (id !== undefined && method !== undefined) write({ jsonrpc: '2.0', id, result: null });
}

process.stdin.on('data', (chunk) => {
  input = Buffer.concat([input, chunk]);
  for (;;) {
    const marker = input.indexOf('\r\n\r\n');
    if (marker < 0) return;
    const match = /Content-Length: (\d+)/i.exec(input.subarray(0, marker).toString('latin1'));
    const length = match ? Number(match[1]) : 0;
    if (input.length < marker + 4 + length) return;
    const body = input.subarray(marker + 4, marker + 4 + length).toString('utf8');
    input = input.subarray(marker + 4 + length);
    handle(JSON.parse(body));
  }
});
process.stdin.on('end', () => process.exit(0));
