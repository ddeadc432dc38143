#!/bin/sh
# Collects the notices of the components the Linux build ships (compiled in
# or linked) into Tamb/shell/resources/notices/, from the texts the projects
# and their Debian packagers publish. Run from the checkout's root after
# scripts/setup.sh; the results are committed.
set -eu
out=Tamb/shell/resources/notices
mkdir -p "$out"
mit() { # copyright line, file
    printf '%s\n\n' "$1" > "$2"
    cat >> "$2" <<'MIT'
Permission is hereby granted, free of charge, to any person obtaining a copy of this software and associated documentation files (the "Software"), to deal in the Software without restriction, including without limitation the rights to use, copy, modify, merge, publish, distribute, sublicense, and/or sell copies of the Software, and to permit persons to whom the Software is furnished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in all copies or substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.
MIT
}
mit "Copyright (c) 2014 Max Brunsfeld" "$out/tree-sitter-grammars.txt"
printf '\nThe grammars that Tamb includes come from their own projects, each under its own licence, mostly MIT; the terms above are those of the JavaScript grammar.\n' >> "$out/tree-sitter-grammars.txt"
{ printf 'Copyright (C) The Qt Company Ltd. and other contributors.\n\nQt is used under the GNU Lesser General Public License, version 3.\n\n'; cat /usr/share/common-licenses/LGPL-3; } > "$out/qt.txt"
cp /usr/share/doc/libcmark-gfm0.29.0.gfm.6/copyright "$out/cmark-gfm.txt"
mit "$(sed -n 3p node_modules/@glint/tsserver-plugin/LICENSE)" "$out/glint.txt"
printf '\nThe TypeScript-server plug-in that Tamb keeps among its resources lets the TypeScript language server read a Glimmer template; it drives the checkout'"'"'s own Glint type-checker, which Tamb does not include.\n' >> "$out/glint.txt"
mit "Copyright (c) 2013-2022 Niels Lohmann <https://nlohmann.me>" "$out/nlohmann-json.txt"
{ cat /usr/share/doc/libsecret-1-0/copyright; printf '\n'; cat /usr/share/common-licenses/LGPL-2.1; } > "$out/libsecret.txt"
{ cat /usr/share/doc/libsystemd0/copyright; printf '\n'; cat /usr/share/common-licenses/LGPL-2.1; } > "$out/libsystemd.txt"
cp /usr/share/doc/libvterm0/copyright "$out/libvterm.txt"
cp /usr/share/doc/libxcb1/copyright "$out/libxcb.txt"
mit "Copyright (c) 2018-2024 Max Brunsfeld" "$out/tree-sitter.txt"
