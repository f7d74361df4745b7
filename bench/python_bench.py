"""The Python package beside Python's own decoders, charset-normalizer and
itself on more Dask workers.

    /usr/bin/python3 bench/python_bench.py [--mib N] [--reps N] [--json FILE]
                                           [--only TEXT] [--build DIR]

(or scripts/bench --python ...). Runs against the module in BUILD/python
(default build/). Each row times textfilter and its baseline by turns, one
warm-up each, and reports median speeds and the median of the turns' ratios.
The memory rows give the peak resident size of a process that streams a file
with textfilter.open(), over 1 MiB and over 1 GiB.
"""

import argparse
import json
import os
import random
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

JAPANESE = [
    "吾輩は猫である。", "名前はまだ無い。", "どこで生れたかとんと見当がつかぬ。",
    "東京の天気は晴れです。", "新しい本を買いました。", "コンピューターを使って仕事をする。",
    "駅の近くに住んでいます。", "日本語を勉強しています、", "毎朝六時に起きる。",
    "図書館で静かに読書する。", "カタカナとひらがな。", "春には桜が咲きます。",
]
ENGLISH = (
    "the of and to in a is that for it as was with be by on not he this are or his from at "
    "which but have an had they you were their one all we can her has there been if more when "
    "river morning letter window garden station history quietly between because children "
    "mountain evening question together library winter remember important company machine"
).split()
RUSSIAN = (
    "и в не на я что он с как а то все она так его но да ты к у же вы за бы по только ее мне "
    "было вот от меня еще нет о из ему теперь когда даже ну вдруг ли если уже или ни быть был "
    "река утро письмо окно сад станция история тихо между потому дети гора вечер вопрос вместе "
    "библиотека зима помнить важный компания машина"
).split()


def prose(words, size, columns, space, seed=1):
    """Lines of about `columns` characters in paragraphs of 2 to 8 lines."""
    rng = random.Random(seed)
    out, length, line, lines = [], 0, [], rng.randint(2, 8)
    while length < size:
        line.append(rng.choice(words))
        if sum(map(len, line)) >= columns:
            text = space.join(line) + "\n"
            lines -= 1
            if lines == 0:
                text += "\n"
                lines = rng.randint(2, 8)
            out.append(text)
            length += len(text.encode("utf-8"))
            line = []
    return "".join(out)


def sized(text, encoding, size):
    data = text.encode(encoding)
    while len(data) < size:
        data += data
    data = data[:size]
    return data[: data.rfind(b"\n") + 1]


def timed(fn):
    start = time.perf_counter()
    fn()
    return time.perf_counter() - start


def by_turns(ours, theirs, reps):
    """Median seconds of each, and the median of the turns' ratios (theirs / ours)."""
    ours(), theirs()
    mine, base = [], []
    for _ in range(reps):
        mine.append(timed(ours))
        base.append(timed(theirs))
    ratios = [b / m for m, b in zip(mine, base)]
    return statistics.median(mine), statistics.median(base), statistics.median(ratios)


class Table:
    def __init__(self):
        self.rows = []
        print(f"{'row':52} {'textfilter':>10}  {'baseline':34} {'baseline':>9} {'ratio':>7}  target")
        print(f"{'':52} {'MB/s':>10}  {'':34} {'MB/s':>9} {'':>7}")

    def add(self, name, ours, baseline, theirs, ratio, target, unit="MB/s"):
        met = "-" if target is None else f"{target:g} {'ok' if ratio >= target else 'NO'}"
        fmt = lambda v: f"{v:10.0f}" if isinstance(v, (int, float)) else f"{v:>10}"
        print(f"{name:52} {fmt(ours)}  {baseline:34} {fmt(theirs):>9} {ratio:7.2f}  {met}", flush=True)
        self.rows.append(dict(name=name, textfilter=ours, baseline=baseline, baseline_value=theirs,
                              ratio=ratio, target=target, unit=unit))


