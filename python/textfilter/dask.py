"""Convert a corpus to UTF-8 on a Dask cluster.

::

    from textfilter.dask import convert

    report = convert("corpus/**/*.txt", "utf8/")                  # this machine
    report = convert(paths, "utf8/", client="tcp://head:8786")     # a running cluster
    failed = [r for r in report if r.error]

Each input is converted by one task, to its path below what was named, as
``textfilter --output-dir`` does (it follows the command's rule, in
``man textfilter``): a file named goes to its base name below the output
folder (``a/x.txt`` and ``/data/x.txt`` both become ``OUT/x.txt``, and two
such inputs are refused), a file found below a folder named with
``recursive`` to its path below that folder. Every output is written to
a temporary name beside it and renamed into place once converted, so a task
that is run again after its worker was lost never leaves a partial or doubled
file; temporary files that a killed worker left are removed by the next run
(and at the end of this one). Inputs and the output folder must be reachable
under the same paths from this process and from every worker (a shared file
system on a real cluster).

From a shell::

    python3 -m textfilter.dask [--scheduler ADDRESS] [-r] --output-dir DIR FILE...
"""

import argparse
import asyncio
import contextlib
import dataclasses
import glob
import importlib
import logging
import os
import stat
import sys
import tempfile
import time
from typing import Iterable, List, Optional, Tuple, Union

from . import _core

__all__ = ["Record", "WorkerSetupError", "convert", "main", "output_path"]

@dataclasses.dataclass(frozen=True)
class Record:
    """What happened to one input."""

    input: str
    """The input path, as given."""
    output: str
    """Where its text went (or would have gone)."""
    encoding: Optional[str] = None
    """The encoding it was read in (None when it failed before that)."""
    confidence: Optional[int] = None
    """How sure identification was, 0 to 100 (100 for a named encoding)."""
    bytes_in: int = 0
    bytes_out: int = 0
    damage: int = 0
    """U+FFFD written for bytes its encoding could not read (not those of the text)."""
    first_damage: Optional[int] = None
    """The input offset of the first of them; None when there is none."""
    seconds: float = 0.0
    """Time the conversion took on its worker."""
    error: Optional[str] = None
    """Why it failed, in the command's words; None when converted."""


def output_path(path: str, output_dir: str) -> str:
    """Where ``textfilter --output-dir OUTPUT_DIR`` writes the text of *path*,
    a file named: its base name below the folder.

    Raises ValueError for a path that names no file (``a/``, ``..``).
    """
    name = os.fspath(path).rsplit("/", 1)[-1]
    if name in ("", ".", ".."):
        raise ValueError(f"{path}: not a file name")
    return os.path.join(output_dir, name)


def _expand(paths) -> List[str]:
    if isinstance(paths, (str, os.PathLike)):
        pattern = os.fspath(paths)
        found = sorted(glob.glob(pattern, recursive=True))
        return [p for p in found if not os.path.isdir(p)] or [pattern]
    return [os.fspath(p) for p in paths]


def _walk(folder: str, output_dir: str) -> List[Tuple[str, str]]:
    """The regular files below folder, each with its path below it.

    As the command's -r walks: names sorted, links to folders not followed (a
    link loop is harmless), FIFOs, sockets and devices left alone (reading one
    would block), and neither the output folder nor temporary outputs taken.
    """
    try:
        skip = os.stat(output_dir)
    except OSError:
        skip = None
    found = []

    def visit(path: str, relative: str) -> None:
        try:
            names = sorted(os.listdir(path))
        except OSError:
            found.append((path, relative))  # converting it says why it cannot be read
            return
        for name in names:
            inner = os.path.join(path, name)
            if _core.is_temporary_output(os.fsencode(inner)):
                continue
            below = os.path.join(relative, name) if relative else name
            try:
                st = os.lstat(inner)
                if stat.S_ISDIR(st.st_mode):
                    if skip is None or (st.st_dev, st.st_ino) != (skip.st_dev, skip.st_ino):
                        visit(inner, below)
                    continue
                if stat.S_ISLNK(st.st_mode):
                    st = os.stat(inner)
            except OSError:
                continue  # gone, or a dangling link
            if stat.S_ISREG(st.st_mode):
                found.append((inner, below))

    visit(folder, "")
    return found


def _plan(paths, output_dir: str, recursive: bool) -> Tuple[List[str], List[str]]:
    """The inputs and, for each, the file its text goes to."""
    inputs, targets = [], []
    for path in _expand(paths):
        if recursive and os.path.isdir(path):
            for inner, below in _walk(path, output_dir):
                inputs.append(inner)
                # A folder that cannot be listed is an input that fails.
                targets.append(
                    os.path.join(output_dir, below) if below else output_path(inner, output_dir)
                )
        else:
            inputs.append(path)
            targets.append(output_path(path, output_dir))
    return inputs, targets


def _remove_leftovers(targets: Iterable[str]) -> None:
    """Remove what conversions killed in an earlier run left beside targets."""
    for folder in sorted({os.path.dirname(t) or "." for t in targets}):
        _core.remove_leftovers(folder)


