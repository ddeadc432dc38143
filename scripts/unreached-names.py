#!/usr/bin/env python3
"""Shortens demangled C++ names from standard input to the form a reader
writes: std::string for std::basic_string<char, ...>, containers without
their allocator, comparator or hash defaults, no [abi:cxx11] tags."""
import re
import sys

DEFAULTS = ("std::allocator<", "std::less<", "std::hash<", "std::equal_to<", "std::char_traits<", "std::default_delete<")


def closing(text, start):
    """The index just past the '>' that closes the '<' at text[start - 1]."""
    depth = 1
    index = start
    while index < len(text) and depth:
        if text[index] == "<":
            depth += 1
        elif text[index] == ">":
            depth -= 1
        index += 1
    return index


def shorten(name):
    name = name.replace("[abi:cxx11]", "").replace("std::__cxx11::", "std::")
    name = name.replace("std::basic_string<char>", "std::string")
    changed = True
    while changed:
        changed = False
        for default in DEFAULTS:
            at = name.find(", " + default)
            if at < 0:
                continue
            end = closing(name, at + 2 + len(default))
            name = name[:at] + name[end:]
            changed = True
    name = re.sub(r"\s+>", ">", name)
    name = name.replace("std::basic_string<char>", "std::string")
    return name.replace("std::basic_string_view<char>", "std::string_view")


for line in sys.stdin:
    print(shorten(line.rstrip("\n")))
