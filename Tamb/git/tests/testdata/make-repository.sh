#!/bin/bash
# Builds a real repository for the git tests.
#   make-repository.sh <scenario> <folder>
# The folder is created; the repository's work tree is <folder>/repo unless
# the scenario says otherwise. Identity and dates are fixed through the
# environment; no global or system configuration is read or written.
set -euo pipefail

scenario=$1
top=$2
mkdir -p "$top"
cd "$top"

export GIT_CONFIG_NOSYSTEM=1
export GIT_CONFIG_GLOBAL=/dev/null
export GIT_AUTHOR_NAME="Fixture Author" GIT_AUTHOR_EMAIL="author@example.com"
export GIT_COMMITTER_NAME="Fixture Author" GIT_COMMITTER_EMAIL="author@example.com"
export GIT_AUTHOR_DATE="2024-01-02T03:04:05Z" GIT_COMMITTER_DATE="2024-01-02T03:04:05Z"
export GIT_EDITOR=true GIT_SEQUENCE_EDITOR=true GIT_MERGE_AUTOEDIT=no

g() { git -c init.defaultBranch=main -c advice.detachedHead=false -c core.autocrlf=false "$@"; }

new_repo() {
    g init -q "$1"
    cd "$1"
}

commit_all() {
    g add -A
    g commit -q -m "$1"
}

case "$scenario" in
empty)
    new_repo repo
    ;;

changes)
    # Every kind of change the status readers distinguish, at the top and
    # in a subfolder.
    new_repo repo
    mkdir -p sub/deep docs
    for f in staged.txt unstaged.txt both.txt gone.txt gone-staged.txt renamed-from.txt sub/inner.txt sub/deep/leaf.txt docs/readme.md; do
        printf 'line one\nline two\n' > "$f"
    done
    commit_all "initial"
    echo change >> staged.txt && g add staged.txt
    echo change >> unstaged.txt
    echo change >> both.txt && g add both.txt && echo again >> both.txt
    rm gone.txt
    g rm -q gone-staged.txt
    g mv renamed-from.txt renamed-to.txt
    printf 'new\n' > added.txt && g add added.txt
    printf 'new\n' > added-then-edited.txt && g add added-then-edited.txt && echo more >> added-then-edited.txt
    echo change >> sub/inner.txt
    echo change >> sub/deep/leaf.txt && g add sub/deep/leaf.txt
    printf 'x\n' > untracked.txt
    printf 'x\n' > sub/untracked-in-sub.txt
    mkdir -p newfolder && printf '1\n' > newfolder/a.txt && printf '2\n' > newfolder/b.txt && printf '3\n' > newfolder/skip.log
    printf '*.log\n' > newfolder/.gitignore
    # newfolder holds a.txt, b.txt and its own .gitignore: three untracked files.
    mkdir -p big
    for i in $(seq 1 201); do printf '%s\n' "$i" > "big/file-$i.txt"; done
    mkdir -p 'star*'
    printf 'x\n' > 'star*/inside.txt'
    printf 'x\n' > "$(printf 'bad-\377-name.txt')"
    ;;

conflict)
    # Unmerged entries: UU (both modified), AA (both added), UD (deleted by them).
    new_repo repo
    printf 'base\n' > both-modified.txt
    printf 'base\n' > deleted-by-them.txt
    commit_all "base"
    g checkout -q -b other
    printf 'other\n' > both-modified.txt
    printf 'other\n' > both-added.txt
    g rm -q deleted-by-them.txt
    commit_all "other side"
    g checkout -q main
    printf 'main\n' > both-modified.txt
    printf 'main\n' > both-added.txt
    printf 'main change\n' > deleted-by-them.txt
    commit_all "main side"
    g merge -q other >/dev/null 2>&1 || true
    ;;

worktree)
    new_repo repo
    printf 'x\n' > file.txt
    commit_all "initial"
    g worktree add -q ../linked -b linked-branch
    ;;

