"""Build and install the textfilter package with the machine's own setuptools:

    /usr/bin/python3 -m venv --system-site-packages VENV
    VENV/bin/pip install --no-build-isolation --no-index ./python

The extension is the CMake build's textfilter_python target (the same one the
tests load), built from the sources of this repository, with the filter and
the host services bundled beside it in the package.
"""

import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        package_dir = Path(self.get_ext_fullpath(ext.name)).resolve().parent
        build_dir = Path(self.build_temp).resolve() / "cmake"
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build_dir),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DTF_BUILD_TESTS=OFF",
            "-DTF_PYTHON=ON",
            "-DTF_PYTHON_BUNDLE=ON",
            f"-DPython_EXECUTABLE={sys.executable}",
            f"-DTF_PYTHON_PACKAGE_DIR={package_dir}",
        ]
        if shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(min(4, os.cpu_count() or 1)))
        subprocess.run(
            ["cmake", "--build", str(build_dir), "--target", "textfilter_python", "-j", jobs],
            check=True,
        )


setup(
    name="textfilter",
    version="0.1.0",
    description="Text in legacy encodings read as Python strings, and corpora converted on Dask",
    packages=["textfilter"],
    package_data={"textfilter": ["*.pyi", "py.typed"]},
    ext_modules=[Extension("textfilter._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    python_requires=">=3.9",
    extras_require={"dask": ["dask", "distributed"]},
    zip_safe=False,
)