def make_corpora(mib):
    """(name, bytes, textfilter's encoding, Python's codec, target against the codec)."""
    size = mib << 20
    return [
        ("Japanese, Shift-JIS", sized(prose(JAPANESE, size, 40, ""), "cp932", size),
         "shift_jis", "cp932", 1.0),
        ("Japanese, UTF-8", sized(prose(JAPANESE, size, 40, ""), "utf-8", size),
         "utf-8", "utf-8", 0.5),
        ("English, UTF-8", sized(prose(ENGLISH, size, 70, " "), "utf-8", size),
         "utf-8", "utf-8", 0.5),
        ("Russian, windows-1251", sized(prose(RUSSIAN, size, 70, " "), "cp1251", size),
         "windows-1251", "cp1251", 1.0),
    ]


def decode_rows(table, textfilter, corpora, reps):
    for name, data, ours, codec, target in corpora:
        mb = len(data) / 1e6
        # The texts agree, or the row would compare different work.
        assert textfilter.read_text(data, ours) == data.decode(codec, "replace")
        mine, base, ratio = by_turns(lambda: textfilter.read_text(data, ours),
                                     lambda: data.decode(codec), reps)
        table.add(f"read_text, {name}, {len(data) >> 20} MiB", mb / mine,
                  f"bytes.decode('{codec}')", mb / base, ratio, target)


