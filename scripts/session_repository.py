"""The repository a random working session plays on (see session_driver.py):
files of several languages, a few of them large, and a history of commits,
made by one `git fast-import`; and git as another program runs it there."""

import os
import random
import subprocess

WORDS = ("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho sigma tau upsilon "
         "phi chi psi omega value count index total result buffer record entry").split()


def _source_text(rng, language, lines):
    """A file of `lines` lines that reads as `language`."""
    out = []
    for number in range(lines):
        a, b = rng.choice(WORDS), rng.choice(WORDS)
        if language == "py":
            out.append(f"def {a}_{number}({b}):\n    return {b} + {number}\n" if number % 5 == 0 else f"{a}_{number} = '{b}'\n")
        elif language in ("c", "cpp", "h"):
            out.append(f"int {a}_{number}(int {b}) {{ return {b} * {number}; }}\n")
        elif language == "js":
            out.append(f"const {a}{number} = ({b}) => {b} + {number};\n")
        elif language == "rs":
            out.append(f"fn {a}_{number}({b}: i32) -> i32 {{ {b} + {number} }}\n")
        elif language == "go":
            out.append(f"func {a}{number}({b} int) int {{ return {b} + {number} }}\n")
        elif language == "md":
            out.append(f"## {a} {number}\n\n{b} {a} {b}.\n\n" if number % 4 == 0 else f"- {a} {b} {number}\n")
        elif language == "json":
            out.append(f'  "{a}{number}": "{b}",\n')
        else:
            out.append(f"{a} {b} {number}\n")
    if language == "json":
        return "{\n" + "".join(out) + '  "end": true\n}\n'
    return "".join(out)


LANGUAGES = ("py", "c", "cpp", "h", "js", "rs", "go", "md", "json", "txt")


def make_repository(folder, files=240, commits=240, large=3, seed=7):
    """A git repository in `folder` (made here) with `files` files of
    several languages, `large` of them of a few hundred kilobytes, and a
    history of `commits` commits, written by one `git fast-import`. Returns
    the files' paths, relative to the folder, in a fixed order."""
    rng = random.Random(seed)
    os.makedirs(folder, exist_ok=True)
    paths = []
    for index in range(files):
        language = LANGUAGES[index % len(LANGUAGES)]
        folder_name = ("src", "lib", "docs", "tests", "tools")[index % 5]
        paths.append(f"{folder_name}/{rng.choice(WORDS)}_{index}.{language}")
    contents = {}
    for index, path in enumerate(paths):
        lines = 6000 if index < large else rng.randint(5, 60)
        contents[path] = _source_text(rng, path.rsplit(".", 1)[1], lines)
    stream = []
    when = 1700000000
    mark = 0
    for number in range(commits):
        changed = paths if number == 0 else rng.sample(paths[large:], rng.randint(1, 4))
        parts = []
        for path in changed:
            if number:
                contents[path] += f"// change {number}\n" if not path.endswith(".json") else ""
                if path.endswith(".json"):
                    contents[path] = contents[path].replace('"end": true', f'"end": {number}')
            data = contents[path].encode()
            parts.append(f"M 100644 inline {path}\ndata {len(data)}\n".encode() + data + b"\n")
        mark += 1
        message = f"change {number}".encode()
        header = (f"commit refs/heads/main\nmark :{mark}\n"
                  f"author Driver <driver@example.org> {when + number * 60} +0000\n"
                  f"committer Driver <driver@example.org> {when + number * 60} +0000\n"
                  f"data {len(message)}\n").encode() + message + b"\n"
        if number:
            header += f"from :{mark - 1}\n".encode()
        stream.append(header + b"".join(parts) + b"\n")
    git(folder, "init", "-q", "-b", "main")
    subprocess.run(["git", "fast-import", "--quiet"], cwd=folder, input=b"".join(stream), check=True)
    git(folder, "checkout", "-q", "-f", "main")
    return paths


def git(folder, *arguments, check=True):
    environment = dict(os.environ, GIT_AUTHOR_NAME="Other", GIT_AUTHOR_EMAIL="other@example.org",
                       GIT_COMMITTER_NAME="Other", GIT_COMMITTER_EMAIL="other@example.org")
    return subprocess.run(["git", "-c", "core.hooksPath=/dev/null"] + list(arguments), cwd=folder, env=environment,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=check)