submodule)
    new_repo lib
    printf 'lib\n' > lib.txt
    commit_all "lib"
    cd "$top"
    new_repo repo
    printf 'x\n' > file.txt
    commit_all "initial"
    g -c protocol.file.allow=always submodule --quiet add ../lib lib
    commit_all "add lib"
    ;;

rebase)
    # A rebase of "topic" onto main that stopped at its second of three
    # commits; origin/main names the same commit as main.
    new_repo repo
    printf 'base\n' > file.txt
    commit_all "base"
    g checkout -q -b topic
    printf 'topic 1\n' > one.txt && commit_all "topic 1"
    printf 'topic 2\n' > file.txt && commit_all "topic 2"
    printf 'topic 3\n' > three.txt && commit_all "topic 3"
    g checkout -q main
    printf 'main\n' > file.txt && commit_all "main"
    g update-ref refs/remotes/origin/main main
    g checkout -q topic
    g rebase main >/dev/null 2>&1 || true
    ;;

am)
    new_repo repo
    printf 'base\n' > file.txt
    commit_all "base"
    g checkout -q -b patches
    printf 'patched\n' > file.txt && commit_all "patch one"
    printf 'new\n' > other.txt && commit_all "patch two"
    g format-patch -q -2 -o ../patches
    g checkout -q main
    printf 'conflicting\n' > file.txt && commit_all "conflicting"
    g am -q ../patches/*.patch >/dev/null 2>&1 || true
    ;;

merge|cherry-pick|revert)
    new_repo repo
    printf 'base\n' > file.txt
    commit_all "base"
    g checkout -q -b other
    printf 'other\n' > file.txt && commit_all "Other side of the story"
    g checkout -q main
    printf 'main\n' > file.txt && commit_all "main side"
    case "$scenario" in
    merge) g merge other >/dev/null 2>&1 || true ;;
    cherry-pick) g cherry-pick other >/dev/null 2>&1 || true ;;
    revert)
        printf 'later\n' > file.txt && commit_all "later"
        g revert --no-edit HEAD~1 >/dev/null 2>&1 || true
        ;;
    esac
    ;;

bisect)
    new_repo repo
    for i in 1 2 3 4; do printf '%s\n' "$i" > file.txt && commit_all "commit $i"; done
    g bisect start HEAD HEAD~3 >/dev/null
    ;;

detached)
    # HEAD detached at a commit with two tags.
    new_repo repo
    printf 'x\n' > file.txt && commit_all "first"
    printf 'y\n' > file.txt && commit_all "second"
    g tag v1.0
    g tag -a -m "release" release-1
    g checkout -q --detach HEAD
    ;;

upstream)
    # main two commits ahead of origin/main and one behind it.
    new_repo repo
    printf 'x\n' > file.txt && commit_all "first"
    g checkout -q -b remote-side
    printf 'r\n' > remote.txt && commit_all "remote"
    g checkout -q main
    g remote add origin https://example.invalid/upstream.git
    g update-ref refs/remotes/origin/main remote-side
    g branch -q -D remote-side
    g branch -q --set-upstream-to=origin/main main
    printf 'a\n' > a.txt && commit_all "ahead 1"
    printf 'b\n' > b.txt && commit_all "ahead 2"
    echo change >> file.txt
    printf 'n\n' > new.txt
    ;;

ignore)
    # Nested ignore files with negation, classes, anchors and "**".
    new_repo repo
    cat > .gitignore <<'EOF'
# comment
*.log
!keep.log
/root-only.txt
build/
doc/*.txt
**/cache
a/**/b
*.[oa]
\#hash
\!bang
trailing.txt   
crlf.txt
Mixed.CASE
EOF
    printf 'crlf.txt\r\n' >> .gitignore
    mkdir -p sub/deeper doc/sub build/x a/x/y vendor/keep cache deep/cache
    cat > sub/.gitignore <<'EOF'
!important.log
*.tmp
deeper/
EOF
    cat > vendor/.gitignore <<'EOF'