def _message(error: BaseException) -> str:
    if isinstance(error, OSError) and error.strerror:
        return error.strerror
    return str(error) or type(error).__name__


def _convert_one(path: str, target: str, options: dict) -> Record:
    """The task: convert path into target, whole or not at all."""
    start = time.perf_counter()
    fields = {}
    error = None
    try:
        folder = os.path.dirname(target)
        if folder:
            os.makedirs(folder, exist_ok=True)
        if os.path.exists(target) and os.path.samefile(path, target):
            raise _core.Error("the output is the input")
        fields = _core.convert_path(path, target, **options)
    except Exception as failure:  # every failure is the file's, reported in its record
        error = _message(failure)
    fields.pop("reason", None)
    return Record(
        input=path,
        output=target,
        seconds=time.perf_counter() - start,
        error=error,
        **fields,
    )


def _processors_available() -> int:
    """The processors this process may run on, as the command's -j counts them."""
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def _client(client, workers: Optional[int], own: contextlib.ExitStack):
    """The client to run on; what this call starts is closed by own."""
    if client is not None and not isinstance(client, str):
        return client
    from distributed import Client, LocalCluster

    if client is None:
        count = workers or _processors_available()
        # No dashboard, and the scheduler's web routes on a free port rather
        # than 8787, which another cluster on this machine may hold. The
        # workers keep their scratch space in a folder of this run's own,
        # removed once the cluster has closed, not in the machine's shared
        # one, where they would report and purge what others left.
        scratch = own.enter_context(tempfile.TemporaryDirectory(prefix="textfilter-dask-"))
        client = own.enter_context(
            LocalCluster(
                n_workers=count,
                threads_per_worker=1,
                processes=True,
                dashboard_address=None,
                scheduler_kwargs={"dashboard_address": ":0"},
                local_directory=scratch,
            )
        )
        own_client = own.enter_context(Client(client))
        own_client.run(_quiet_closing_heartbeats)
        return own_client
    return own.enter_context(Client(client))


class WorkerSetupError(RuntimeError):
    """A worker cannot run the tasks: it cannot import this package."""


def _check_workers(client) -> None:
    """Fail at once when a worker cannot import this package.

    A worker started with another Python than the package's cannot read the
    tasks it is sent, and the run would wait for it forever.
    """
    try:
        client.run(importlib.import_module, __name__)
    except ImportError as failure:
        raise WorkerSetupError(
            f"a worker cannot import {__name__} ({failure}); start the workers with the "
            "Python the package is installed in (VENV/bin/python -m distributed.cli.dask_worker)"
        ) from None


def _run(client, inputs, targets, options) -> List[Record]:
    """One task a file; returns once every task has finished or was lost.

    The futures live only in this call, so they are released while the client
    is still connected, not once it has closed.
    """
    from distributed import wait

    _check_workers(client)
    futures = client.map(
        _convert_one,
        [os.path.abspath(p) for p in inputs],
        [os.path.abspath(t) for t in targets],
        options=options,
        pure=False,
    )
    wait(futures)
    finished = [f for f in futures if f.status == "finished"]
    results = dict(zip((f.key for f in finished), client.gather(finished)))
    records = []
    for path, target, future in zip(inputs, targets, futures):
        if future.key in results:
            record = dataclasses.replace(results[future.key], input=path, output=target)
        else:  # the task itself was lost (its workers killed too often)
            record = Record(input=path, output=target, error=_message(future.exception()))
        records.append(record)
    return records


def convert(
    paths: Union[str, os.PathLike, Iterable[Union[str, os.PathLike]]],
    output_dir: Union[str, os.PathLike],
    *,
    encoding: Optional[str] = None,
    client=None,
    workers: Optional[int] = None,
    bidi: bool = False,
    formfeed_as_nul: bool = False,
    buffer_kb: int = 64,
    binary: bool = False,
    recursive: bool = False,
) -> List[Record]:
    """Convert every input to UTF-8 below *output_dir*, one task a file.

    *paths* is a glob pattern (``"corpus/**/*.txt"``) or a list of paths,
    each file written to its base name below *output_dir*. With *recursive*, a folder among them stands for the regular files below
    it, each written to its path below the folder (``corpus/a/x.txt`` to
    ``OUT/a/x.txt``), as ``textfilter -r`` does.
    *client* is a ``distributed.Client``, or a scheduler address to connect
    to; without it a ``LocalCluster`` of *workers* processes (default: the
    processors this process may use), one thread each, runs for this call.
    *encoding*, *bidi*, *formfeed_as_nul*, *buffer_kb* and *binary* are those
    of ``textfilter.read_text``.

    Returns one Record per input, in the order given. A file that fails is
    reported in its record and leaves no output; two inputs with the same
    output, an output that is one of the inputs, or an
    unknown encoding raise ValueError, and a worker that cannot import this
    package WorkerSetupError, before anything is converted.
    """
    output_dir = os.fspath(output_dir)
    inputs, targets = _plan(paths, output_dir, recursive)
    seen = {}
    for path, target in zip(inputs, targets):
        if target in seen:
            raise ValueError(f"{seen[target]} and {path} would both be written to {target}")
        seen[target] = path
    # The command's own rule: no output may be one of the inputs.
    overwritten = _core.outputs_that_are_inputs(inputs, targets)
    if overwritten:
        raise ValueError("; ".join(overwritten))
    if encoding is not None:
        _core.encoding_name(encoding)  # UnknownEncodingError here, not once a file
    options = dict(
        encoding=encoding,
        bidi=bool(bidi),
        formfeed_as_nul=bool(formfeed_as_nul),
        buffer_kb=buffer_kb,
        binary=bool(binary),
    )
    os.makedirs(output_dir, exist_ok=True)
    _remove_leftovers(targets)

    with contextlib.ExitStack() as own:
        client = _client(client, workers, own)
        try:
            return _run(client, inputs, targets, options)
        finally:
            _remove_leftovers(targets)


