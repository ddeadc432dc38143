#!/usr/bin/env bash
# Plays hostile turns from the scripted stand-in agent into a chat of the
# real tamb, under a private Xvfb and a private home, and reads the app's
# own turn log (TAMB_PERF_TURNS) and its resident memory over each turn.
# The cases (CASES, all of them unless told):
#   tools3000, tools10000  a turn of N tool calls, each its own message and
#                          result, then a short answer
#   huge                   a 3 MB Bash command, a 3 MB result, an Edit of
#                          2 x 200 KB and a TodoWrite of 20,000 items
#   line7mb                one 7 MB line: a reply of 7 MB of prose
#   onechar                a reply of 1 MB of one character, no break in it
#   line50mb               one 50 MB line, over the line cap
#   badutf8                a reply whose text holds invalid UTF-8
#   unknown                a line of a type the app does not know
#   suggest2000            2,000 suggest_task calls to the app's own "tamb"
#                          server in one turn: a card's batch of 2,000
# Each round starts the app, opens a chat, sends a message and lets the
# agent play the case; the figures run from the Return until the main
# thread has had two quiet seconds: the longest busy turn (wall clock, from
# the app's stall lines; the longest turn's processor time when none
# reached 30 ms), the turns of
# 50 ms or more, the main thread's processor time in all, and the resident
# memory the turn added (settled, and at its peak, sampled every 20 ms)
# against the bytes the agent sent. The anchor, timed alike in the same
# round, is the same window in the three seconds after: its main thread's
# time a second with nothing new to show. BASE=PATH plays each case into a
# second build's tamb in every round too, before this one. Each figure is
# min / median / max of the rounds. TAMB_BENCH_DISPLAY=N runs the private
# Xvfb as display :N; KEEP=1 leaves each round's home (the log, stderr,
# the screen once the turn settled as shot.xwd) in place and says where;
# PROFILE=1 records the main thread's stacks over the turn (perf record,
# into the round's home; with KEEP=1).
#
#   bench/app/hostile-agent-in-app.sh
#   CASES="tools3000 huge" RUNS=3 bench/app/hostile-agent-in-app.sh
#   BASE=../base/build/bin/tamb RUNS=3 bench/app/hostile-agent-in-app.sh
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
. "$ROOT/bench/app/appchecks.sh"
need_builds hostile-agent "$TAMB" ${BASE:+"$BASE"}
need_tools hostile-agent node xdotool dbus-run-session

PYTHONPATH="$ROOT/bench/app" exec python3 - "$TAMB" "${RUNS:-3}" "${BASE:-}" "${CASES:-tools3000 tools10000 huge line7mb onechar line50mb badutf8 unknown suggest2000}" \
    "$STANDIN" "$ROOT" "${KEEP:-0}" "${PROFILE:-0}" <<'PY'
import base64, json, os, re, shutil, statistics, subprocess, sys, time
import appdriver

tamb, runs, base, cases, standin, root, keep, profile = (sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4].split(), sys.argv[5], sys.argv[6],
                                                        sys.argv[7] == "1", sys.argv[8] == "1")
builds = ([("base", base)] if base else []) + [("this", tamb)]
MB = 1024 * 1024


def send(body):
    return {"send": body}


def assistant(content, uuid):
    return send({"type": "assistant", "uuid": uuid,
                 "message": {"model": "claude-standin", "content": content, "usage": {"input_tokens": 100, "output_tokens": 10}}})


def tool_call(index, name, tool_input, result):
    tool_id = f"toolu_{index:06d}"
    return [assistant([{"type": "tool_use", "id": tool_id, "name": name, "input": tool_input}], f"a-{index}"),
            send({"type": "user", "message": {"role": "user", "content": [{"type": "tool_result", "tool_use_id": tool_id, "content": result}]}})]


def prose(size):
    words = ["the", "parser", "keeps", "its", "offsets", "while", "each", "module", "changes", "and", "tests", "run", "again"]
    lines, total, k = [], 0, 0
    while total < size:
        line = " ".join(words[(k + j) % len(words)] for j in range(14)) + f" {k}."
        lines.append(line if k % 9 else "\n" + line)
        total += len(line) + 1
        k += 1
    return "\n".join(lines)[:size]


