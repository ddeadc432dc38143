// A stand-in language server for the connection tests. It records every
// message it receives, one JSON line each, in the file named by its first
// argument, and behaves as each request's method asks. Other requests are
// answered from replies.json in the folder it runs in (or the file named by
// STAND_IN_REPLIES), read afresh for each request: per method, a "result",
// an "error", or "silent" for no answer at all.
'use strict';
const fs = require('fs');
const path = require('path');

function scriptedReply(method) {
  const file = process.env.STAND_IN_REPLIES || path.join(process.cwd(), 'replies.json');
  try {
    return JSON.parse(fs.readFileSync(file, 'utf8'))[method];
  } catch (error) {
    return undefined;
  }
}

const logPath = process.argv[2];
const record = (entry) => fs.appendFileSync(logPath, JSON.stringify(entry) + '\n');

let input = Buffer.alloc(0);
const held = [];
let nextServerId = 1000;
const waitingCommands = new Map(); // our applyEdit id -> the executeCommand id
let leaveRunningAfterInput = false;

function write(message) {
  const body = Buffer.from(JSON.stringify(message), 'utf8');
  process.stdout.write('Content-Length: ' + body.length + '\r\n\r\n');
  process.stdout.write(body);
}

function reply(id, result) { write({ jsonrpc: '2.0', id, result }); }

function handle(message) {
  record(message);
  const { id, method, params } = message;
  if (method === undefined) {
    // An answer to one of our requests: a command waiting for it gets it
    // as its own result; otherwise the client is told what it said.
    if (waitingCommands.has(id)) {
      const commandId = waitingCommands.get(id);
      waitingCommands.delete(id);
      return reply(commandId, message.result === undefined ? null : message.result);
    }
    write({ jsonrpc: '2.0', method: 'answerSeen', params: message });
    return;
  }
  switch (method) {
    case 'initialize': {
      // How to answer is chosen by the test through the environment.
      const mode = process.env.STAND_IN_INITIALIZE || 'reply';
      if (mode === 'error') return write({ jsonrpc: '2.0', id, error: { code: -32603, message: 'no' } });
      if (mode === 'silent') return;
      return reply(id, JSON.parse(process.env.STAND_IN_INITIALIZE_RESULT || '{"capabilities":{"textDocumentSync":1}}'));
    }
    case 'echo': return reply(id, params);
    case 'fail': return write({ jsonrpc: '2.0', id, error: params.error });
    case 'raw': {
      // A reply written as given, with $ID standing for the request's id.
      const body = Buffer.from(params.text.replace('$ID', String(id)), 'utf8');
      return process.stdout.write(Buffer.concat([Buffer.from('Content-Length: ' + body.length + '\r\n\r\n'), body]));
    }
    case 'bytes': return process.stdout.write(Buffer.from(params.text, 'latin1'));
    case 'hold': held.push(id); return;
    case 'release': held.splice(0).forEach((heldId) => reply(heldId, 'late')); return reply(id, 'released');
    case 'silent': return;
    case 'stderr': process.stderr.write(params.text); return reply(id, null);
    case 'exitWith': return process.exit(params.code);
    case 'closeOutput': fs.closeSync(1); setInterval(() => {}, 1000); return;
    case 'ignoreTerm':
      process.on('SIGTERM', () => record({ event: 'SIGTERM' }));
      leaveRunningAfterInput = true;
      return reply(id, 'ignoring');
    case 'stayAfterInput': leaveRunningAfterInput = true; return reply(id, 'staying');
    case 'environment': return reply(id, process.env);
    case 'ask':
      // A request of our own to the client.
      return write({ jsonrpc: '2.0', id: params.id !== undefined ? params.id : nextServerId++, method: params.method,
                     ...(params.params !== undefined ? { params: params.params } : {}) });
    case 'tell':
      return write({ jsonrpc: '2.0', method: params.method, ...(params.params !== undefined ? { params: params.params } : {}) });
    case 'workspace/executeCommand':
      // "standIn.applyEdit" sends its first argument back as a workspace
      // edit and answers with the client's answer to that.
      if (params && params.command === 'standIn.applyEdit') {
        const editId = nextServerId++;
        waitingCommands.set(editId, id);
        return write({ jsonrpc: '2.0', id: editId, method: 'workspace/applyEdit',
                       params: { label: 'stand-in', edit: (params.arguments || [])[0] } });
      }
      return reply(id, null);
    case 'shutdown': return process.env.STAND_IN_SHUTDOWN === 'silent' ? undefined : reply(id, null);
    case 'exit': return process.exit(0);
    default: {
      const answer = id === undefined ? undefined : scriptedReply(method);
      if (answer === undefined || answer.silent) return;
      if (answer.error) return write({ jsonrpc: '2.0', id, error: answer.error });
      return reply(id, answer.result === undefined ? null : answer.result);
    }
  }
}

process.stdin.on('data', (chunk) => {
  input = Buffer.concat([input, chunk]);
  for (;;) {
    const marker = input.indexOf('\r\n\r\n');
    if (marker < 0) return;
    const match = /Content-Length: (\d+)/.exec(input.subarray(0, marker).toString('latin1'));
    const length = match ? Number(match[1]) : 0;
    if (input.length < marker + 4 + length) return;
    const body = input.subarray(marker + 4, marker + 4 + length).toString('utf8');
    input = input.subarray(marker + 4 + length);
    handle(JSON.parse(body));
  }
});

process.stdin.on('end', () => {
  record({ event: 'stdinClosed' });
  if (!leaveRunningAfterInput) process.exit(0);
  setInterval(() => {}, 1000);
});
