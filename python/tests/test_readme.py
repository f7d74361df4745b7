"""The README's runnable blocks, run as a newcomer would run them, on the samples.

A block marked ``<!-- runnable: KIND [FILE] -->`` runs with its placeholders
put in scratch places: ``~/.local`` and ``~/tf-venv`` below a scratch folder,
``HEAD`` and port 8786 (and the server's 8080) free ports on loopback,
``/shared/...`` folders below the scratch folder. Every file a block names is
one the repository has. The commands run from a folder holding a copy of
``samples/``, as from the top of a clone. ``scripts/install PREFIX`` builds,
then runs ``cmake --install build --prefix PREFIX``; here the build is the one
under test, so the install is run on it directly.

Environment: TEXTFILTER_SOURCE (the top of the sources), TEXTFILTER_BUILD (the
build folder), TEXTFILTER_SCRATCH (a folder this test may fill and remove).
"""

import os
import pty
import re
import select
import shlex
import shutil
import signal
import socket
import subprocess
import time
from pathlib import Path

import pytest

SOURCE = Path(os.environ["TEXTFILTER_SOURCE"])
BUILD = Path(os.environ["TEXTFILTER_BUILD"])
SCRATCH = Path(os.environ["TEXTFILTER_SCRATCH"])

STEP_SECONDS = 120  # the most any one command of the README may take here
SUMMARY = re.compile(r"\d+ files, \d+\.\d MiB in \d+\.\d s \(\d+\.\d MiB/s\), 0 failed$")


def runnable_blocks():
    """{kind: (argument, text)} for every block the README marks runnable."""
    readme = (SOURCE / "README.md").read_text()
    marked = re.finditer(
        r"<!-- runnable(?:: (\S+)(?: (\S+))?)? -->\n```\w*\n(.*?)```", readme, re.S
    )
    return {m.group(1) or "command": (m.group(2), m.group(3)) for m in marked}


BLOCKS = runnable_blocks()


def test_the_readme_marks_each_part_of_the_path_runnable():
    # The C program and its build are run by tests/install/install_test.sh.
    assert set(BLOCKS) == {"install", "command", "venv", "python", "script", "cluster", "server",
                           "c-program", "c-build"}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.fixture(scope="module")
def place():
    """The scratch folder, its copy of the samples, and the placeholders' values."""
    shutil.rmtree(SCRATCH, ignore_errors=True)
    work = SCRATCH / "work"
    shutil.copytree(SOURCE / "samples", work / "samples")
    (SCRATCH / "tmp").mkdir()
    port = free_port()
    values = {
        "~/.local": str(SCRATCH / "prefix"),
        "~/tf-venv": str(SCRATCH / "venv"),
        "HEAD:8786": f"127.0.0.1:{port}",
        "--host HEAD --port 8786": f"--host 127.0.0.1 --port {port}",
        "/shared/": str(SCRATCH / "shared") + "/",
    }
    yield work, values
    shutil.rmtree(SCRATCH, ignore_errors=True)


def filled(text, values):
    for placeholder, value in values.items():
        text = text.replace(placeholder, value)
    return text


def clean_env(**extra):
    """The environment of a newcomer's shell: no PYTHONPATH into the build, and
    temporary files (Dask's worker space among them) below the scratch folder."""
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PYTHONHOME")}
    env["TMPDIR"] = str(SCRATCH / "tmp")
    env.update(extra)
    return env


def bash(script, cwd, env):
    run = subprocess.run(
        ["bash", "-euo", "pipefail", "-c", script],
        cwd=cwd, env=env, capture_output=True, text=True, timeout=STEP_SECONDS * 4,
    )
    assert run.returncode == 0, f"{script}\nstdout:\n{run.stdout}\nstderr:\n{run.stderr}"
    return run


def installed_path(values):
    """PATH after the install block: its own lines, scripts/install done on this build."""
    _, text = BLOCKS["install"]
    lines = filled(text, values).splitlines()
    install, rest = lines[0], "\n".join(lines[1:])
    prefix = shlex.split(install)[1]
    assert shlex.split(install)[0] == "scripts/install"
    subprocess.run(["cmake", "--install", str(BUILD), "--prefix", prefix],
                   check=True, capture_output=True, timeout=STEP_SECONDS)
    run = bash(rest + '\necho "PATH=$PATH"', SCRATCH, clean_env())
    assert run.stdout.startswith("textfilter ")
    return run.stdout.splitlines()[-1][len("PATH="):]


