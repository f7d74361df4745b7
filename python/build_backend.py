"""The package's build backend: setuptools', once the Python building the
package is known to have what it needs (pyproject.toml names this module).

A Python without setuptools, or without the wheel package where setuptools
does not build wheels itself, would otherwise fail with a message that does
not say what to do ("invalid command 'bdist_wheel'").
"""

import importlib.util
import sys


def _missing():
    if importlib.util.find_spec("setuptools") is None:
        return ["setuptools", "wheel"] if importlib.util.find_spec("wheel") is None else ["setuptools"]
    if importlib.util.find_spec("wheel") is None:
        # setuptools 70.1 and later build wheels themselves.
        if importlib.util.find_spec("setuptools.command.bdist_wheel") is None:
            return ["wheel"]
    return []


_needed = _missing()
if _needed:
    sys.exit(
        f"textfilter is built with the system Python's setuptools and wheel, and "
        f"{sys.executable} has no {' and no '.join(_needed)}.\n"
        "Install it with /usr/bin/python3 (Debian's python3-setuptools and python3-wheel),\n"
        "in a virtual environment that sees the system's packages:\n"
        "    /usr/bin/python3 -m venv --system-site-packages VENV\n"
        "    VENV/bin/pip install --no-build-isolation --no-index ./python\n"
    )

from setuptools.build_meta import *  # noqa: E402,F401,F403  the backend itself
