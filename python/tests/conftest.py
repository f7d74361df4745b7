"""Shared fixtures: the samples, the textfilter command to compare with, and
a small Dask cluster."""

import os
import subprocess
from pathlib import Path

import pytest

SAMPLES = Path(os.environ.get("TEXTFILTER_SAMPLES", Path(__file__).resolve().parents[2] / "samples"))
COMMAND = os.environ.get("TEXTFILTER_COMMAND", "textfilter")


def sample_names():
    return [line.split()[0] for line in (SAMPLES / "MANIFEST").read_text().splitlines() if line]


def run_command(*args, cwd=None) -> bytes:
    """The textfilter command's standard output (it must succeed)."""
    return subprocess.run([COMMAND, *map(str, args)], check=True, capture_output=True, cwd=cwd).stdout


@pytest.fixture(scope="session")
def dask_client():
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(
        n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None
    ) as cluster, distributed.Client(cluster) as client:
        yield client
