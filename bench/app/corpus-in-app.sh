#!/usr/bin/env bash
# Gathers a large file of every grammar the app ships and types into each in
# the real tamb (bench/app/open-large-file-in-app.sh with KEYS, keys 40 ms
# apart), then prints one table: a key's own work, the frames a key drew
# and their cost, the longest main-thread stall while typing and the open's
# longest stall, a row a grammar (a row a build with BASE).
#
# The files come from what a machine has after scripts/setup.sh: the npm
# modules, /usr/include, /usr/share, Python's library. A grammar's file is
# the smallest real one of at least 20,000 lines under those folders;
# where none is that long, 20,000 lines are generated from a few lines of
# the language with numbered names. A few are fixed, as the figures of the
# typing work were first taken: the first 56,000 lines of TypeScript's
# _tsc.js, lib.dom.d.ts, Biome's configuration schema, 60 npm READMEs over
# 20 KB one after another, 2,000 generated HTML cards with inline scripts
# and styles, and bench/large_source.py's first 100,000 Python lines. The
# files are made once in CORPUS (build/bench/corpus); `corpus.txt` there
# says where each came from.
#
# KEYS (30), RUNS (1) and KEY_DELAY pass on to the app script, and BASE,
# CARET and TAMB_BENCH_DISPLAY as well (CARET=LINE:COLUMN types at that
# place: with ONLY, inside one grammar's construct, as
# `ONLY=embedded_template CARET=14:14` in the template's Ruby); ONLY=c,yaml,... measures those grammars
# alone; LIST=1 gathers the files and lists them without running the app.
# Each file's full output is kept in CORPUS/logs.
#
#   bench/app/corpus-in-app.sh
#   ONLY=javascript,markdown KEYS=30 RUNS=5 bench/app/corpus-in-app.sh
#   BASE=../base/build/bin/tamb RUNS=5 taskset -c 12-14 bench/app/corpus-in-app.sh
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${TAMB_BUILD_DIR:-$ROOT/build}"
CORPUS="${CORPUS:-$BUILD/bench/corpus}"
mkdir -p "$CORPUS/logs"

exec python3 - "$ROOT" "$CORPUS" <<'PY'
import json, os, subprocess, sys, sysconfig

root, corpus = sys.argv[1], sys.argv[2]
MIN_LINES = 20_000
keys = os.environ.get("KEYS", "30")
runs = os.environ.get("RUNS", "1")
only = [name for name in os.environ.get("ONLY", "").split(",") if name]
list_only = os.environ.get("LIST") == "1"
modules = os.path.realpath(os.path.join(root, "node_modules"))
python_library = sysconfig.get_paths()["stdlib"]
SEARCHED = [modules, "/usr/include", "/usr/share", python_library, "/usr/lib/python3"]


def count_lines(path):
    with open(path, "rb") as data:
        return sum(chunk.count(b"\n") for chunk in iter(lambda: data.read(1 << 20), b""))


LARGE = None


def large_files():
    """Every file under the searched folders large enough to hold 20,000
    lines of source (10 bytes a line at least), one path per file."""
    global LARGE
    if LARGE is None:
        LARGE, seen = [], set()
        for top in SEARCHED:
            for folder, folders, names in os.walk(top):
                folders.sort()
                for name in sorted(names):
                    path = os.path.join(folder, name)
                    try:
                        if not os.path.isfile(path) or os.path.getsize(path) < 10 * MIN_LINES:
                            continue
                        real = os.path.realpath(path)
                    except OSError:
                        continue
                    if real not in seen:
                        seen.add(real)
                        LARGE.append(path)
    return LARGE


def real_files(suffixes):
    """(lines, path) of the large files whose name ends in one of
    `suffixes` and holds 20,000 lines or more, fewest lines first."""
    found = []
    for path in large_files():
        if not os.path.basename(path).endswith(suffixes):
            continue
        try:
            lines = count_lines(path)
        except OSError:
            continue
        # Minified or data files: a few very long lines.
        if lines >= MIN_LINES and os.path.getsize(path) / lines < 200:
            found.append((lines, path))
    return sorted(found)


def copy_lines(source, target, limit=None):
    with open(source, "rb") as data, open(target, "wb") as out:
        for n, line in enumerate(data):
            if limit is not None and n >= limit:
                break
            out.write(line)


