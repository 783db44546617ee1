"""Builds the compiled module with the repository's own CMake project, so that
pip installs exactly what `cmake --install` installs."""

import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent


def project_version() -> str:
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(ridgewise VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        options = [
            f"-DPython3_EXECUTABLE={sys.executable}",
            "-DRIDGEWISE_BUILD_SHELL=OFF",
            "-DRIDGEWISE_BUILD_TESTS=OFF",
            "-DRIDGEWISE_BUILD_BENCH=OFF",
        ]
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), *generator, *options], check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "ridgewise_python"], check=True)
        built = next((build / "python" / "ridgewise").glob("_core*.so"))
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    version=project_version(),
    packages=["ridgewise", "ridgewise.dask"],
    package_dir={"": "python"},
    package_data={"ridgewise": ["*.pyi", "py.typed"]},
    ext_modules=[Extension("ridgewise._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": "build-pip"}},  # beside, not inside, a CMake build folder
    zip_safe=False,
)
