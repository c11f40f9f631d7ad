"""Builds the extension module kettlewick._kettlewick with the project's CMake.

The CMake build directory is build/python (KETTLEWICK_CMAKE_BUILD_DIR names another): an
already configured one (the default preset's build/default, say) is only built, not
configured again. CMAKE_BUILD_PARALLEL_LEVEL sets the jobs (default 2).
"""

import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = Path(os.environ.get("KETTLEWICK_CMAKE_BUILD_DIR") or ROOT / "build" / "python")
        if not (build_dir / "CMakeCache.txt").exists():
            subprocess.run(
                ["cmake", "-S", str(ROOT), "-B", str(build_dir),
                 "-DCMAKE_BUILD_TYPE=Release", "-DKW_BUILD_PYTHON=ON", "-DKW_BUILD_TESTS=OFF",
                 "-DKW_BUILD_32_COMPANION=OFF", "-DPython3_EXECUTABLE=" + sys.executable],
                check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "2")
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "_kettlewick",
                        "-j", jobs], check=True)
        built = sorted((build_dir / "python" / "kettlewick").glob("_kettlewick*.so"))
        if not built:
            raise RuntimeError("the CMake build made no _kettlewick module in " + str(build_dir))
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[-1], target)


setup(ext_modules=[CMakeExtension("kettlewick._kettlewick")], cmdclass={"build_ext": CMakeBuild})