def generate(target, head, unit, tail=""):
    """20,000 lines or more: `head`, `unit` again and again with {n} its
    count, then `tail`."""
    lines, n = [head] if head else [], 0
    total = head.count("\n") if head else 0
    while total < MIN_LINES:
        text = unit.replace("{n}", str(n))
        lines.append(text)
        total += text.count("\n")
        n += 1
    lines.append(tail)
    with open(target, "w") as out:
        out.write("".join(lines))


# grammar -> (file name in the corpus, suffixes of real files, generated text: head, unit[, tail])
GENERATED = {
    "bash": ("corpus.sh", (".sh", ".bash"), ("#!/usr/bin/env bash\nset -euo pipefail\n\n",
             "# step {n}\nstep_{n}() {\n    local name=\"item-{n}\" count=$(( {n} * 2 ))\n    if [ -f \"$name\" ]; then\n"
             "        echo \"found $name ($count)\" >&2\n    else\n        printf '%s\\n' \"${name}\" | tr a-z A-Z\n    fi\n}\n\n")),
    "c": ("corpus.c", (".c",), ("#include <stdio.h>\n#include <stdlib.h>\n\n",
          "/* Adds the {n}th pair. */\nstatic int add_{n}(int a, int b)\n{\n    int sum = a + b; // {n}\n"
          "    if (sum > {n})\n        return sum - {n};\n    return sum;\n}\n\n")),
    "cpp": ("corpus.cpp", (".cpp", ".cc", ".hpp", ".cxx"), ("#include <string>\n#include <vector>\n\nnamespace corpus {\n\n",
            "// A counter, number {n}.\nclass Counter{n} {\npublic:\n    explicit Counter{n}(int start) : m_value(start) {}\n"
            "    int next() { return m_value += {n}; }\n    std::string name() const { return \"counter-{n}\"; }\n\n"
            "private:\n    int m_value = 0;\n};\n\n", "} // namespace corpus\n")),
    "css": ("corpus.css", (".css",), ("", "/* card {n} */\n.card-{n} > .title:hover {\n  color: #{n:06};\n  margin: 4px {n}px;\n"
            "  font: 600 14px/1.4 system-ui, sans-serif;\n}\n\n".replace("{n:06}", "a0b0c0"))),
    "scss": ("corpus.scss", (".scss",), ("$base: 4px;\n\n", "// card {n}\n.card-{n} {\n  margin: $base * {n};\n  &:hover { color: darken(#336699, 10%); }\n"
             "  .title { font-weight: 600; }\n}\n\n")),
    "dart": ("corpus.dart", (".dart",), ("import 'dart:math';\n\n", "/// A point, number {n}.\nclass Point{n} {\n  final double x, y;\n"
             "  const Point{n}(this.x, this.y);\n  double get length => sqrt(x * x + y * y) + {n};\n  @override\n"
             "  String toString() => 'Point{n}($x, $y)';\n}\n\n")),
    "elixir": ("corpus.ex", (".ex", ".exs"), ("", "# module {n}\ndefmodule Corpus.Item{n} do\n  @moduledoc \"Item {n}\"\n"
               "  def value(x) when is_integer(x), do: x * {n}\n  def name, do: \"item-#{{n}}\"\nend\n\n")),
    "embedded_template": ("corpus.erb", (".erb",), ("<ul>\n", "  <%# item {n} %>\n  <li class=\"item-{n}\"><%= link_to \"Item {n}\", item_path({n}) %></li>\n"
                          "  <% if items[{n}] %>\n    <span><%= items[{n}].name %></span>\n  <% end %>\n", "</ul>\n")),
    "glimmer": ("corpus.hbs", (".hbs", ".handlebars"), ("", "{{!-- card {n} --}}\n<div class=\"card-{n}\">\n  {{#if this.show{n}}}\n"
                "    <h2>{{this.title}} {n}</h2>\n    {{yield (hash body=(component \"body\" index={n}))}}\n  {{/if}}\n</div>\n")),
    "glimmer_javascript": ("corpus.gjs", (".gjs",), ("import Component from '@glimmer/component';\n\n",
                           "// component {n}\nexport class Card{n} extends Component {\n  get label() {\n    return \"card-{n}\";\n  }\n\n"
                           "  <template>\n    <p class=\"card\">{{this.label}}</p>\n  </template>\n}\n\n")),
    "go": ("corpus.go", (".go",), ("package corpus\n\nimport \"fmt\"\n\n", "// Item{n} is the {n}th item.\ntype Item{n} struct {\n\tName  string\n"
           "\tCount int\n}\n\nfunc (i Item{n}) String() string {\n\treturn fmt.Sprintf(\"%s-%d\", i.Name, i.Count+{n})\n}\n\n")),
    "gomod": ("go.mod", ("go.mod",), ("module example.org/corpus\n\ngo 1.21\n\nrequire (\n", "\texample.org/dep{n} v1.{n}.0 // indirect\n", ")\n")),
    "html": None,
    "java": ("Corpus.java", (".java",), ("package corpus;\n\npublic class Corpus {\n", "    // item {n}\n    public static int item{n}(int value) {\n"
             "        String name = \"item-{n}\";\n        return value * {n} + name.length();\n    }\n\n", "}\n")),
    "javascript": None,
    "json": None,
    "lua": ("corpus.lua", (".lua",), ("local M = {}\n\n", "-- item {n}\nfunction M.item{n}(value)\n  local name = \"item-{n}\"\n"
            "  if value > {n} then\n    return value - {n}, name\n  end\n  return value, name\nend\n\n", "return M\n")),
    "make": ("Makefile", ("Makefile", ".mk"), ("CC ?= cc\nCFLAGS += -O2\n\n", "# target {n}\nobj/item{n}.o: src/item{n}.c include/item.h\n"
             "\t@mkdir -p $(dir $@)\n\t$(CC) $(CFLAGS) -c $< -o $@\n\n")),
    "markdown": None,
    "nginx": ("corpus.nginx", (".nginx",), ("", "# site {n}\nserver {\n    listen 80;\n    server_name site{n}.example.org;\n"
              "    location / {\n        proxy_pass http://127.0.0.1:{n};\n    }\n}\n\n")),
    "objc": ("corpus.m", (".m",), ("#import <Foundation/Foundation.h>\n\n", "// item {n}\n@interface Item{n} : NSObject\n"
             "@property (nonatomic, copy) NSString *name;\n@end\n\n@implementation Item{n}\n- (NSInteger)value { return {n}; }\n@end\n\n")),
    "php": ("corpus.php", (".php",), ("<?php\n\n", "// item {n}\nfunction item{n}(int $value): string\n{\n    $name = \"item-{n}\";\n"
            "    return $name . ($value * {n});\n}\n\n")),
    "python": None,
    "ruby": ("corpus.rb", (".rb",), ("", "# item {n}\nclass Item{n}\n  def initialize(value)\n    @value = value\n  end\n\n"
             "  def name\n    \"item-#{@value + {n}}\"\n  end\nend\n\n")),
    "rust": ("corpus.rs", (".rs",), ("use std::fmt;\n\n", "/// Item {n}.\npub struct Item{n} {\n    value: u32,\n}\n\n"
             "impl fmt::Display for Item{n} {\n    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {\n"
             "        write!(f, \"item-{}\", self.value + {n})\n    }\n}\n\n")),
    "sql": ("corpus.sql", (".sql",), ("", "-- query {n}\nSELECT id, name, count(*) AS total\nFROM items_{n}\n"
            "WHERE value > {n} AND name LIKE 'item-%'\nGROUP BY id, name\nORDER BY total DESC;\n\n")),
    "swift": ("corpus.swift", (".swift",), ("import Foundation\n\n", "// item {n}\nstruct Item{n} {\n    let value: Int\n"
              "    var name: String { \"item-\\(value + {n})\" }\n    func doubled() -> Int { value * 2 }\n}\n\n")),
    "toml": ("corpus.toml", (".toml",), ("[package]\nname = \"corpus\"\n\n", "# item {n}\n[item{n}]\nname = \"item-{n}\"\n"
             "value = {n}\nenabled = true\ntags = [\"a\", \"b\"]\n\n")),
    "tsx": ("corpus.tsx", (".tsx",), ("import React from \"react\";\n\n", "// card {n}\nexport function Card{n}({ title }: { title: string }) {\n"
            "  const count: number = {n};\n  return (\n    <div className=\"card\" data-index={count}>\n      <h2>{title}</h2>\n"
            "    </div>\n  );\n}\n\n")),
    "typescript": None,
    "yaml": ("corpus.yml", (".yml", ".yaml"), ("name: ci\non:\n  push:\n    branches: [main]\njobs:\n",
             "  job{n}:\n    runs-on: ubuntu-latest\n    steps:\n      - uses: actions/checkout@v4\n      - name: Build {n}\n"
             "        run: make -j4 target{n}\n        env:\n          LEVEL: {n}\n")),
    "ini": ("corpus.ini", (".ini", ".cfg"), ("; settings\n", "[section{n}]\nname = item-{n}\nvalue = {n}\n; a comment\nenabled = true\n\n")),
    "dockerfile": ("Dockerfile", ("Dockerfile",), ("FROM debian:bookworm AS base\n",
                   "# step {n}\nRUN apt-get update && apt-get install -y --no-install-recommends pkg{n} \\\n    && rm -rf /var/lib/apt/lists/*\n"
                   "ENV LEVEL_{n}={n}\nCOPY --from=base /src/item{n} /opt/item{n}\n\n", "CMD [\"/bin/sh\"]\n")),
    "gitignore": (".gitignore", (".gitignore",), ("", "# the outputs of package {n}\n/packages/package-{n}/dist/\n/packages/package-{n}/*.generated.js\n"
                  "!/packages/package-{n}/dist/keep-{n}.txt\n/packages/package-{n}/[ab]*.tmp\n\n")),
}


