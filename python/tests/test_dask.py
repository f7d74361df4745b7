"""textfilter.dask on a LocalCluster of two worker processes: the command's
outputs at the inputs' relative paths, failures in the report, and a worker
killed mid-run."""

import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

import pytest

import textfilter.dask as tfdask
from conftest import SAMPLES, run_command, sample_names

pytest.importorskip("distributed")

COPIES = 25  # of each sample: 250 files


def tree(folder):
    """Every file below folder (relative path: bytes)."""
    return {str(p.relative_to(folder)): p.read_bytes() for p in folder.rglob("*") if p.is_file()}


@pytest.fixture(scope="module")
def corpus(tmp_path_factory):
    """corpus/<sample>/<sample>-<n>.txt below a folder, and what the command
    makes of them with --output-dir (each at its name)."""
    root = tmp_path_factory.mktemp("corpus")
    inputs = []
    for name in sample_names():
        folder = root / "corpus" / name.replace(".txt", "")
        folder.mkdir(parents=True)
        data = (SAMPLES / name).read_bytes()
        for n in range(COPIES):
            (folder / f"{folder.name}-{n}.txt").write_bytes(data)
            inputs.append(f"corpus/{folder.name}/{folder.name}-{n}.txt")
    run_command("--output-dir", "expected", *inputs, cwd=root)
    return root, inputs, tree(root / "expected")


def subset(expected, inputs):
    return {os.path.basename(path): expected[os.path.basename(path)] for path in inputs}


@pytest.mark.parametrize(
    "path, output",
    [
        ("a/x.txt", "OUT/x.txt"),
        ("./a/./x.txt", "OUT/x.txt"),
        ("/data/a.txt", "OUT/a.txt"),
        ("a/../x.txt", "OUT/x.txt"),
        ("x.txt", "OUT/x.txt"),
    ],
)
def test_a_named_file_goes_to_its_base_name(path, output):
    assert tfdask.output_path(path, "OUT") == output


@pytest.mark.parametrize(
    "paths, encoding, error",
    [
        (["a/"], None, ValueError),
        (["a/x.txt", "b/x.txt"], None, ValueError),
        (["x.txt"], "klingon", ValueError),
    ],
)
def test_bad_runs_raise_before_anything_is_converted(tmp_path, paths, encoding, error):
    with pytest.raises(error):
        tfdask.convert(paths, tmp_path / "out", encoding=encoding, client="tcp://127.0.0.1:9")
    assert not (tmp_path / "out").exists()


def test_a_corpus_converts_to_the_commands_outputs(corpus, dask_client, monkeypatch):
    root, inputs, expected = corpus
    monkeypatch.chdir(root)
    (root / "empty.txt").write_bytes(b"")
    damaged = "café crème brûlée naïve \ufffd façade\n".encode()
    (root / "damaged.txt").write_bytes(damaged.replace("\ufffd".encode(), b"\xff"))
    report = tfdask.convert(
        inputs + ["missing.txt", "empty.txt", "damaged.txt"], "out", encoding=None, client=dask_client
    )
    assert tree(root / "out") == {**expected, "empty.txt": b"", "damaged.txt": damaged}
    assert [r.input for r in report[:-3]] == inputs
    good = report[0]
    name = os.path.basename(inputs[0])
    assert (good.output, good.encoding, good.error) == ("out/" + name, "shift_jis", None)
    assert good.bytes_in == (root / inputs[0]).stat().st_size
    assert good.bytes_out == len(expected[name]) and good.seconds > 0
    assert [(r.input, r.error, r.damage, r.first_damage) for r in report[-3:]] == [
        ("missing.txt", "No such file or directory", 0, None),
        ("empty.txt", None, 0, None),
        ("damaged.txt", None, 1, 29),
    ]
    assert good.damage == 0 and good.first_damage is None


def test_the_command_line(corpus, dask_client, tmp_path):
    root, inputs, expected = corpus
    chosen = inputs[:: COPIES * 2]
    run = subprocess.run(
        [sys.executable, "-m", "textfilter.dask", "--scheduler", dask_client.scheduler.address,
         "-v", "--output-dir", str(tmp_path / "out")] + chosen + ["missing.txt"],
        cwd=root, capture_output=True, text=True,
    )
    *converted, missing, summary = run.stderr.splitlines()
    assert (run.returncode, missing) == (1, "textfilter.dask: missing.txt: No such file or directory")
    assert [line.split(" -> ")[0] for line in converted] == chosen
    read = sum((root / path).stat().st_size for path in chosen) / 2**20
    assert re.fullmatch(
        rf"textfilter\.dask: {len(chosen) + 1} files, {read:.1f} MiB in \d+\.\d s "
        rf"\(\d+\.\d MiB/s\), 1 failed",
        summary,
    )
    assert tree(tmp_path / "out") == subset(expected, chosen)