*
!keep/
!keep/**
EOF
    for f in a.log keep.log important.log sub/a.log sub/important.log sub/x.tmp sub/deeper/file.txt \
             root-only.txt sub/root-only.txt build/x/out.o build-file doc/x.txt doc/sub/x.txt \
             cache/c deep/cache/c a/b a/x/b a/x/y/b main.o lib.a lib.c '#hash' '!bang' 'trailing.txt' \
             crlf.txt mixed.case Mixed.CASE vendor/thing.txt vendor/keep/kept.txt plain.txt; do
        mkdir -p "$(dirname "$f")"
        printf 'x\n' > "$f"
    done
    ;;

history)
    # A small history: a root commit, co-author trailers, a binary file, a
    # rename, spaced and non-UTF-8 names, CRLF text, a merge and tags. Each
    # commit is one day after the one before.
    day=1
    next_day() {
        export GIT_AUTHOR_DATE="2024-02-0${day}T10:00:00Z" GIT_COMMITTER_DATE="2024-02-0${day}T10:00:00Z"
        day=$((day + 1))
    }
    new_repo repo
    next_day
    printf 'alpha\nbeta\ngamma\n' > file.txt
    commit_all "Root commit"
    next_day
    printf 'delta\n' >> file.txt
    g add -A
    g commit -q -F - <<'MSG'
Pair work on the file

Some explanation.

Co-authored-by: Bob Builder <bob@example.com>
co-authored-by: Bob Builder <other@example.com>
CO-AUTHORED-BY: Carol Singer
<carol@example.com>
Co-authored-by: Fixture Author <author@example.com>
MSG
    next_day
    printf '\211PNG\r\n\032\n\000\001\002' > image.png
    printf 'spaced\n' > 'with space.txt'
    printf 'odd\n' > "$(printf 'bad-\377-name.txt')"
    printf 'one\r\ntwo\r\nthree\r\n' > crlf.txt
    printf 'Upper\n' > Upper.txt
    commit_all "Add assorted files"
    next_day
    g mv 'with space.txt' 'renamed space.txt'
    printf '\211PNG\r\n\032\n\000\003\004' > image.png
    commit_all "Rename and change the image"
    g checkout -q -b side
    next_day
    printf 'side\n' > side.txt
    commit_all "Side work"
    g checkout -q main
    next_day
    printf 'main\n' > main.txt
    commit_all "Main work"
    next_day
    g merge -q --no-ff -m "Merge side" side
    g tag light
    g tag -a -m "annotated" heavy
    g commit -q --allow-empty -m "Empty change"
    ;;

branches)
    # A bare remote and local branches ahead, behind, gone and merged; a
    # branch named like a tracked file; tags of one date; packed refs and a
    # linked work tree.
    g init -q --bare remote.git
    new_repo repo
    printf 'x\n' > file.txt
    printf 'notes\n' > notes
    commit_all "first"
    g remote add origin ../remote.git
    g push -q origin main
    g branch merged-topic
    g branch notes
    g branch behind-branch
    g push -q origin main:refs/heads/gone-branch
    g branch gone-branch origin/gone-branch 2>/dev/null || g branch --track gone-branch origin/gone-branch
    printf 'y\n' >> file.txt
    commit_all "second"
    g push -q origin main:refs/heads/behind-branch
    g fetch -q origin
    g branch -q --set-upstream-to=origin/behind-branch behind-branch
    g branch -q --set-upstream-to=origin/gone-branch gone-branch
    g push -q origin --delete gone-branch
    g fetch -q --prune origin
    g remote set-head origin main
    g branch -q --set-upstream-to=origin/main main
    g checkout -q -b alpha
    printf 'a\n' > alpha.txt
    commit_all "alpha work"
    g checkout -q main
    g tag light
    g tag -a -m "annotated" heavy
    g pack-refs --all
    g worktree add -q ../linked -b linked-branch
    ;;

*)
    echo "unknown scenario: $scenario" >&2
    exit 2
    ;;
esac