def from_modules(*parts):
    return os.path.join(modules, *parts)


def fixed(grammar):
    """The files the figures were first taken on: (path, where from)."""
    if grammar == "javascript":
        target = os.path.join(corpus, "_tsc-56000.js")
        if not os.path.exists(target):
            copy_lines(from_modules("typescript", "lib", "_tsc.js"), target, 56_000)
        return target, "the first 56,000 lines of node_modules/typescript/lib/_tsc.js"
    if grammar == "typescript":
        return from_modules("typescript", "lib", "lib.dom.d.ts"), "node_modules/typescript/lib/lib.dom.d.ts"
    if grammar == "json":
        return from_modules("@biomejs", "biome", "configuration_schema.json"), "node_modules/@biomejs/biome/configuration_schema.json"
    if grammar == "python":
        target = os.path.join(corpus, "large-source-100000.py")
        if not os.path.exists(target):
            subprocess.run([sys.executable, os.path.join(root, "bench", "large_source.py"), "--lines=100000", target], check=True)
        return target, "bench/large_source.py --lines=100000"
    if grammar == "markdown":
        target = os.path.join(corpus, "readmes.md")
        if not os.path.exists(target):
            readmes = []
            for folder, folders, names in os.walk(modules):
                folders.sort()
                for name in sorted(names):
                    if name.lower() == "readme.md":
                        path = os.path.join(folder, name)
                        if os.path.getsize(path) > 20_000 and os.path.realpath(path) not in readmes:
                            readmes.append(os.path.realpath(path))
            with open(target, "wb") as out:
                for path in readmes[:60]:
                    with open(path, "rb") as data:
                        text = data.read()
                    out.write(text if text.endswith(b"\n") else text + b"\n")
                    out.write(b"\n")
        return target, "60 npm READMEs over 20 KB one after another"
    if grammar == "html":
        target = os.path.join(corpus, "cards.html")
        if not os.path.exists(target):
            with open(target, "w") as out:
                out.write("<!DOCTYPE html>\n<html>\n<head>\n<title>Cards</title>\n</head>\n<body>\n")
                for n in range(2000):
                    out.write(f'<div class="card" id="card-{n}">\n'
                              f'  <style>#card-{n} {{ color: #336699; margin: {n % 9}px; }}</style>\n'
                              f'  <h2>Card {n}</h2>\n'
                              f'  <p>The <em>card</em> number {n}, <a href="/cards/{n}">opened</a> below.</p>\n'
                              f'  <script>document.getElementById("card-{n}").addEventListener("click", () => open({n}));</script>\n'
                              f'</div>\n')
                out.write("</body>\n</html>\n")
        return target, "2,000 generated cards with inline scripts and styles"
    raise KeyError(grammar)


