#!/usr/bin/env python3
"""Move source files and mend every quoted #include that names them. Run from the project root.

Usage: scripts/move-sources.py MOVES   (MOVES: a file of lines "old/path new/path", paths from the root;
                                         '#' starts a comment; a folder moves every tracked file under it)

Each file is moved with `git mv`, so `git log --follow` reads through the move. Every tracked C/C++ source
and header (tests, benchmarks and fuzz targets too) that includes a moved file by its path from the include
root ("editor/palette/EditorPalette.h" for Tamb/editor/palette/EditorPalette.h) or by a path relative to
itself gets the new path from the include root; a moved file's own relative includes of files that stay are
written from the include root as well. Nothing else in a file changes, and CMake lists are left to the
caller. Running it again (say after merging a branch that added includes of the old paths) moves nothing
already moved and mends the includes that still name old paths."""
import os, re, subprocess, sys

INCLUDE = re.compile(r'^(\s*#\s*include\s+")([^"]+)(".*)$')
SOURCE = ('.cpp', '.h', '.hpp', '.cc', '.mm', '.c', '.inc')


def include_name(path):
    """The name a file is included by from its include root."""
    return path[len('Tamb/'):] if path.startswith('Tamb/') else path


def tracked():
    return [f for f in subprocess.check_output(['git', 'ls-files'], text=True).split('\n') if f]


def read_moves(list_file, files):
    moves = {}
    for raw in open(list_file):
        line = raw.split('#', 1)[0].strip()
        if not line:
            continue
        old, new = line.split()
        under = [f for f in files if f.startswith(old.rstrip('/') + '/')]
        if under:
            for f in under:
                moves[f] = new.rstrip('/') + f[len(old.rstrip('/')):]
        else:
            moves[old] = new
    return moves


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    files = tracked()
    present = set(files)
    moves = read_moves(sys.argv[1], files)
    by_name = {include_name(old): include_name(new) for old, new in moves.items()}
    new_of_old = dict(moves)
    old_of_new = {new: old for old, new in moves.items()}

    # Rewrite includes against the layout before the moves (a file moved by an earlier run is read where
    # it lies now but resolved from where it was).
    edits = {}
    for f in files:
        if not f.endswith(SOURCE):
            continue
        was = old_of_new.get(f, f)
        moved_self = was != f or was in new_of_old
        try:
            text = open(f, encoding='utf-8').read()
        except (OSError, UnicodeDecodeError):
            continue
        out, changed = [], False
        for line in text.split('\n'):
            m = INCLUDE.match(line)
            if m:
                name = m.group(2)
                relative = os.path.normpath(os.path.join(os.path.dirname(was), name))
                target = None
                if relative in new_of_old:
                    target = include_name(new_of_old[relative])
                elif name in by_name:
                    target = by_name[name]
                elif moved_self and '/' not in name.lstrip('./') and relative in present and relative not in old_of_new:
                    target = include_name(relative)
                elif moved_self and name.startswith('..') and relative in present:
                    target = include_name(relative)
                if target and target != name:
                    line = m.group(1) + target + m.group(3)
                    changed = True
            out.append(line)
        if changed:
            edits[f] = '\n'.join(out)

    for old, new in moves.items():
        if old in present:
            os.makedirs(os.path.dirname(new), exist_ok=True)
            subprocess.check_call(['git', 'mv', old, new])
        elif new not in present:
            sys.exit(f'{old}: neither it nor {new} is in the tree')
    for f, text in edits.items():
        where = new_of_old.get(f, f)
        with open(where, 'w', encoding='utf-8') as out:
            out.write(text)
        subprocess.check_call(['git', 'add', where])
    print(f'{sum(1 for o in moves if o in present)} files moved, includes mended in {len(edits)} files')


if __name__ == '__main__':
    main()