def test_the_command_line_walks_folders_as_the_command_does(corpus, dask_client, tmp_path):
    """-r: sorted, links to folders not followed, FIFOs and the output folder
    itself left out (a user's file merely named like a temporary output kept),
    the tree mirrored from the folder given."""
    root, _, _ = corpus
    top = tmp_path / "top"
    shutil.copytree(root / "corpus" / sample_names()[0].replace(".txt", ""), top / "a")
    (top / "b").mkdir()
    shutil.copy(SAMPLES / sample_names()[1], top / "b" / "x.txt")
    os.mkfifo(top / "b" / "fifo")
    os.symlink("..", top / "b" / "loop")
    os.symlink("x.txt", top / "b" / "link.txt")
    (top / "b" / ".textfilter-4194305-abcdef-y.txt").write_bytes(b"partial")
    run_command("-r", "--output-dir", tmp_path / "by-command", top)
    inside = top / "out"  # a second run must not take the first one's outputs as inputs
    for _ in range(2):
        run = subprocess.run(
            [sys.executable, "-m", "textfilter.dask", "--scheduler", dask_client.scheduler.address,
             "-r", "--output-dir", str(inside), str(top)],
            capture_output=True, text=True, timeout=120,
        )
        assert (run.returncode, run.stderr) == (0, "")  # no summary unless watched or -v
    assert tree(inside) == tree(tmp_path / "by-command")


def test_a_worker_that_cannot_import_the_package_fails_the_run_at_once(tmp_path):
    """As a worker started with the system's dask beside a package in a venv:
    the run stops with the fix named, where it used to wait forever."""
    distributed = pytest.importorskip("distributed")
    without_package = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    (tmp_path / "a.txt").write_bytes(b"text\n")
    with distributed.LocalCluster(
        n_workers=0, dashboard_address=None, scheduler_kwargs={"dashboard_address": ":0"}
    ) as cluster:
        worker = subprocess.Popen(
            [sys.executable, "-m", "distributed.cli.dask_worker", cluster.scheduler_address,
             "--nthreads", "1", "--no-nanny"],
            cwd=tmp_path, env=without_package, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        )
        try:
            with distributed.Client(cluster) as client:
                client.wait_for_workers(1, timeout=60)
            run = subprocess.run(
                [sys.executable, "-m", "textfilter.dask", "--scheduler", cluster.scheduler_address,
                 "--output-dir", str(tmp_path / "out"), str(tmp_path / "a.txt")],
                capture_output=True, text=True, timeout=120,
            )
        finally:
            worker.kill()
            worker.wait(timeout=30)
    assert run.returncode == 2 and "a worker cannot import textfilter" in run.stderr, run.stderr
    assert not any((tmp_path / "out").iterdir())


def test_a_worker_killed_mid_run_leaves_every_file_converted_once(corpus, dask_client, monkeypatch):
    root, inputs, expected = corpus
    monkeypatch.chdir(root)
    out = root / "killed"
    # What a worker killed in an earlier run left: its process is gone (no
    # process has a number beyond the largest the kernel gives), and the file
    # carries the mark the command gives its temporary files.
    folder = out
    folder.mkdir(parents=True)
    leftover = folder / ".textfilter-4194305-abcdef-0.txt"
    leftover.write_bytes(b"partial")
    os.setxattr(leftover, "user.textfilter.temporary", b"4194305-abcdef")
    victim = next(iter(dask_client.run(os.getpid).values()))
    converted_at_kill = []

    def kill_when_under_way():
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            done = sum(1 for p in out.rglob("*.txt"))
            if done >= 20:
                os.kill(victim, signal.SIGKILL)
                converted_at_kill.append(done)
                return
            time.sleep(0.002)

    killer = threading.Thread(target=kill_when_under_way)
    killer.start()
    report = tfdask.convert("corpus/**/*.txt", "killed", client=dask_client)
    killer.join()
    assert converted_at_kill and converted_at_kill[0] < len(inputs)
    assert sorted(r.input for r in report if r.error is None) == sorted(inputs)
    assert tree(out) == expected  # each file once, no temporary file left


@pytest.mark.parametrize(
    "inputs, output_dir, overwritten",
    [
        (["notes.txt"], ".", "./notes.txt: Is the input notes.txt"),
        # out/a.txt would go to its own name in its own folder.
        (["out/a.txt"], "out", "out/a.txt: Is the input out/a.txt"),
    ],
)
def test_a_run_that_would_write_over_an_input_is_refused(tmp_path, monkeypatch, inputs, output_dir, overwritten):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "out").mkdir()
    texts = {"notes.txt": b"plain text\n", "a.txt": b"the text of a\n", "out/a.txt": b"the text of out/a\n"}
    for name, text in texts.items():
        (tmp_path / name).write_bytes(text)
    with pytest.raises(ValueError, match=re.escape(overwritten + "; refusing to write over it")):
        tfdask.convert(inputs, output_dir, workers=1)
    assert {name: (tmp_path / name).read_bytes() for name in texts} == texts
    assert not (tmp_path / "out" / "out").exists()
