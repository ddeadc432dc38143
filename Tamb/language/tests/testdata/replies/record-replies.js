// Records what a real language server answers, for the decoder tests beside
// this file: node record-replies.js <scenario.json> <out.json>
//
// A scenario names the server's command line, the project root, the
// initializationOptions and settings to give it, the document to open, and
// the requests to send ("$URI" stands for the document's URI; a code-action
// request with "withDiagnostics" gets the published diagnostics of that
// code). The replies are written under each request's name, beside the
// server's capabilities and its first non-empty publishDiagnostics.
//
// The files here were recorded from a scratch install of the servers they
// name, in projects made for the purpose:
// - TypeScript: src/util.ts exporting helper and formatValue; src/main.ts
//   importing helper only and calling formatValue (error 2304); completion
//   after "total." on line 2, hover on total, definition of its use, and
//   the quick fixes for the error.
// - YAML: a document tied to a small JSON schema through yaml.schemas, with
//   a wrong type and an unfinished key; completion of that key, hover.
// - CSS: a rule with an unknown property and an unfinished one; completion,
//   hover on the selector, the quick fixes for the unknown property.
// The recording folder was then renamed /recorded in the files.
'use strict';
const fs = require('fs');
const { spawn } = require('child_process');
const scenario = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const out = {};
const child = spawn(scenario.command[0], scenario.command.slice(1), { cwd: scenario.root, stdio: ['pipe', 'pipe', 'inherit'] });
let buffer = Buffer.alloc(0);
let nextId = 1;
const waiting = new Map();
let diagnosticsSeen = null;
function send(message) {
  const body = Buffer.from(JSON.stringify(message), 'utf8');
  child.stdin.write('Content-Length: ' + body.length + '\r\n\r\n');
  child.stdin.write(body);
}
function request(method, params) {
  const id = nextId++;
  send({ jsonrpc: '2.0', id, method, params });
  return new Promise((resolve) => waiting.set(id, resolve));
}
child.stdout.on('data', (chunk) => {
  buffer = Buffer.concat([buffer, chunk]);
  for (;;) {
    const marker = buffer.indexOf('\r\n\r\n');
    if (marker < 0) return;
    const length = Number(/Content-Length: (\d+)/i.exec(buffer.subarray(0, marker).toString())[1]);
    if (buffer.length < marker + 4 + length) return;
    const message = JSON.parse(buffer.subarray(marker + 4, marker + 4 + length).toString('utf8'));
    buffer = buffer.subarray(marker + 4 + length);
    if (message.id !== undefined && message.method === undefined) {
      const resolve = waiting.get(message.id);
      waiting.delete(message.id);
      if (resolve) resolve(message);
    } else if (message.method === 'workspace/configuration') {
      send({ jsonrpc: '2.0', id: message.id, result: message.params.items.map((item) => (scenario.settings || {})[item.section] ?? null) });
    } else if (message.id !== undefined) {
      send({ jsonrpc: '2.0', id: message.id, result: null });
    } else if (message.method === 'textDocument/publishDiagnostics' && message.params.diagnostics.length) {
      if (!diagnosticsSeen) { diagnosticsSeen = message.params; out.publishDiagnostics = message.params; }
    }
  }
});
(async () => {
  const rootUri = 'file://' + scenario.root;
  const init = await request('initialize', {
    processId: process.pid, rootUri, workspaceFolders: [{ uri: rootUri, name: 'p' }],
    initializationOptions: scenario.initializationOptions || {},
    capabilities: {
      workspace: { configuration: true, didChangeConfiguration: { dynamicRegistration: false } },
      textDocument: {
        synchronization: { didSave: true },
        completion: { completionItem: { snippetSupport: true, insertReplaceSupport: true, documentationFormat: ['markdown', 'plaintext'] } },
        hover: { contentFormat: ['markdown', 'plaintext'] },
        definition: { linkSupport: true },
        codeAction: { codeActionLiteralSupport: { codeActionKind: { valueSet: ['quickfix'] } } },
        publishDiagnostics: { relatedInformation: true, tagSupport: { valueSet: [1, 2] }, codeDescriptionSupport: true },
      },
    },
  });
  out.initialize = init.result;
  send({ jsonrpc: '2.0', method: 'initialized', params: {} });
  if (scenario.settings) send({ jsonrpc: '2.0', method: 'workspace/didChangeConfiguration', params: { settings: scenario.settings } });
  const uri = 'file://' + scenario.open.path;
  send({ jsonrpc: '2.0', method: 'textDocument/didOpen', params: { textDocument: { uri, languageId: scenario.open.languageId, version: 1, text: scenario.open.text } } });
  if (scenario.waitDiagnostics) {
    for (let i = 0; i < 300 && !diagnosticsSeen; i++) await new Promise((r) => setTimeout(r, 100));
  }
  for (const step of scenario.requests) {
    const params = JSON.parse(JSON.stringify(step.params).split('$URI').join(uri));
    if (step.withDiagnostics && diagnosticsSeen) params.context.diagnostics = diagnosticsSeen.diagnostics.filter((d) => d.code === step.withDiagnostics);
    const reply = await request(step.method, params);
    out[step.name] = reply.error ? { error: reply.error } : reply.result;
  }
  await request('shutdown', null);
  send({ jsonrpc: '2.0', method: 'exit' });
  fs.writeFileSync(process.argv[3], JSON.stringify(out, null, 1) + '\n');
  setTimeout(() => process.exit(0), 200);
})();