@pytest.fixture(scope="module")
def path(place):
    work, values = place
    return installed_path(values)


@pytest.fixture(scope="module")
def venv(place):
    """The virtual environment the venv block makes, from a copy of the sources
    (so that pip's build writes nothing beside them)."""
    work, values = place
    clone = SCRATCH / "clone"

    def builds(folder, names):
        top = Path(folder) == SOURCE
        return [n for n in names if n.endswith(".egg-info") or (top and (n.startswith("build") or n == ".git"))
                or (Path(folder) == SOURCE / "python" and n == "build")]

    shutil.copytree(SOURCE, clone, symlinks=True, ignore=builds)
    _, text = BLOCKS["venv"]
    bash(filled(text, values), clone, clean_env(CMAKE_BUILD_PARALLEL_LEVEL="4", PIP_NO_CACHE_DIR="1"))
    return Path(values["~/tf-venv"])


def expected_text(name):
    return (SOURCE / "samples" / f"{name}.expected").read_bytes()


def converted_samples(folder):
    """{sample name: its text} for every .txt sample found in folder."""
    return {p.name: p.read_bytes() for p in folder.glob("*.txt")}


def all_samples():
    return {p.name: expected_text(p.name) for p in (SOURCE / "samples").glob("*.txt")}


def test_the_command_examples_run(place, path):
    work, values = place
    _, text = BLOCKS["command"]
    run = bash(filled(text, values), work, clean_env(PATH=path))
    assert "吾輩は猫である" in run.stdout
    assert "\nexit 3\n" in run.stdout and not (work / "japanese.txt").exists()
    assert converted_samples(work / "utf8") == all_samples()
    assert converted_samples(work / "tree") == all_samples()
    assert (work / "letter.txt").read_bytes() == expected_text("hebrew-1255.txt")
    assert (work / "letter.txt.orig").read_bytes() == (SOURCE / "samples" / "hebrew-1255.txt").read_bytes()


def test_the_python_lines_run(place, venv):
    work, values = place
    _, text = BLOCKS["python"]
    run = subprocess.run([str(venv / "bin" / "python"), "-c", text], cwd=work, env=clean_env(),
                         capture_output=True, text=True, timeout=STEP_SECONDS)
    assert (run.returncode, run.stderr) == (0, "")
    assert expected_text("russian-koi8r.txt").decode() in run.stdout


def test_the_local_dask_script_runs_and_ends_cleanly(place, venv):
    work, values = place
    name, text = BLOCKS["script"]
    folder = work / "dask-local"
    shutil.copytree(work / "samples", folder / "samples")
    (folder / name).write_text(text)
    # What a killed Dask run elsewhere on the machine left in the shared
    # scratch folder: a run of the converter has its own and says nothing.
    tmp = SCRATCH / "tmp-local"
    (tmp / "dask-worker-space" / "worker-left").mkdir(parents=True)
    (tmp / "dask-worker-space" / "worker-left.dirlock").touch()
    # The script's cluster has a worker for each processor it may use: four
    # here, so that on a shared machine under load fifteen workers' heartbeats
    # do not time out against a scheduler that is starved of time.
    processors = sorted(os.sched_getaffinity(0))[:4]
    run = subprocess.run([str(venv / "bin" / "python"), name], cwd=folder,
                         env=clean_env(TMPDIR=str(tmp)), capture_output=True, text=True,
                         timeout=STEP_SECONDS,
                         preexec_fn=lambda: os.sched_setaffinity(0, processors))
    # A loaded machine may stall the workers' event loops; Dask says so.
    said = [line for line in run.stderr.splitlines() if "Event loop was unresponsive" not in line]
    assert (run.returncode, said) == (0, [])
    assert converted_samples(folder / "utf8") == all_samples()
    assert sorted(p.name for p in tmp.iterdir()) == ["dask-worker-space"]  # its own removed