def gather(grammar):
    """(path, lines, where it came from) of the grammar's file."""
    spec = GENERATED[grammar]
    if spec is None:
        path, origin = fixed(grammar)
        return path, count_lines(path), origin
    name, suffixes, text = spec
    found = real_files(suffixes)
    if found:
        lines, path = found[0]
        return path, lines, "real: the smallest of at least 20,000 lines"
    target = os.path.join(corpus, name)
    if not os.path.exists(target):
        generate(target, *text)
    return target, count_lines(target), "generated"


grammars = [grammar for grammar in GENERATED if not only or grammar in only]
unknown = [name for name in only if name not in GENERATED]
if unknown:
    print(f"corpus-in-app: no grammar {', '.join(unknown)} (the grammars: {', '.join(GENERATED)})", file=sys.stderr)
    sys.exit(1)
files = {}
with open(os.path.join(corpus, "corpus.txt"), "w") as record:
    for grammar in grammars:
        path, lines, origin = gather(grammar)
        files[grammar] = (path, lines)
        record.write(f"{grammar}\t{lines}\t{path}\t{origin}\n")
        print(f"{grammar:20} {lines:7} lines  {path}  ({origin})", flush=True)
if list_only:
    sys.exit(0)

script = os.path.join(root, "bench", "app", "open-large-file-in-app.sh")
results = {}
for grammar in grammars:
    path, lines = files[grammar]
    out = os.path.join(corpus, "logs", f"{grammar}.json")
    log = os.path.join(corpus, "logs", f"{grammar}.log")
    if os.path.exists(out):
        os.remove(out)
    env = dict(os.environ, KEYS=keys, RUNS=runs, RESULTS=out)
    with open(log, "w") as output:
        done = subprocess.run([script, path], env=env, stdout=output, stderr=subprocess.STDOUT)
    if done.returncode == 0 and os.path.exists(out):
        with open(out) as data:
            results[grammar] = json.load(data)
        print(f"{grammar}: measured ({log})", flush=True)
    else:
        with open(log, errors="replace") as output:
            words = [line.strip() for line in output if line.strip()]
        results[grammar] = words[-1] if words else f"exit {done.returncode}"
        print(f"{grammar}: failed: {results[grammar]} ({log})", flush=True)