def steps_for(case):
    """The stand-in's steps after the user line: (steps, what they hold)."""
    steps = []
    if case.startswith("tools"):
        count = int(case[len("tools"):])
        for index in range(count):
            steps += tool_call(index, "Bash", {"command": f"grep -n 'offset' src/module_{index}.ts", "description": f"Search module {index}"},
                               f"{index + 1}:  const offset = {index};")
        steps.append(assistant([{"type": "text", "text": f"Checked {count} modules."}], "a-end"))
    elif case == "huge":
        body = "\n".join(f"line {k}: " + "x" * 60 for k in range(3 * MB // 70))
        steps += tool_call(0, "Bash", {"command": "cat > big.txt <<'EOF'\n" + body + "\nEOF", "description": "Write a big file"}, "done")
        steps += tool_call(1, "Bash", {"command": "cat big.txt", "description": "Read it back"}, body)
        old = "\n".join(f"    value_{k} = compute({k})" for k in range(200 * 1024 // 28))
        new = old.replace("compute(", "computeFast(", 500)
        steps += tool_call(2, "Edit", {"file_path": "/tmp/project/notes.md", "old_string": old, "new_string": new}, "The file was edited.")
        todos = [{"content": f"Check module {k}", "activeForm": f"Checking module {k}", "status": "pending" if k % 3 else "completed"}
                 for k in range(20000)]
        steps += tool_call(3, "TodoWrite", {"todos": todos}, "Todos have been modified successfully.")
        steps.append(assistant([{"type": "text", "text": "All four are done."}], "a-end"))
    elif case == "line7mb":
        steps.append(assistant([{"type": "text", "text": prose(7 * MB)}], "a-long"))
    elif case == "onechar":
        steps.append(assistant([{"type": "text", "text": "x" * MB}], "a-long"))
    elif case == "line50mb":
        steps.append(assistant([{"type": "text", "text": prose(50 * MB)}], "a-long"))
        steps.append(assistant([{"type": "text", "text": "After the long line."}], "a-end"))
    elif case == "badutf8":
        line = json.dumps({"type": "assistant", "uuid": "a-bad", "message": {"model": "claude-standin", "content": [
            {"type": "text", "text": "Before BAD after."}]}}).encode()
        steps.append({"rawBase64": base64.b64encode(line.replace(b"BAD", b"\xff\xfe\xc3") + b"\n").decode()})
    elif case.startswith("suggest"):
        count = int(case[len("suggest"):])
        for index in range(count):
            call = {"jsonrpc": "2.0", "id": index, "method": "tools/call",
                    "params": {"name": "suggest_task", "arguments": {"title": f"Check module {index}",
                                                                     "prompt": f"Make module {index} keep UTF-16 offsets.",
                                                                     "rationale": f"module {index} compares byte offsets"}}}
            steps.append(send({"type": "control_request", "request_id": f"m{index}",
                               "request": {"subtype": "mcp_message", "server_name": "tamb", "message": call}}))
        steps.append(assistant([{"type": "text", "text": f"Suggested {count} tasks."}], "a-end"))
    elif case == "unknown":
        steps.append(send({"type": "future_event", "payload": {"what": "a kind of line this app does not know"}}))
        steps.append(assistant([{"type": "text", "text": "After the unknown line."}], "a-end"))
    else:
        appdriver.fail(f"hostile-agent: no case {case}")
    steps.append(send({"type": "result", "subtype": "success", "is_error": False, "result": "done", "duration_ms": 42, "user_message_uuid": "$uuid",
                       "total_cost_usd": 0.01, "usage": {"output_tokens": 6}}))
    return steps


def scenario(path, case):
    lines = [json.dumps({"expect": {"type": "user"}}),
             json.dumps(send({"type": "system", "subtype": "init", "session_id": "$uuid", "model": "claude-standin"}))]
    received = 0
    for step in steps_for(case):
        if "send" in step:
            received += len(json.dumps(step["send"]).encode()) + 1
        elif "rawBase64" in step:
            received += len(base64.b64decode(step["rawBase64"]))
        lines.append(json.dumps(step))
    # The agent ends once every line went out, which tells the script.
    lines.append(json.dumps({"exit": 0}))
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")
    return received


TURN = re.compile(r"\[turn\] cpu ([0-9.]+) ms [^\n]*t=([0-9.]+)\)")


def read_log(log):
    return appdriver.read_turns_and_stalls(log, TURN)


def tamb_pid(process):
    return appdriver.tamb_child(process, "hostile-agent")


def one_round(binary, case):
    with appdriver.standin_round(binary, standin, root, lambda path: scenario(path, case), keep) as \
            (display, user, process, env, log, records, received):
        pid = tamb_pid(process)
        appdriver.type_into_new_chat(display, process, user, env, "go")
        time.sleep(1.0)
        before = appdriver.resident_bytes(pid)
        sampler = appdriver.ResidentSampler(pid)
        sampler.start()
        recorder = subprocess.Popen(["timeout", "-s", "INT", "20", "perf", "record", "-k", "CLOCK_REALTIME", "-F", "499", "--call-graph", "dwarf,32768", "-t", str(pid), "-o", os.path.join(user.root, "perf.data")],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) if profile else None
        if recorder:
            # perf takes a moment to attach: the turn's first stalls are its.
            time.sleep(1.0)
        # The log's times are seconds since 2001 by the wall clock.
        returned = time.time() - 978307200
        subprocess.run(["xdotool", "key", "Return"], env=env, check=True)
        asked = time.monotonic()
        deadline = asked + 300
        appdriver.await_standin_end(records, deadline, user, "the agent never finished its turn", process, 0.1)
        # Settled once the main thread has had two seconds with no turn of
        # 4 ms or more (an idle frame of the window costs about 2).
        appdriver.settle_after_pokes(env, deadline, lambda: read_log(log)[0], 4)
        settled_turns = len(read_log(log)[0])
        if recorder:
            recorder.send_signal(2)
            recorder.wait()
        settled_memory = appdriver.resident_bytes(pid)
        if keep:
            subprocess.run(["xwd", "-root", "-silent", "-display", display.display, "-out", os.path.join(user.root, "shot.xwd")], check=True)
        appdriver.sample_the_anchor(sampler, process, user, "turn")
        figures, end, idle = appdriver.settled_span(*read_log(log), settled_turns, returned)
        return {
            **figures,
            "turn (s)": end - returned,
            "received (MB)": received / MB,
            "resident added, settled (MB)": (settled_memory - before) / MB,
            "resident added, peak (MB)": (max(sampler.peak, settled_memory) - before) / MB,
            "resident before (MB)": before / MB,
            "anchor: idle, main thread a second (ms)": idle,
        }


for case in cases:
    results = appdriver.alternate_rounds(builds, runs, lambda binary: one_round(binary, case), label=f"{case} ", digits=1)
    print(f"== {case}; min / median / max of {runs} rounds")
    appdriver.print_spreads(results, builds, 42, digits=1)
PY
