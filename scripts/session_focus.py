"""Where the keyboard is, against where a user can type: the session
driver's check of the holder of the keys, after every step, on the
instance socket's `windows` report (see session_driver.py)."""


# The name the window's report gives a pane's own place for the keyboard,
# which holds it while the pane shows no tab.
EMPTY_PANE = "paneColumn"


def terminal_with_keys(window):
    """The terminal tab of `window` whose shell a key typed now reaches, or
    None. By the terminal's own view: its keyboard holder is a plain
    QWidget, as are the title band's buttons that Tab stops at (a pane's +
    beside the terminal it shows)."""
    for tab in (window or {}).get("tabs") or []:
        if tab.get("kind") == "terminal" and ((tab.get("terminal") or {}).get("view") or {}).get("keyboard"):
            return tab
    return None


def focus_problem(session, report):
    """Why the keyboard is not where a user can type, or None."""
    if report.answer.get("popups") or report.answer.get("alerts"):
        return None
    window = report.active_window()
    if window is None:
        return f"no window of tamb's is active (keyboardWindow {report.answer.get('keyboardWindow')!r})"
    if not window.get("focusClass"):
        return f"nothing in the active window {window.get('title')!r} holds the keyboard"
    if not window.get("focusVisible"):
        return f"the keyboard is in a hidden {window.get('focusClass')} ({window.get('focus')!r}) of {window.get('title')!r}"
    # A widget of no class and no name of its own is a place a key lands
    # only as the terminal whose shell takes the keys, or as a control the
    # user can tell by its label (a title band's + or sidebar toggle, a
    # chat's pill), which shows its ring and acts on Space and Return. A
    # bare container with the keyboard takes no text and shows nothing.
    if window.get("focusClass") == "QWidget" and not window.get("focus") and not window.get("focusLabel") \
            and not terminal_with_keys(window):
        return (f"the keyboard is on an unnamed plain QWidget of {window.get('title')!r} (held in "
                f"{' < '.join(window.get('focusHolders') or []) or 'the window'}): no key typed now lands there")
    # An editor's text (a class of no name of its own) with the keyboard
    # while the active pane shows nothing: the keys go to another pane than
    # the one the window acts on.
    # (The sidebar's lists are scroll areas too, by their own names and in
    # no pane.)
    if window.get("focusClass") == "QAbstractScrollArea" and not window.get("focus") and window.get("focusPane") is not None \
            and not any(t.get("activeInActivePane") for t in window.get("tabs") or []):
        return f"the keyboard is in an editor while the active pane of {window.get('title')!r} is empty"
    # An editor's text (no name of its own either; a chat's composer has
    # one) with the keyboard while the active pane shows a chat or a
    # terminal: the keys edit a file of another pane.
    front = [t for t in window.get("tabs") or [] if t.get("activeInActivePane")]
    if window.get("focusClass") == "QAbstractScrollArea" and not window.get("focus") and front and front[0].get("kind") in ("assistant", "terminal"):
        return f"the keyboard is in an editor while the active pane of {window.get('title')!r} shows a {front[0].get('kind')}"
    # A terminal of another pane with the keyboard while the active pane
    # shows a document: the keys go to the shell, the commands to the file.
    tabs = window.get("tabs") or []
    holder = terminal_with_keys(window)
    if holder and not holder.get("activeInActivePane") and any(t.get("activeInActivePane") and t.get("kind") == "document"
                                                               for t in tabs):
        return f"a terminal of another pane holds the keyboard while the active pane of {window.get('title')!r} shows a document"
    # An empty pane with the keyboard while the active pane shows a tab:
    # the keys go nowhere while the window acts on another pane.
    if window.get("focus") == EMPTY_PANE and front:
        return f"the keyboard is in an empty pane while the active pane of {window.get('title')!r} shows a {front[0].get('kind')}"
    # A pane dragged down to its label shows none of its content: a key
    # typed into it goes where the user cannot see.
    if window.get("focusPane") is not None and any(t.get("pane") == window["focusPane"] and t.get("collapsed") for t in tabs):
        return (f"the keyboard is in pane {window['focusPane']} ({window.get('focusClass')} {window.get('focus')!r}) of "
                f"{window.get('title')!r}, which shows only its label")
    # Any view of a pane other than the active one with the keyboard: the
    # keys go to one pane while the window's commands act on another.
    active = {t.get("pane") for t in front}
    if window.get("focusPane") is not None and active and window["focusPane"] not in active:
        return (f"the keyboard is in pane {window['focusPane']} ({window.get('focusClass')} {window.get('focus')!r}) while the "
                f"active pane of {window.get('title')!r} is pane {min(active)}, which shows a {front[0].get('kind')}")
    shown = session.display_focus_name()
    if shown != window.get("title"):
        return f"the display gives the keys to {shown!r}, not to the active window {window.get('title')!r}"
    return None
