#!/usr/bin/env bash
# Lets a hostile language server loose on the real tamb, under a private
# Xvfb and a private home: a stand-in yaml-language-server on PATH
# (Tamb/language/tests/testdata/lsp-flood-stand-in.js) serves the open
# config.yaml (2,000 lines) and, once told, plays a case:
#   flood   15 s (FLOOD_SECONDS) of "textDocument/publishDiagnostics" for the
#           document (1 to 20 problems each; FLOOD_COUNT), "window/logMessage"
#           and "$/progress", as fast as the app reads them
#   many    one "textDocument/publishDiagnostics" of 100,000 problems
# It reads the app's own turn log (TAMB_PERF_TURNS) and its resident memory
# from the moment the server is told until the main thread has had two
# quiet seconds: the longest busy turn (wall clock, from the app's stall
# lines; the longest turn's processor time when none reached 30 ms), the
# turns of 50 ms or more, the main thread's processor time in all, and the
# resident memory before, at its peak (sampled every 20 ms) and settled;
# for "many" the settled memory the problems added, a problem. The anchor,
# timed alike in the same round, is the same window in the three seconds
# after: its main thread's time a second with nothing new to show. BASE=PATH
# plays each case into a second build's tamb in every round too, before this
# one. Each figure is min / median / max of the rounds (RUNS, 3).
# TAMB_BENCH_DISPLAY=N runs the private Xvfb as display :N; KEEP=1 leaves
# each round's home in place and says where; PROFILE=1 records the main
# thread's stacks from the moment the server is told (perf record, into the
# round's home; with KEEP=1).
#
#   bench/app/hostile-language-server-in-app.sh
#   CASES=many RUNS=5 bench/app/hostile-language-server-in-app.sh
#   BASE=../base/build/bin/tamb RUNS=3 bench/app/hostile-language-server-in-app.sh
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
. "$ROOT/bench/app/appchecks.sh"
SERVER="$ROOT/Tamb/language/tests/testdata/lsp-flood-stand-in.js"
need_builds hostile-language-server "$TAMB" ${BASE:+"$BASE"}
need_tools hostile-language-server node xdotool dbus-run-session

PYTHONPATH="$ROOT/bench/app" exec python3 - "$TAMB" "${RUNS:-3}" "${BASE:-}" "${CASES:-flood many}" "$SERVER" "$ROOT" "${KEEP:-0}" \
    "${FLOOD_SECONDS:-15}" "${PROFILE:-0}" <<'PY'
import os, re, shutil, statistics, subprocess, sys, time
import appdriver

tamb, runs, base, cases, server, root, keep, seconds, profile = (sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4].split(),
                                                                sys.argv[5], sys.argv[6], sys.argv[7] == "1", sys.argv[8], sys.argv[9] == "1")
builds = ([("base", base)] if base else []) + [("this", tamb)]
MB = 1024 * 1024
MANY = 100000
TURN = re.compile(r"\[turn\] cpu ([0-9.]+) ms key [01] paint [01][^\n]*t=([0-9.]+)\)")


def read_log(log):
    return appdriver.read_turns_and_stalls(log, TURN)


def tamb_pid(process):
    return appdriver.tamb_child(process, "hostile-language-server")


def server_running(pid):
    """Whether the app has a stand-in server among its children's children."""
    try:
        out = subprocess.run(["pgrep", "-f", "-P", str(pid), "lsp-flood-stand-in"], stdout=subprocess.PIPE).stdout
    except OSError:
        return False
    return bool(out.strip())


def settle(log, env, deadline):
    """Waits until the main thread has had two seconds with no turn of 2 ms
    or more in which it answered every poke (appdriver.settle_after_pokes)."""
    if not appdriver.settle_after_pokes(env, deadline, lambda: read_log(log)[0], 2):
        appdriver.fail("the window never settled")


def one_round(binary, case):
    display = appdriver.Display()
    user = appdriver.User()
    process = None
    try:
        folder = os.path.join(user.home, "project")
        os.makedirs(folder)
        document = os.path.join(folder, "config.yaml")
        with open(document, "w") as out:
            for line in range(2000):
                out.write(f"key_{line}: value {line}\n")
        bin_dir = os.path.join(user.root, "bin")
        os.makedirs(bin_dir)
        launcher = os.path.join(bin_dir, "yaml-language-server")
        with open(launcher, "w") as out:
            out.write(f"#!/bin/sh\nexec '{shutil.which('node')}' '{server}' \"$@\"\n")
        os.chmod(launcher, 0o700)
        start, done = os.path.join(user.root, "start"), os.path.join(user.root, "done")
        env, log = appdriver.perf_environment(user, display, root, bin_dir, {"FLOOD_MODE": case, "FLOOD_START": start,
                                                                             "FLOOD_DONE": done, "FLOOD_SECONDS": seconds})
        if case == "many":
            env["FLOOD_COUNT"] = str(MANY)
        process = appdriver.start_in_own_session([binary, "--no-restore", "--folder", folder, "--file", document], env, user)
        pid = tamb_pid(process)
        appdriver.await_window(display, process, user, 30)
        deadline = time.monotonic() + 30
        while not server_running(pid):
            if time.monotonic() > deadline:
                appdriver.fail("the language server never started:\n" + appdriver.last_words(user))
            time.sleep(0.1)
        settle(log, env, time.monotonic() + 60)
        before = appdriver.resident_bytes(pid)
        sampler = appdriver.ResidentSampler(pid)
        sampler.start()
        recorder = subprocess.Popen(["perf", "record", "-F", "999", "--call-graph", "dwarf,32768", "-t", str(pid),
                                     "-o", os.path.join(user.root, "perf.data")],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) if profile else None
        # The log's times are seconds since 2001 by the wall clock.
        told = time.time() - 978307200
        open(start, "w").close()
        deadline = time.monotonic() + 300
        while not os.path.exists(done):
            if process.poll() is not None:
                appdriver.fail("tamb ended during the flood:\n" + appdriver.last_words(user))
            if time.monotonic() > deadline:
                appdriver.fail("the server never finished:\n" + appdriver.last_words(user))
            time.sleep(0.1)
        time.sleep(0.1)
        with open(done) as said:
            _, lists, written = said.read().split()
        settle(log, env, deadline)
        settled_turns = len(read_log(log)[0])
        if recorder:
            recorder.send_signal(2)
            recorder.wait()
        settled_memory = appdriver.resident_bytes(pid)
        appdriver.sample_the_anchor(sampler, process, user, "flood")
        figures, end, idle = appdriver.settled_span(*read_log(log), settled_turns, told)
        got = {
            **figures,
            "until settled (s)": end - told,
            "lists sent": float(lists),
            "sent (MB)": int(written) / MB,
            "resident before (MB)": before / MB,
            "resident peak (MB)": max(sampler.peak, settled_memory) / MB,
            "resident settled (MB)": settled_memory / MB,
            "settled against before": settled_memory / before,
        }
        if case == "many":
            got["settled added a problem (bytes)"] = (settled_memory - before) / MANY
        got["anchor: idle, main thread a second (ms)"] = idle
        return got
    finally:
        appdriver.end_round(process, display, user, keep)


for case in cases:
    results = appdriver.alternate_rounds(builds, runs, lambda binary: one_round(binary, case), label=f"{case} ")
    print(f"== {case}; min / median / max of {runs} rounds")
    appdriver.print_spreads(results, builds, 42)
PY
