"""The option names of each attribute, read from the expander's option tables
(memoed_proc_macro/core/src/<attribute>/options.def), the one place they are
written: the matrix writes no option the attribute does not have.
"""

import re
from pathlib import Path

CORE_SRC = Path(__file__).resolve().parents[2] / "memoed_proc_macro" / "core" / "src"
ATTRIBUTES = ("memoed", "once", "io_memoed")

_ROW = re.compile(r"^MEMOED_OPTION\((\w+),\s*(\w+)\)", re.M)
# The key of each `key`, `key = value` of an option list (values may hold
# commas inside strings, which are skipped whole).
_KEY = re.compile(r'(?:^|,)\s*(\w+)\s*(?:=\s*(?:r#*"(?:.|\n)*?"#*|"(?:\\.|[^"\\])*"|[^,]*))?', re.S)


def option_keys(attr):
    """The keys of the attribute's options, in declaration order."""
    return [m.group(1) for m in _ROW.finditer((CORE_SRC / attr / "options.def").read_text())]


def keys_in(options):
    """The option keys written in an option list such as `time = 100, result`."""
    return [m.group(1) for m in _KEY.finditer(options) if m.group(1)]


def unknown_options(attr, options):
    """The keys in `options` that the attribute does not have."""
    known = set(option_keys(attr))
    return [key for key in keys_in(options) if key not in known]