class Background:
    """Processes started in sessions of their own, every one killed on the way out."""

    def __init__(self, logs):
        self.logs = logs
        self.processes = []

    def start(self, line, env):
        log = open(self.logs / f"{len(self.processes)}.log", "w")
        argv = shlex.split(line)
        argv[0] = shutil.which(argv[0], path=env.get("PATH")) or argv[0]
        self.processes.append(subprocess.Popen(
            argv, cwd=SCRATCH, env=env, stdout=log, stderr=subprocess.STDOUT,
            start_new_session=True))
        log.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        for process in reversed(self.processes):  # the workers, then the scheduler
            stop_group(process)


def stop_group(process):
    for sig, wait in ((signal.SIGTERM, 10), (signal.SIGKILL, 10)):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            pass
        try:
            process.wait(timeout=wait)
            break
        except subprocess.TimeoutExpired:
            continue
    try:
        os.killpg(process.pid, signal.SIGKILL)  # what a nanny left
    except ProcessLookupError:
        pass


def run_on_a_terminal(argv, cwd, env):
    """argv run with its standard error on a terminal, as a person runs it:
    its exit status and what it wrote there."""
    master, slave = pty.openpty()
    process = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=slave)
    os.close(slave)
    written = b""
    deadline = time.monotonic() + STEP_SECONDS
    try:
        while time.monotonic() < deadline:
            if select.select([master], [], [], 1)[0]:
                try:
                    data = os.read(master, 65536)
                except OSError:  # the terminal's other side has closed
                    break
                if not data:
                    break
                written += data
        return process.wait(timeout=10), written.decode(errors="replace")
    finally:
        process.kill()
        process.wait()
        os.close(master)


def wait_for_workers(python, address, count):
    waiter = (f"from distributed import Client\n"
              f"with Client({address!r}, timeout=60) as c: c.wait_for_workers({count}, timeout=60)")
    subprocess.run([python, "-c", waiter], check=True, env=clean_env(), capture_output=True,
                   timeout=STEP_SECONDS)


def test_the_cluster_recipe_converts_a_folder_on_a_scheduler_and_two_workers(place, venv):
    work, values = place
    _, text = BLOCKS["cluster"]
    scheduler, worker, client = [line.split("  #")[0].strip()
                                 for line in filled(text, values).splitlines()]
    corpus = SCRATCH / "shared" / "corpus"
    shutil.copytree(work / "samples", corpus)
    logs = SCRATCH / "cluster-logs"
    logs.mkdir()
    address = "tcp://" + values["HEAD:8786"]
    with Background(logs) as background:
        background.start(scheduler, clean_env())
        background.start(worker, clean_env())
        background.start(worker, clean_env())
        wait_for_workers(str(venv / "bin" / "python"), address, 2)
        status, stderr = run_on_a_terminal(shlex.split(client), work, clean_env())
    assert status == 0, stderr
    assert "Traceback" not in stderr and SUMMARY.search(stderr.splitlines()[-1]), stderr
    out = SCRATCH / "shared" / "utf8"
    assert converted_samples(out) == all_samples()
    assert (out / "masters").is_dir()  # the tree below the folder, mirrored


def wait_for_port(port, process):
    deadline = time.monotonic() + STEP_SECONDS
    while time.monotonic() < deadline and process.poll() is None:
        with socket.socket() as s:
            if s.connect_ex(("127.0.0.1", port)) == 0:
                return
        time.sleep(0.1)
    raise AssertionError(f"nothing listens on port {port}")


def test_the_server_examples_run(place, path):
    """The server started as shown, then each request as printed."""
    work, values = place
    _, text = BLOCKS["server"]
    port = free_port()
    text = text.replace("127.0.0.1:8080", f"127.0.0.1:{port}")
    start, *requests = [line.split("  #")[0].strip() for line in text.splitlines()]
    assert start.endswith("&")
    logs = SCRATCH / "server-logs"
    logs.mkdir()
    answers = []
    with Background(logs) as background:
        background.start(start.rstrip("& "), clean_env(PATH=path))
        wait_for_port(port, background.processes[0])
        for request in requests:
            answers.append(bash(request, work, clean_env(PATH=path)).stdout)
    text_answer, strict_answer, detect_answer = answers
    assert text_answer == expected_text("russian-koi8r.txt").decode()
    assert strict_answer == expected_text("japanese-sjis.txt").decode()
    assert '"encoding":"gbk"' in detect_answer
