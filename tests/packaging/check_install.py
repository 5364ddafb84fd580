#!/usr/bin/env python3
"""Installs a build into a fresh prefix and uses it as another project
would: the installed files and links, the tegamix command, and the consumer
programs built through find_package and through pkg-config. Then the same
consumer project against the build folder itself, through find_package.

  check_install.py --build DIR --work DIR --version X.Y.Z [--cmake CMAKE]
"""
import os
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from common import arguments, check, cmake_consumer, finish, fresh, pkg_config_consumer, run  # noqa: E402


def main():
    ap = arguments("--build")
    ap.add_argument("--configured-prefix", default="/usr/local")
    a = ap.parse_args()
    work = fresh(a.work)
    prefix = work / "prefix"
    major = a.version.split(".")[0]

    run([a.cmake, "--install", a.build, "--prefix", prefix])
    libs = list(prefix.glob("lib*/**/libtegamix.so.%s" % a.version)) or list(prefix.glob("lib*/libtegamix.so.%s" % a.version))
    if not check("libtegamix.so.%s is installed under lib" % a.version, len(libs) == 1):
        return finish("install")
    libdir = libs[0].parent
    so, soname = libdir / "libtegamix.so", libdir / ("libtegamix.so." + major)
    check("libtegamix.so.%s links to libtegamix.so.%s" % (major, a.version),
          soname.is_symlink() and os.readlink(soname) == libs[0].name)
    check("libtegamix.so links to libtegamix.so.%s" % major, so.is_symlink() and os.readlink(so) == soname.name)
    for path in ("include/tegamix.h", "bin/tegamix", "share/man/man1/tegamix.1.gz",
                 "share/doc/tegamix/README.md"):
        check(path + " is installed", (prefix / path).is_file())
    for name in ("tegamixConfig.cmake", "tegamixConfigVersion.cmake", "tegamixTargets.cmake"):
        check(name + " is installed", (libdir / "cmake" / "tegamix" / name).is_file())
    check("tegamix.pc is installed", (libdir / "pkgconfig" / "tegamix.pc").is_file())

    # The installed command finds the installed library without help; one
    # built for /usr leaves that to the system's search path.
    search = str(libdir) if a.configured_prefix == "/usr" else ""
    try:
        out = run([prefix / "bin" / "tegamix", "--version"], env=dict(os.environ, LD_LIBRARY_PATH=search))
        check("the installed tegamix prints its version", out == "tegamix %s\n" % a.version)
    except subprocess.CalledProcessError:
        check("the installed tegamix runs", False)

    cmake_consumer(a.cmake, work / "find_package", "installed prefix", ["CMAKE_PREFIX_PATH=%s" % prefix])
    # A version of another major release is refused.
    probe = fresh(work / "wrong_version")
    (probe / "CMakeLists.txt").write_text(
        "cmake_minimum_required(VERSION 3.20)\nproject(p NONE)\nfind_package(tegamix %d.0 REQUIRED)\n"
        % (int(major) + 1))
    refused = subprocess.run([a.cmake, "-S", probe, "-B", probe / "b", "-DCMAKE_PREFIX_PATH=%s" % prefix],
                             capture_output=True).returncode != 0
    check("find_package(tegamix %d.0) refuses version %s" % (int(major) + 1, a.version), refused)

    env = dict(os.environ, PKG_CONFIG_PATH=str(libdir / "pkgconfig"), PKG_CONFIG_LIBDIR="")
    ok, found = pkg_config_consumer(work / "pkg-config", "installed prefix", env)
    if found:
        check("pkg-config's libdir is the installed one",
              Path(found[0]).resolve() == libdir.resolve())
        check("pkg-config's version is %s" % a.version, found[1] == a.version)

    cmake_consumer(a.cmake, work / "build_tree", "build folder", ["tegamix_DIR=%s" % a.build.resolve()])
    return finish("install")


if __name__ == "__main__":
    sys.exit(main())
