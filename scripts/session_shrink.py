"""Cutting a failing session down: the shortest list of steps found that
still fails the same way (see session_driver.py and random-sessions.py)."""

import time


def kind(message):
    """A failure's kind, for shrinking: its words without numbers and paths."""
    words = []
    for word in message.split("\n")[0].split():
        if any(c.isdigit() for c in word) or "/" in word:
            continue
        words.append(word)
    return " ".join(words[:8])


def shrink(play, binary, steps, failure, budget_s, say=print, **play_options):
    """The shortest list found that still fails with the same kind of
    failure when played by `play` (the driver's), dropping chunks of steps (halves, then quarters, down to single
    steps) while it does; stops when `budget_s` seconds have gone."""
    wanted = kind(failure)
    deadline = time.monotonic() + budget_s
    current = list(steps)
    chunk = max(1, len(current) // 2)
    while chunk >= 1 and time.monotonic() < deadline:
        start = 0
        changed = False
        while start < len(current) and time.monotonic() < deadline:
            trial = current[:start] + current[start + chunk:]
            result = play(binary, trial, **play_options) if trial else None
            if result is not None and kind(result[1]) == wanted:
                current = trial[:result[0] + 1]
                changed = True
                say(f"  shrunk to {len(current)} steps")
            else:
                start += chunk
        if not changed:
            chunk //= 2
    return current
