#!/usr/bin/env python3
"""Seeded random working sessions over the real tamb, checked after every
step (see session_driver.py): N sequences of M steps, from fixed seeds or
random ones, up to J side by side; a failure is printed with its seed, its
steps and the shortest list of them found that still fails, and the command
that replays that list.

  scripts/random-sessions.py --sequences 20 --steps 100 --jobs 3
  scripts/random-sessions.py --seeds 1,2,3 --steps 30        (the CTest run)
  scripts/random-sessions.py --replay '[{"do": "type", "text": "alpha "}, ...]'
  scripts/random-sessions.py --binary build-asan/bin/tamb ...  (the sanitizer build)
"""

import argparse
import concurrent.futures
import json
import os
import random
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session_driver as driver  # noqa: E402
import session_shrink  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=os.path.join(driver.ROOT, "build", "bin", "tamb"))
    parser.add_argument("--sequences", type=int, default=1, help="how many sequences of random seeds")
    parser.add_argument("--seeds", help="fixed seeds, comma-separated, instead of random ones")
    parser.add_argument("--steps", type=int, default=60, help="steps a sequence")
    parser.add_argument("--jobs", type=int, default=1, help="sessions side by side (at most 3 on a shared machine)")
    parser.add_argument("--replay", help="a list of steps (JSON) to play as it is")
    parser.add_argument("--replay-file", help="a file holding such a list")
    parser.add_argument("--cases", help="a file of named lists ([{\"name\": ..., \"steps\": [...]}]) played after the seeds")
    parser.add_argument("--shrink-minutes", type=float, default=20, help="time a failure's shrinking may take")
    parser.add_argument("--no-shrink", action="store_true", help="print a random sequence's failure unshrunk")
    parser.add_argument("--shrink", action="store_true", help="shrink a replayed list that fails")
    parser.add_argument("--keep", action="store_true", help="keep each session's folder")
    parser.add_argument("--verbose", action="store_true", help="print each step as it is played")
    parser.add_argument("--files", type=int, default=240, help="files in the repository made for each session")
    parser.add_argument("--commits", type=int, default=240, help="commits in its history")
    parser.add_argument("--share", help="I/N: play only the I-th (1 to N) of N shares of the seeds and cases, alike in length, "
                                        "so that N runs side by side play each once")
    options = parser.parse_args()
    # A second `tamb FILE` runs in the repository's folder.
    options.binary = os.path.abspath(options.binary)
    if not os.access(options.binary, os.X_OK):
        sys.exit(f"no tamb at {options.binary} (build it first: cmake --build build --target tamb)")
    # A copy of the binary needs the languages' bundle where tamb looks for
    # it; without it every file draws uncoloured and no grammar is played.
    bundle = "WordloomLanguages_WordloomLanguages.bundle"
    folder = os.path.dirname(options.binary)
    if not any(os.path.isdir(os.path.join(place, bundle))
               for place in (os.path.join(os.path.dirname(folder), "share", "tamb"), folder, os.path.dirname(folder))):
        sys.exit(f"no {bundle} in share/tamb beside {folder} (link the build's share/ beside a copy of its bin/)")
    for tool in ("Xvfb", "xdotool", "xwd", "git", "dbus-run-session"):
        driver.appdriver.need(tool)
    play_options = {"keep": options.keep, "files": options.files, "commits": options.commits}

    if options.replay or options.replay_file:
        steps = json.loads(options.replay or open(options.replay_file).read())
        result = driver.play(options.binary, steps, verbose=True, **play_options)
        if result is None:
            print(f"passed: {len(steps)} steps")
            return 0
        report(None, steps, result)
        if options.shrink:
            shrink_and_print(options, steps[:result[0] + 1], result, play_options)
        return 1

    seeds = [int(s) for s in options.seeds.split(",")] if options.seeds else \
        [random.SystemRandom().randrange(1, 2 ** 31) for _ in range(options.sequences)]
    cases = json.load(open(options.cases)) if options.cases else []
    if options.share:
        try:
            index, count = (int(part) for part in options.share.split("/"))
        except ValueError:
            index = count = 0
        if not 1 <= index <= count:
            sys.exit(f"--share {options.share}: give I/N with 1 <= I <= N")
        # One list of seeds and then cases, dealt by their length: each in
        # turn, longest first, to the share that has the fewest steps so far
        # (a launch costs about as much as five steps). Every run deals
        # alike, so each session still plays once, and a case of a hundred
        # steps no longer leaves its share playing long after the others.
        lengths = [options.steps] * len(seeds) + [len(case["steps"]) for case in cases]
        dealt = [0] * count
        mine = set()
        for position in sorted(range(len(lengths)), key=lambda at: -lengths[at]):
            share = min(range(count), key=lambda at: dealt[at])
            dealt[share] += lengths[position] + 5
            if share == index - 1:
                mine.add(position)
        cases = [case for position, case in enumerate(cases, len(seeds)) if position in mine]
        seeds = [seed for position, seed in enumerate(seeds) if position in mine]
    started = time.monotonic()
    failures = []

    def one(seed):
        steps = driver.sequence(seed, options.steps)
        began = time.monotonic()
        result = driver.play(options.binary, steps, verbose=options.verbose and options.jobs == 1, **play_options)
        return seed, steps, result, time.monotonic() - began

    pool = concurrent.futures.ThreadPoolExecutor(max_workers=max(1, options.jobs))
    try:
        for seed, steps, result, took in pool.map(one, seeds):
            print(f"seed {seed}: {'passed' if result is None else 'FAILED at step ' + str(result[0])} "
                  f"({len(steps)} steps, {took:.0f} s)", flush=True)
            if result is not None:
                failures.append((seed, steps, result))
                report(f"seed {seed}", steps, result)
    finally:
        # Interrupted, the sequences not begun are dropped rather than waited for.
        pool.shutdown(wait=False, cancel_futures=True)
    case_failures = 0
    for case in cases:
        began = time.monotonic()
        result = driver.play(options.binary, case["steps"], **play_options)
        print(f"case {case['name']}: {'passed' if result is None else 'FAILED at step ' + str(result[0])} "
              f"({len(case['steps'])} steps, {time.monotonic() - began:.0f} s)", flush=True)
        if result is not None:
            report(f"case {case['name']}", case["steps"], result)
            case_failures += 1
    for seed, steps, result in failures:
        if not options.no_shrink:
            print(f"\nshrinking the failure of seed {seed}", flush=True)
            shrink_and_print(options, steps[:result[0] + 1], result, play_options)
    print(f"{len(seeds)} sequences of {options.steps} steps and {len(cases)} cases, {len(failures) + case_failures} failed, "
          f"{time.monotonic() - started:.0f} s")
    return 1 if failures or case_failures else 0


def shrink_and_print(options, played, result, play_options):
    shrunk = session_shrink.shrink(driver.play, options.binary, played, result[1], options.shrink_minutes * 60, **play_options)
    again = driver.play(options.binary, shrunk, **play_options)
    print(f"shrunk to {len(shrunk)} steps, failing with: {again[1] if again else '(passed on a last replay: flaky)'}\n"
          f"replay with:\n  {sys.argv[0]} --binary {options.binary} --replay '{json.dumps(shrunk)}'", flush=True)


def report(label, steps, result):
    index, message, log = result
    print(f"\nFAILED{' (' + label + ')' if label else ''} at step {index}: "
          f"{driver.describe(steps[index]) if 0 <= index < len(steps) else '(launch or end)'}\n  {message}")
    print("steps played:\n" + "\n".join(log))
    print(f"steps so far (JSON): {json.dumps(steps[:index + 1])}", flush=True)


def interrupted(signum, frame):
    raise KeyboardInterrupt


if __name__ == "__main__":
    # A TERM ends the run as Ctrl+C does: the sessions playing are ended
    # (their tamb, display and folder), none of those still queued starts.
    signal.signal(signal.SIGTERM, interrupted)
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        driver.end_all()
        print("interrupted", flush=True)
        os._exit(130)
