"""The package as users get it: pip install into a virtual environment (built from the
already configured build directory, so only the module is linked), and `cmake --install`
of the python3-kettlewick component; each imported from there, not from the build tree."""

import json
import os
import subprocess
import sys
import sysconfig

from conftest import BUILD_DIR, SOURCE_DIR

SCRIPT = """
import json, sys, kettlewick
assert kettlewick.__file__.startswith(sys.argv[1]), kettlewick.__file__
print(kettlewick.play(sys.argv[2]).to_json())
"""


def clean_environment():
    return {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PYTHONHOME")}


def test_pip_install_into_a_virtual_environment(tmp_path, demos, native_json):
    venv = tmp_path / "venv"
    subprocess.run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", str(venv)],
                   check=True)
    environment = dict(clean_environment(), KETTLEWICK_CMAKE_BUILD_DIR=str(BUILD_DIR),
                       PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
    subprocess.run([str(venv / "bin" / "pip"), "install", "-q", "--no-build-isolation",
                    str(SOURCE_DIR)], check=True, env=environment, cwd=tmp_path)
    out = subprocess.run([str(venv / "bin" / "python"), "-c", SCRIPT, str(venv),
                          demos.played[0]], check=True, capture_output=True,
                         env=clean_environment(), cwd=tmp_path).stdout
    assert json.loads(out) == native_json(demos.played[0])


def test_cmake_install_puts_the_package_where_python_finds_it(tmp_path, demos):
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", str(BUILD_DIR), "--component", "python3-kettlewick",
                    "--prefix", str(prefix)], check=True, capture_output=True)
    # Under a prefix other than /usr: lib/python3.X/dist-packages, as /usr/local is.
    version = sysconfig.get_python_version()
    site = prefix / "lib" / ("python" + version) / "dist-packages"
    assert sorted(p.name for p in (site / "kettlewick").iterdir() if p.suffix != ".so") == [
        "__init__.py", "__init__.pyi", "_frames.py", "dask.py", "dask.pyi", "py.typed"]
    subprocess.run([sys.executable, "-c", SCRIPT, str(site), demos.played[0]], check=True,
                   capture_output=True, env=dict(clean_environment(), PYTHONPATH=str(site)),
                   cwd=tmp_path)