def spread(values, digits):
    ordered = sorted(values)
    middle = len(ordered) // 2
    median = ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2
    if len(values) == 1:
        return f"{values[0]:.{digits}f}"
    return f"{ordered[0]:.{digits}f} / {median:.{digits}f} / {ordered[-1]:.{digits}f}"


COLUMNS = [("key's own work (ms)", "own work a key (ms)", 2), ("frames a key", "frames a key", 1), ("a frame (ms)", "a frame (ms)", 2),
           ("longest stall typing (ms)", "longest stall typing (ms)", 0),
           ("longest turn typing, processor (ms)", "longest turn typing, processor (ms)", 1), ("open stall (ms)", "open stall (ms)", 0),
           ("first text (ms)", "first text (ms)", 0)]
print()
print(f"{keys} keys {os.environ.get('KEY_DELAY', '40')} ms apart, {runs} round(s) each" + ("; min / median / max" if runs != "1" else "")
      + "; stalls of 0 are below the app's 30 ms stall log")
header = ["grammar", "file", "lines", "build"] + [title for _, title, _ in COLUMNS]
print("| " + " | ".join(header) + " |")
print("|" + "---|" * len(header))
bare = []
for grammar in grammars:
    path, lines = files[grammar]
    shown = os.path.relpath(path, modules) if path.startswith(modules + os.sep) else path
    result = results[grammar]
    if isinstance(result, str):
        print(f"| {grammar} | {shown} | {lines:,} | | failed: {result} |")
        continue
    bare += result["anchors"].get("bare", [])
    for label in result["builds"]:
        cells = [grammar, shown, f"{lines:,}", label]
        for name, _, digits in COLUMNS:
            values = result["figures"].get(name, {}).get(label, [])
            cells.append(spread(values, digits) if values else "")
        print("| " + " | ".join(cells) + " |")
if bare:
    print(f"\nthe bare window's small repaint, every round of every file: {spread(bare, 2)} ms (min / median / max)")
PY
