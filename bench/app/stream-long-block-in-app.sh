#!/usr/bin/env bash
# Streams one 100 KB block that never settles (a table, or a numbered list
# with SHAPE=list) into a chat of the real tamb under a private Xvfb and a
# private home, from the scripted stand-in agent, in 32-byte deltas PAUSE
# milliseconds apart (default 16: each delta its own frame), and reads the
# app's own turn log (TAMB_PERF_TURNS) over the stream: the main thread's
# time a delta (every turn from the first delta shown to the last, paints
# included, divided by the deltas), the longest turn, and the paint turns'
# median. The anchor, timed alike in the same round, is the same window
# in the seconds after the stream: its main thread's time a second with
# nothing new to show. BASE=PATH streams into a second build's tamb
# in every round too, before this one. Each figure is min / median / max of
# the rounds. TAMB_BENCH_DISPLAY=N runs the private Xvfb as display :N.
#
#   bench/app/stream-long-block-in-app.sh
#   SHAPE=list RUNS=3 bench/app/stream-long-block-in-app.sh
#   BASE=../base/build/bin/tamb RUNS=3 bench/app/stream-long-block-in-app.sh
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
. "$ROOT/bench/app/appchecks.sh"
need_builds stream-long-block "$TAMB" ${BASE:+"$BASE"}
need_tools stream-long-block node xdotool dbus-run-session

PYTHONPATH="$ROOT/bench/app" exec python3 - "$TAMB" "${RUNS:-3}" "${BASE:-}" "${SHAPE:-table}" "${PAUSE:-16}" "$STANDIN" "$ROOT" <<'PY'
import json, os, re, shutil, statistics, subprocess, sys, time
import appdriver

tamb, runs, base, shape, pause, standin, root = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], int(sys.argv[5]), sys.argv[6], sys.argv[7]
builds = ([("base", base)] if base else []) + [("this", tamb)]
DELTA = 32

def block():
    text = "Here is what changed:\n\n"
    if shape == "table":
        text += "| file | before | after | note |\n|---|--:|--:|---|\n"
    k = 1
    while len(text) < 100 * 1024:
        n = str(k)
        if shape == "table":
            text += f"| src/m{n}.ts | {n} ms | {k // 2} ms | *kept* `x{n}` |\n"
        else:
            text += f"{n}. update `module_{n}` so the **parser** keeps its offsets\n"
        k += 1
    return text

def scenario(path, text):
    def event(body):
        return json.dumps({"send": {"type": "stream_event", "event": body}})
    lines = [json.dumps({"expect": {"type": "user"}}),
             json.dumps({"send": {"type": "system", "subtype": "init", "session_id": "$uuid", "model": "claude-standin"}}),
             event({"type": "message_start"}),
             event({"type": "content_block_start", "index": 0, "content_block": {"type": "text"}})]
    for at in range(0, len(text), DELTA):
        lines.append(event({"type": "content_block_delta", "index": 0, "delta": {"type": "text_delta", "text": text[at:at + DELTA]}}))
        lines.append(json.dumps({"sleep": pause}))
    # The agent ends once every delta went out, which tells the script.
    lines.append(json.dumps({"exit": 0}))
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")
    return (len(text) + DELTA - 1) // DELTA

TURN = re.compile(r"\[turn\] cpu ([0-9.]+) ms key [01] paint ([01])[^\n]*t=([0-9.]+)\)")

def turns(log):
    try:
        with open(log) as text:
            return [(float(m.group(1)), m.group(2) == "1", float(m.group(3))) for m in TURN.finditer(text.read())]
    except OSError:
        return []

def one_round(binary, text):
    with appdriver.standin_round(binary, standin, root, lambda path: scenario(path, text)) as \
            (display, user, process, env, log, records, deltas):
        appdriver.type_into_new_chat(display, process, user, env, "show the table")
        # The turn log's times are seconds since 2001 by the wall clock.
        returned = time.time() - 978307200
        subprocess.run(["xdotool", "key", "Return"], env=env, check=True)
        asked = time.monotonic()
        # Every delta sent: the agent that read the message (its stdin is
        # recorded) has ended.
        deadline = asked + 2 * deltas * (pause + 2) / 1000 + 60
        appdriver.await_standin_end(records, deadline, user, "the agent never finished its reply")
        # What was sent is taken and drawn once the main thread has had two
        # seconds with no turn of 2 ms or more (a delta shown costs more, the
        # window's idle paints less).
        quiet_since = time.monotonic()
        seen = 0
        while time.monotonic() < deadline:
            logged = turns(log)
            if any(cpu >= 2 for cpu, _, _ in logged[seen:]):
                quiet_since = time.monotonic()
            seen = len(logged)
            if time.monotonic() - quiet_since >= 2:
                break
            time.sleep(0.25)
        settled = len(turns(log))
        time.sleep(3)
        logged = turns(log)
        # The stream: the turns from the Return to the last one of 2 ms or
        # more before the anchor's seconds.
        stream = [turn for turn in logged[:settled] if turn[2] >= returned]
        busy = [index for index, (cpu, _, _) in enumerate(stream) if cpu >= 2]
        if len(busy) < 2:
            appdriver.fail("the reply never streamed:\n" + appdriver.last_words(user))
        span = stream[:busy[-1] + 1]
        anchor = logged[settled:]
        anchor_seconds = max(anchor[-1][2] - anchor[0][2], 1e-3) if len(anchor) > 1 else 1
        stream_seconds = max(span[-1][2] - span[0][2], 1e-3)
        paints = sorted(cpu for cpu, paint, _ in span if paint)
        return {
            "a delta (ms)": sum(cpu for cpu, _, _ in span) / deltas,
            "longest turn (ms)": max(cpu for cpu, _, _ in span),
            "a paint turn, median (ms)": statistics.median(paints) if paints else 0,
            "paints a second": len(paints) / stream_seconds,
            "stream (s)": stream_seconds,
            "anchor: idle, main thread a second (ms)": sum(cpu for cpu, _, _ in anchor) / anchor_seconds,
        }

text = block()
results = appdriver.alternate_rounds(builds, runs, lambda binary: one_round(binary, text))
print(f"== {shape}, {len(text)} bytes in {DELTA}-byte deltas {pause} ms apart; min / median / max of {runs} rounds")
appdriver.print_spreads(results, builds, 36)
PY