def identification_rows(table, textfilter, corpora, reps):
    from charset_normalizer import from_bytes

    for name, data, _, _, _ in corpora[:2]:
        mb = len(data) / 1e6
        mine, base, ratio = by_turns(lambda: textfilter.read_text(data),
                                     lambda: str(from_bytes(data).best()), max(1, reps // 2))
        table.add(f"identify + read_text, {name}", mb / mine,
                  "charset_normalizer .best() + str", mb / base, ratio, 10.0)


def stream_rows(table, textfilter, corpora, reps):
    """A file read as a text file: by lines, and by the stream's pieces,
    beside Python's own text file by lines."""
    name, data, ours, codec, _ = corpora[0]
    mb = len(data) / 1e6
    with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR")) as tmp:
        path = os.path.join(tmp, "stream.txt")
        with open(path, "wb") as f:
            f.write(data)

        def count(lines):
            return sum(map(len, lines))

        def by_lines():
            with textfilter.open(path, ours) as stream:
                return count(stream)

        def by_pieces():
            with textfilter.open(path, ours) as stream:
                return count(stream.pieces())

        def pythons():
            with open(path, encoding=codec) as f:
                return count(f)

        assert by_lines() == by_pieces() == pythons()
        for label, ours_fn in (("by lines", by_lines), (".pieces()", by_pieces)):
            mine, base, ratio = by_turns(ours_fn, pythons, reps)
            table.add(f"open() {label}, {name}, {len(data) >> 20} MiB", mb / mine,
                      f"open(encoding='{codec}') by lines", mb / base, ratio, None)


def thread_rows(table, textfilter, corpora, reps):
    data = corpora[0][1][: 8 << 20]
    files = 8
    mb = files * len(data) / 1e6

    def run(threads):
        work = [data] * files

        def worker():
            while work:
                try:
                    item = work.pop()
                except IndexError:
                    return
                textfilter.read_text(item, "shift_jis")

        pool = [threading.Thread(target=worker) for _ in range(threads)]
        for t in pool:
            t.start()
        for t in pool:
            t.join()

    cores = min(2, os.cpu_count() or 1)
    mine, base, ratio = by_turns(lambda: run(cores), lambda: run(1), reps)
    table.add(f"read_text in {cores} threads, 8 x {len(data) >> 20} MiB Shift-JIS", mb / mine, "the same in 1 thread",
              mb / base, ratio, 0.75 * cores)


def dask_rows(table, corpora, files, reps):
    from distributed import Client, LocalCluster

    from textfilter.dask import convert

    data = corpora[0][1][: 1 << 20]
    data = data[: data.rfind(b"\n") + 1]
    with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR")) as tmp:
        inputs = []
        for i in range(files):
            path = os.path.join(tmp, "in", f"{i // 100}", f"{i}.txt")
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
            inputs.append(path)
        mb = files * len(data) / 1e6
        seconds = {}
        for workers in (1, 2, 4):
            with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                              dashboard_address=None) as cluster, Client(cluster) as client:
                turns = []
                for turn in range(reps + 1):
                    out = os.path.join(tmp, f"out-{workers}-{turn}")
                    turns.append(timed(lambda: convert(inputs, out, client=client)))
                seconds[workers] = statistics.median(turns[1:])
        cores = min(4, os.cpu_count() or 1)
        for workers in (2, 4):
            target = 0.75 * workers if workers <= cores else None
            table.add(f"Dask, {workers} workers, {files} x 1 MiB Shift-JIS", mb / seconds[workers],
                      "1 worker", mb / seconds[1], seconds[1] / seconds[workers], target)


# The peak is read from VmHWM: getrusage's ru_maxrss would carry the
# parent's peak across fork and exec.
STREAM_SCRIPT = """
import re, sys, textfilter
n = 0
with textfilter.open(sys.argv[1], "shift_jis") as stream:
    for line in stream:
        n += len(line)
status = open("/proc/self/status").read()
print(re.search(r"VmHWM:\\s+(\\d+) kB", status).group(1), n)
"""


def memory_rows(table, corpora, build):
    data = corpora[0][1][: 1 << 20]
    env = dict(os.environ, PYTHONPATH=str(build / "python"))
    peaks = {}
    with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR")) as tmp:
        path = os.path.join(tmp, "stream.txt")
        for label, copies in (("1 MiB", 1), ("1 GiB", 1024)):
            with open(path, "wb") as f:
                for _ in range(copies):
                    f.write(data)
            start = time.perf_counter()
            run = subprocess.run([sys.executable, "-c", STREAM_SCRIPT, path], env=env,
                                 check=True, capture_output=True, text=True)
            seconds = time.perf_counter() - start
            peaks[label] = int(run.stdout.split()[0]) / 1024
            print(f"  open() over {label}: peak resident {peaks[label]:.1f} MiB, {seconds:.1f} s",
                  flush=True)
    table.add("open() over 1 GiB, peak resident MiB", peaks["1 GiB"], "over 1 MiB",
              peaks["1 MiB"], peaks["1 GiB"] / peaks["1 MiB"], None, unit="MiB")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--mib", type=int, default=64, help="size of the decoding corpora")
    parser.add_argument("--reps", type=int, default=5)
    parser.add_argument("--files", type=int, default=200, help="1 MiB files for the Dask rows")
    parser.add_argument("--only", default="", help="run only the rows whose group holds this "
                        "(decode, identify, stream, threads, dask, memory)")
    parser.add_argument("--build", type=Path, default=ROOT / "build")
    parser.add_argument("--json", type=Path)
    args = parser.parse_args()
    sys.path.insert(0, str(args.build / "python"))
    import textfilter

    table = Table()
    want = lambda group: args.only in group
    corpora = make_corpora(args.mib)
    if want("decode"):
        decode_rows(table, textfilter, corpora, args.reps)
    if want("identify"):
        identification_rows(table, textfilter, corpora, args.reps)
    if want("stream"):
        stream_rows(table, textfilter, corpora, args.reps)
    if want("threads"):
        thread_rows(table, textfilter, corpora, args.reps)
    if want("dask"):
        dask_rows(table, corpora, args.files, max(1, args.reps // 2))
    if want("memory"):
        memory_rows(table, corpora, args.build)
    print(f"({os.cpu_count()} hardware threads; medians of {args.reps} turns)")
    if args.json:
        args.json.write_text(json.dumps(table.rows, indent=1))


if __name__ == "__main__":
    main()