class _AbandonedConnectTimeouts(logging.Filter):
    """Drops asyncio's note that a timed wait nobody awaits any more ended in
    its timeout: Dask's batched sender to the scheduler leaves one behind when
    the client closes, and on a loaded machine its timer may still fire. The
    note comes after a run that went well, and reads as a failure."""

    def filter(self, record: logging.LogRecord) -> bool:
        failure = record.exc_info[1] if record.exc_info else None
        return not (
            record.getMessage().startswith("Future exception was never retrieved")
            and isinstance(failure, asyncio.TimeoutError)
        )


class _ClosingHeartbeats(logging.Filter):
    """Drops a worker's report that its heartbeat failed on a closed
    connection: as a local cluster closes, its workers and its scheduler close
    their connections while a heartbeat may be under way, and the report reads
    as a failure of a run that went well. (A scheduler lost in the middle of a
    run fails the run, which says so.)"""

    def filter(self, record: logging.LogRecord) -> bool:
        from distributed.comm.core import CommClosedError

        failure = record.exc_info[1] if record.exc_info else None
        return not (
            record.getMessage().startswith("Failed to communicate with scheduler during heartbeat")
            and isinstance(failure, CommClosedError)
        )


def _quiet_closing_heartbeats() -> None:
    """Run on each worker of a local cluster this module starts."""
    logging.getLogger("distributed.worker").addFilter(_ClosingHeartbeats())


def main(argv: Optional[List[str]] = None) -> int:
    """The command line: convert FILE... into DIR on a Dask cluster."""
    parser = argparse.ArgumentParser(
        prog="python3 -m textfilter.dask",
        description="Convert text files to UTF-8 on a Dask cluster, each to its relative "
        "path below the output folder.",
    )
    parser.add_argument("files", nargs="+", metavar="FILE")
    parser.add_argument("--output-dir", required=True, metavar="DIR")
    parser.add_argument(
        "--scheduler", metavar="ADDRESS", help="a running scheduler (default: a local cluster)"
    )
    parser.add_argument("--workers", type=int, help="workers of the local cluster (default: one a processor)")
    parser.add_argument("-e", "--encoding", metavar="NAME", help="the files' encoding")
    parser.add_argument("--binary", action="store_true", help="read files that look binary")
    parser.add_argument(
        "-r",
        "--recursive",
        action="store_true",
        help="convert the files below each folder given, its tree mirrored below DIR",
    )
    parser.add_argument(
        "-v", "--verbose", action="store_true", help="one line per file, and the summary"
    )
    parser.add_argument("-q", "--quiet", action="store_true", help="no summary")
    args = parser.parse_args(argv)
    logging.getLogger("asyncio").addFilter(_AbandonedConnectTimeouts())
    start = time.perf_counter()
    try:
        report = convert(
            args.files,
            args.output_dir,
            encoding=args.encoding,
            client=args.scheduler,
            workers=args.workers,
            binary=args.binary,
            recursive=args.recursive,
        )
    except ValueError as failure:
        parser.error(str(failure))
    except WorkerSetupError as failure:
        print(f"textfilter.dask: {failure}", file=sys.stderr)
        return 2
    seconds = time.perf_counter() - start
    failed = 0
    for record in report:
        if record.error:
            failed += 1
            print(f"textfilter.dask: {record.input}: {record.error}", file=sys.stderr)
        elif args.verbose:
            print(
                f"{record.input} -> {record.output}: {record.encoding} "
                f"({record.confidence}), {record.bytes_in} bytes in, {record.bytes_out} out, "
                f"{record.seconds:.3f} s",
                file=sys.stderr,
            )
    # The command's rule: the summary for a person watching, or asked for with -v.
    if not args.quiet and (args.verbose or sys.stderr.isatty()) and len(report) > 1:
        read = sum(record.bytes_in for record in report)
        summary = _core.batch_summary(len(report), read, seconds, failed)
        print(f"textfilter.dask: {summary}", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    # Run through the imported module, so the tasks pickle by its name
    # (textfilter.dask), not as __main__.
    from textfilter.dask import main as _main

    sys.exit(_main())
