// A stand-in tsserver for the bridge tests. It reads one JSON request per
// line on stdin, records each line as it came, and its own arguments, in
// tsserver-received.jsonl and tsserver-argv.json of the folder it runs in,
// and answers the way tsserver does: Content-Length framed replies and
// events whose length counts the trailing line feed.
//
//   echo      succeeds with the arguments as body
//   fail      answers "success": false
//   nobody    succeeds without a body
//   silent    never answers
//   event     sends the event named by arguments.event with arguments.body
//   stderr    writes arguments.text to stderr
//   exit      exits with arguments.code
//   oversize  announces a body of 70 MB
//   hold      answers only when "release" comes, with the body "late"
//   pause     stops reading stdin until a file named "resume" appears in
//             the folder, so that the client's writes back up
//   environment  succeeds with the process environment as body
//   open / change / close   keep the file texts; no answer (as tsserver
//                           answers nothing for them)
//   geterr    for each file: "syntaxDiag" with nothing, "semanticDiag" with
//             one error per line holding the word bad
// Any other command is answered from tsserver-replies.json in the folder
// ({"command": {"success": bool, "body": ...} or {"silent": true}}), else
// succeeds with {"command", "arguments"}.
'use strict';
const fs = require('fs');
const path = require('path');

// Written beside and renamed into place, so a reader that sees the file sees
// all of it. The side file is this process's own: two stand-ins starting in
// one folder (a restart during a launch) must not take each other's.
const argvPart = path.join(process.cwd(), 'tsserver-argv.json.' + process.pid + '.part');
fs.writeFileSync(argvPart, JSON.stringify(process.argv.slice(1)));
fs.renameSync(argvPart, path.join(process.cwd(), 'tsserver-argv.json'));
const logPath = path.join(process.cwd(), 'tsserver-received.jsonl');
const texts = new Map();
const held = [];

function write(message) {
  const json = JSON.stringify(message);
  process.stdout.write('Content-Length: ' + (Buffer.byteLength(json, 'utf8') + 1) + '\r\n\r\n' + json + '\n');
}
function respond(request, success, body) {
  const message = { seq: 0, type: 'response', command: request.command, request_seq: request.seq, success };
  if (!success) message.message = 'failed on purpose';
  if (body !== undefined) message.body = body;
  write(message);
}
function event(name, body) { write({ seq: 0, type: 'event', event: name, body }); }

function scripted(command) {
  try {
    return JSON.parse(fs.readFileSync(path.join(process.cwd(), 'tsserver-replies.json'), 'utf8'))[command];
  } catch (error) {
    return undefined;
  }
}

function applyChange(args) {
  const lines = (texts.get(args.file) || '').split('\n');
  const offsetOf = (line, offset) => {
    let at = 0;
    for (let index = 0; index < line - 1; index++) at += lines[index].length + 1;
    return at + offset - 1;
  };
  const text = texts.get(args.file) || '';
  const start = offsetOf(args.line, args.offset);
  const end = offsetOf(args.endLine, args.endOffset);
  if (end > text.length) process.stderr.write('change past the end: ' + end + ' > ' + text.length + '\n');
  texts.set(args.file, text.slice(0, start) + args.insertString + text.slice(end));
}

function handle(line, request) {
  fs.appendFileSync(logPath, line + '\n');
  const args = request.arguments;
  switch (request.command) {
    case 'echo': return respond(request, true, args);
    case 'fail': return respond(request, false);
    case 'nobody': return respond(request, true);
    case 'silent': return;
    case 'event': return event(args.event, args.body);
    case 'stderr': process.stderr.write(args.text); return respond(request, true, null);
    case 'exit': return process.exit(args.code);
    case 'hold': held.push(request); return;
    case 'pause': {
      process.stdin.pause();
      const poll = setInterval(() => {
        if (!fs.existsSync(path.join(process.cwd(), 'resume'))) return;
        clearInterval(poll);
        process.stdin.resume();
      }, 20);
      return;
    }
    case 'release': held.splice(0).forEach((heldRequest) => respond(heldRequest, true, 'late')); return respond(request, true, 'released');
    case 'environment': return respond(request, true, process.env);
    case 'oversize': return process.stdout.write('Content-Length: 70000000\r\n\r\n{');
    case 'open': texts.set(args.file, args.fileContent); return;
    case 'change': applyChange(args); return;
    case 'close': texts.delete(args.file); return;
    case 'geterr':
      for (const file of args.files) {
        event('syntaxDiag', { file, diagnostics: [] });
        const diagnostics = [];
        (texts.get(file) || '').split('\n').forEach((text, index) => {
          const column = text.indexOf('bad');
          if (column >= 0) diagnostics.push({ start: { line: index + 1, offset: column + 1 }, end: { line: index + 1, offset: column + 4 },
                                              text: 'bad here', code: 2304, category: 'error' });
        });
        event('semanticDiag', { file, diagnostics });
      }
      return;
    default: {
      const answer = scripted(request.command);
      if (answer === undefined) return respond(request, true, { command: request.command, arguments: args });
      if (answer.silent) return;
      return respond(request, answer.success !== false, answer.body);
    }
  }
}

let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => {
  input += chunk;
  for (let end = input.indexOf('\n'); end >= 0; end = input.indexOf('\n')) {
    const line = input.slice(0, end);
    input = input.slice(end + 1);
    if (line.trim()) handle(line, JSON.parse(line));
  }
});
process.stdin.on('end', () => {
  fs.appendFileSync(logPath, JSON.stringify({ stdinClosed: true }) + '\n');
  process.exit(0);
});
