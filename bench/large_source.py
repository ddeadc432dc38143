"""Makes the large test file the open benchmarks read: 100,000,000 bytes of
Python source gathered from the Python library's own files (valid UTF-8,
ending on a whole line), or with --one-line the same bytes with every line
break made a space, so the file is a single line. With --non-ascii it makes
100,000,000 bytes of short Python lines (about 3.6 million) each holding
accented words ("café", "Grüße", "naïve"...), so that no stretch of the text
is pure ASCII. With --lines=N it makes only the first N lines of the
Python source (100,000 lines are about 3.7 MB: an ordinary large source
file, the memory script's case).

    python3 bench/large_source.py [--one-line | --non-ascii | --lines=N] PATH
"""
import glob
import os
import sys

TARGET = 100_000_000


WORDS = ['café', 'Grüße', 'naïve', 'façade', 'señor', 'smörgåsbord', 'déjà', 'crème', 'Æsir', 'über']


def make_non_ascii(path):
    out = bytearray()
    n = 0
    while len(out) < TARGET:
        word, other = WORDS[n % len(WORDS)], WORDS[(n * 7 + 3) % len(WORDS)]
        out += (f'  {word}{n:x} = "{other}"\n' if n % 3 else f'def {word}{n:x}(x): # {other}\n').encode()
        n += 1
    del out[TARGET - 1:]
    out[out.rfind(b'\n') + 1:] = b''
    out += b'#' * (TARGET - len(out) - 1) + b'\n'
    with open(path + '.tmp', 'wb') as f:
        f.write(out)
    os.replace(path + '.tmp', path)


def make(path, one_line, lines=0):
    sources = sorted(glob.glob('/usr/lib/python3*/**/*.py', recursive=True))
    out = bytearray()
    while len(out) < TARGET:
        for source in sources:
            with open(source, 'rb') as f:
                data = f.read()
            try:
                data.decode('utf-8')
            except UnicodeDecodeError:
                continue
            out += data
            if not data.endswith(b'\n'):
                out += b'\n'
            if len(out) >= TARGET:
                break
    del out[TARGET:]
    # End on a whole line so the file stays valid UTF-8.
    out[out.rfind(b'\n') + 1:] = b''
    out += b'#' * (TARGET - len(out) - 1) + b'\n'
    if lines:
        at = 0
        for _ in range(lines):
            at = out.find(b'\n', at) + 1
            if at == 0:
                sys.exit(f'the source holds fewer than {lines} lines')
        del out[at:]
    if one_line:
        out = out[:-1].replace(b'\r', b' ').replace(b'\n', b' ') + b'\n'
    with open(path + '.tmp', 'wb') as f:
        f.write(out)
    os.replace(path + '.tmp', path)


if __name__ == '__main__':
    arguments = sys.argv[1:]
    one_line = '--one-line' in arguments
    non_ascii = '--non-ascii' in arguments
    lines = [int(a.split('=', 1)[1]) for a in arguments if a.startswith('--lines=')]
    arguments = [a for a in arguments if a not in ('--one-line', '--non-ascii') and not a.startswith('--lines=')]
    # Any other option (--help too) is a mistake, never a file to write.
    if len(arguments) != 1 or arguments[0].startswith('-') or one_line + non_ascii + bool(lines) > 1:
        sys.exit(__doc__)
    if non_ascii:
        make_non_ascii(arguments[0])
    else:
        make(arguments[0], one_line, lines[0] if lines else 0)
