"""The random sessions' shadow model: what the driver knows each open
document and each chat draft should hold (what it typed, what other
programs wrote), and the checks of a report against it (see
session_driver.py)."""

import functools
import time


@functools.lru_cache(maxsize=1024)
def fnv1a64(data):
    """The app's digest of a tab's text (its report's `digest`)."""
    return fnv_extend("cbf29ce484222325", data)


def fnv_extend(digest, suffix):
    """The digest of a text whose digest is `digest` with `suffix` after it."""
    value = int(digest, 16)
    for byte in suffix:
        value = ((value ^ byte) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return f"{value:016x}"


def read_file(path):
    try:
        with open(path, "rb") as handle:
            return handle.read()
    except OSError:
        return None


def path_of(tab):
    """The file a document tab shows, as a path."""
    path = tab.get("path") or ""
    return path[len("file://"):] if path.startswith("file://") else path


class World:
    """What the driver knows the app should show: each open document's text
    (what was on disk when it opened, what was typed into it, what an
    outside program wrote over a clean one), with the texts it held before
    (which undo and redo may bring back)."""

    def __init__(self, session, files):
        self.session, self.files = session, files
        self.texts = {}      # path -> bytes the tab should hold
        self.history = {}    # path -> [bytes], every text it held
        self.loose = set()   # paths an undo or redo moved to one of its texts
        # Of those, the paths whose tab the app had marked as changed on disk
        # under its edits before the undo or redo: the tab keeps its text.
        self.kept = set()
        self.reloading = set()  # paths whose tabs may take their file's text
        # Paths whose clean tabs, none of them shown, another program changed:
        # a tab behind another reads its file again only once it shows, so
        # until then it holds the text it had (its only copy, should the file
        # go meanwhile).
        self.unread = set()
        self.closing = {}    # path -> "discard": a close this step answered so
        self.renamed = {}    # path -> where another program moved its file
        # path -> the texts its tabs held as they went, oldest first: Reopen
        # Closed Tab brings back the last tab closed with its text held, and
        # a tab that went by being reused for another file (a search match's
        # or `tamb FILE`'s open over it) was not closed, so an older one may
        # be the one that comes back.
        self.closed = {}
        self.typed_at = 0.0  # when keys last went into a document
        # Paths whose tabs hold their file's text as it was read, with
        # nothing typed since: such a tab may take its file's new text when
        # it reads the file again, even while it was shown as modified
        # because its file was gone (deleted, then made again).
        self.pristine = set()
        self.terminals = False
        # Whether a line went to the stand-in agent: its chat's process runs
        # on after the turn, and a quit hands it to the keeper with the
        # shells, for the next launch to take back.
        self.agents = False
        # Each chat tab's draft (by the tab's id): what was typed into its
        # composer. Keys aimed at one chat reach no other; a step that may
        # change a draft as the user meant (a click on Send, Tab taking a
        # suggestion) lets every draft be learned again.
        self.drafts = {}
        self.drafts_loose = False
        # Paths whose every tab the last check saw clean (not marked as
        # edited): a close of such a tab, its file on disk, loses nothing,
        # even when the tab, behind another, had not yet read a newer text
        # another program (or git) wrote there.
        self.last_clean = set()
        # path -> the digest of its tab's text when last seen clean: its
        # saved text. Whether inline blame is on (Ctrl+Alt+B flips it).
        self.saved, self.blame = {}, False

    def set_text(self, path, text):
        self.texts[path] = text
        self.history.setdefault(path, []).append((fnv1a64(text), text, b""))

    def typed(self, path, base, keys):
        """`keys` typed at the end of `base`: undo may stop after any of them."""
        self.texts[path] = base + keys
        self.pristine.discard(path)
        digest = fnv1a64(base)
        entries = self.history.setdefault(path, [])
        for index in range(len(keys)):
            digest = fnv_extend(digest, keys[index:index + 1])
            entries.append((digest, base, keys[:index + 1]))
        self.typed_at = time.monotonic()

    def held(self, path, digest):
        """The text of `path` with that digest it held once, or None."""
        for entry_digest, base, suffix in reversed(self.history.get(path, [])):
            if entry_digest == digest:
                return base + suffix
        return None

    def moves_of(self, path):
        """`path` and where other programs moved its file since, in order
        (a tab follows its file, maybe a moment after the move)."""
        chain = [path]
        while chain[-1] in self.renamed and self.renamed[chain[-1]] not in chain:
            chain.append(self.renamed[chain[-1]])
        return chain

    def follow(self, path, open_paths=()):
        """A tab now at `path` that followed its file there from where
        another program moved it: the text it holds goes with it. A tab
        still open at the old path (the file made there again and opened)
        keeps its own text: the tab at `path` is another one."""
        followed = [old for old in self.texts if old != path and old not in open_paths and path in self.moves_of(old)]
        if path in self.texts or not followed:
            return
        self.set_text(path, self.texts.pop(followed[0]))
        self.history[path] = self.history.pop(followed[0], []) + self.history.get(path, [])[:-1]
        # So do its marks (an undo pressed while the tab stood at the old name).
        for marks in [m for m in (self.pristine, self.unread, self.loose, self.kept, self.reloading) if followed[0] in m]:
            marks.discard(followed[0])
            marks.add(path)
        self.saved.update({path: self.saved.pop(followed[0])} if followed[0] in self.saved else {})

    def outside_wrote(self, path, data, report):
        """Another program wrote `data` over the file of `path`, whose tabs
        are all clean: a tab shown reads it at once, the others when they
        show."""
        if any(path_of(t) == path and t.get("shown") for _, t in report.document_tabs()):
            self.set_text(path, data)
            self.unread.discard(path)
        else:
            # Read again by then, a relaunch's tab holds the new text.
            self.unread.add(path)
            self.history.setdefault(path, []).append((fnv1a64(data), data, b""))

    def unsaved(self, path):
        # An empty document at a path with no file holds nothing to lose (a
        # new one, or one behind another whose file came and went unread).
        if self.texts.get(path) == b"" and read_file(path) is None:
            return False
        return self.texts.get(path) != read_file(path)


def document_problem(world, report):
    """Why a document tab does not show what the model says it holds, or
    None; the model learns tabs opened meanwhile (from disk) and what undo
    and redo chose."""
    seen = set()
    # Paths a shown tab holds: their text is the one the model follows.
    fronted = {path_of(tab) for _, tab in report.document_tabs() if tab.get("shown") or tab.get("modified")}
    open_paths = {path_of(tab) for _, tab in report.document_tabs()}
    for window, tab in report.document_tabs():
        path = path_of(tab)
        seen.add(path)
        if tab.get("binary"):
            # Shown as an image or as bytes: the tab holds none of the file
            # as text, and nothing typed reaches it.
            world.texts.pop(path, None)
            continue
        digest = tab.get("digest")
        disk = read_file(path)
        world.follow(path, open_paths)
        if path not in world.texts:
            # A new tab holds its file's text, or, reopened, the text its tab
            # held when it closed.
            closed = next((text for text in reversed(world.closed.get(path, [])) if digest == fnv1a64(text)), None)
            if closed is not None:
                world.set_text(path, closed)
            elif disk is None:
                return f"a tab of {path} that the driver never saw open holds text with no file"
            elif digest != fnv1a64(disk):
                return f"the newly shown tab of {path} does not hold the file's text ({tab.get('length')} bytes, file {len(disk)})"
            else:
                world.set_text(path, disk)
        expected = world.texts[path]
        if not tab.get("shown") and not tab.get("modified"):
            # A clean tab behind another reads its file again when it is
            # shown: until then it may hold any text it held before.
            if path in world.unread and disk is not None and digest == fnv1a64(disk) and digest != fnv1a64(expected):
                # It read its file all the same (restored by a relaunch).
                world.set_text(path, disk)
                world.unread.discard(path)
            elif digest != fnv1a64(expected) and path in world.reloading and disk is not None and digest == fnv1a64(disk):
                # It read its file: a question's "Discard My Changes" answered
                # this step reaches every copy of it.
                world.set_text(path, disk)
            elif digest != fnv1a64(expected) and path in world.pristine and disk is not None and digest == fnv1a64(disk):
                world.set_text(path, disk)
            elif digest != fnv1a64(expected) and world.held(path, digest) is None:
                return f"the clean tab of {path} behind another holds a text it never held ({tab.get('length')} bytes)"
            elif digest != fnv1a64(expected) and path not in fronted:
                # An older text it held, the file's then: the one it keeps
                # should its file go before it is shown and reads it again.
                world.texts[path] = world.held(path, digest)
            # Nothing typed into a clean tab: it may take its file's text.
            world.pristine.add(path)
            # Its file gone, the tab holds the only copy of its text, which a
            # quit keeps only when the tab says so.
            if disk is None and digest != fnv1a64(b""):
                return f"the tab of {path} behind another is shown saved but its file is gone"
            continue
        if path in world.unread and disk is not None and digest == fnv1a64(disk):
            # Shown at last (or read again all the same), it holds its file.
            world.set_text(path, disk)
            world.unread.discard(path)
        elif path in world.unread and tab.get("shown") and disk is not None and not tab.get("modified"):
            return f"the clean tab of {path} shows but has not read its file again ({tab.get('length')} bytes, file {len(disk)})"
        if digest != fnv1a64(expected):
            if path in world.reloading and disk is not None and digest == fnv1a64(disk):
                world.set_text(path, disk)
            elif path in world.pristine and disk is not None and digest == fnv1a64(disk):
                # Nothing typed into it: it read its file again (a file
                # deleted and made again, by a reset or a stash).
                world.set_text(path, disk)
            elif path in world.loose and world.held(path, digest) is not None:
                world.texts[path] = world.held(path, digest)
            elif path in world.loose and path not in world.kept and not tab.get("modified") and disk is not None \
                    and digest == fnv1a64(disk):
                # An undo or redo back to the text last read or saved leaves
                # a clean tab, which takes a change of its file still on its
                # way (written outside before the app had marked the tab).
                world.set_text(path, disk)
            elif path in world.loose:
                return f"after undo/redo {path} holds a text it never held ({tab.get('length')} bytes)"
            else:
                return (f"the tab of {path} in {window.get('title')!r} holds {tab.get('length')} bytes, not the {len(expected)} "
                        f"the driver put there{' (it matches the file)' if disk is not None and digest == fnv1a64(disk) else ''}")
        if not tab.get("modified") and disk is not None and digest != fnv1a64(disk):
            return f"the tab of {path} is shown saved but differs from the file ({tab.get('length')} bytes, file {len(disk)})"
        if tab.get("modified") is False and disk is None and digest != fnv1a64(b""):
            return f"the tab of {path} is shown saved but its file is gone"
        if not tab.get("modified") and disk is not None and digest == fnv1a64(disk):
            world.pristine.add(path)
    for path in list(world.texts):
        if path in seen:
            continue
        # A tab that followed its file to where another program moved it
        # may have been closed there before any check saw it at its new
        # name: the close answered there, or the save made there, is this
        # text's.
        moves = world.moves_of(path)
        closed_at = next((moved for moved in reversed(moves) if moved in world.closing), moves[-1])
        answer = world.closing.get(closed_at)
        unsaved = world.unsaved(path) and (len(moves) == 1 or world.texts[path] != read_file(moves[-1]))
        if unsaved and answer != "discard" and not (path in world.last_clean and read_file(path) is not None):
            return f"the tab of {path} is gone with its unsaved text ({len(world.texts[path])} bytes)"
        world.closed.setdefault(closed_at, []).append(world.texts.pop(path))
        world.history.pop(path, None)
        world.unread.discard(path)
        world.pristine.discard(path)
    modified = {path_of(tab) for _, tab in report.document_tabs() if tab.get("modified")}
    world.last_clean = seen - modified
    world.saved.update({path_of(tab): tab.get("digest") for _, tab in report.document_tabs() if not tab.get("modified")})
    return None


def chat_problem(world, report):
    """Why a chat tab's draft is not what was typed into it, or None; the
    model learns the drafts of chat tabs it has not seen."""
    for window in report.windows:
        for tab in window.get("tabs") or []:
            if tab.get("kind") != "assistant" or "draft" not in tab or not tab.get("id"):
                continue
            expected = world.drafts.get(tab["id"])
            if world.drafts_loose or expected is None:
                # A click on Send sent the draft that is gone: the chat had
                # a line sent, and its agent may be kept through a quit.
                if world.drafts_loose and expected and not tab["draft"]:
                    world.agents = True
                world.drafts[tab["id"]] = tab["draft"]
            elif tab["draft"] != expected:
                return (f"the draft of the chat tab {tab.get('title')!r} in pane {tab.get('pane')} of {window.get('title')!r} "
                        f"is {tab['draft']!r}, not the {expected!r} typed into it")
    return None
