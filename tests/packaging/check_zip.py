#!/usr/bin/env python3
"""Makes the Windows archive with cpack from a mingw-w64 build, checks what
it holds, and uses it as a Windows developer would: the consumer C program
built with mingw-w64 against the archive's import library and, a second
time, against an import library made from the archive's .def (what
`lib /def` does for MSVC); and the consumer project through the archive's
CMake package, which a project of the other word size cannot take. Each
program runs under Wine beside the archive's DLL. The archive's binaries
must all be built for the platform's processor (win32: i386, win64: x86-64).

  check_zip.py --build DIR --work DIR --version X.Y.Z --cc MINGW-GCC
               --dlltool MINGW-DLLTOOL --platform win32|win64 --toolchain FILE
               --other-toolchain FILE [--cmake CMAKE] EMULATOR...
"""
import shutil
import struct
import subprocess
import sys
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from common import CONSUMER, SKIP, arguments, check, finish, fresh, run, run_consumer  # noqa: E402

# The COFF machine of each platform's binaries.
MACHINES = {"win32": 0x14C, "win64": 0x8664}


def pe_machine(path):
    """The machine field of a PE file's COFF header, or None."""
    data = Path(path).read_bytes()
    if len(data) < 0x40 or data[:2] != b"MZ":
        return None
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        return None
    return struct.unpack_from("<H", data, pe + 4)[0]


def main():
    ap = arguments("--build")
    ap.add_argument("--cc", required=True)
    ap.add_argument("--dlltool", required=True)
    ap.add_argument("--platform", required=True, choices=sorted(MACHINES))
    ap.add_argument("--toolchain", required=True)
    ap.add_argument("--other-toolchain", required=True)
    ap.add_argument("emulator", nargs="*")
    a = ap.parse_args()
    if not a.emulator:
        print("skipped: no emulator to run Windows programs")
        return SKIP
    work = fresh(a.work)
    cpack = Path(a.cmake).with_name("cpack")

    run([cpack, "-G", "ZIP", "-B", work / "package"], cwd=a.build)
    name = "tegamix-%s-%s" % (a.version, a.platform)
    archive = work / "package" / (name + ".zip")
    if not check(archive.name + " is made", archive.is_file()):
        return finish("zip")
    with zipfile.ZipFile(archive) as z:
        names = set(z.namelist())
        z.extractall(work / "unpacked")
    for path in ("bin/tegamix.dll", "bin/tegamix.exe", "lib/libtegamix.dll.a", "lib/tegamix.def",
                 "include/tegamix.h", "README.md", "lib/cmake/tegamix/tegamixConfig.cmake",
                 "lib/pkgconfig/tegamix.pc"):
        check("the archive holds %s/%s" % (name, path), "%s/%s" % (name, path) in names)
    root = work / "unpacked" / name
    for path in ("bin/tegamix.dll", "bin/tegamix.exe"):
        machine = pe_machine(root / path) if (root / path).is_file() else None
        check("%s is built for %s (machine %#x)" % (path, a.platform, MACHINES[a.platform]),
              machine == MACHINES[a.platform])

    app = fresh(work / "app")
    shutil.copy(root / "bin" / "tegamix.dll", app)
    run([a.cc, "-std=c11", "-Wall", "-Werror", "-o", app / "hello.exe", CONSUMER / "hello.c",
         "-I", root / "include", "-L", root / "lib", "-ltegamix"])
    run_consumer("the archive's import library: hello.exe under Wine", a.emulator + [app / "hello.exe"])

    # The .def alone is enough to make an import library.
    run([a.dlltool, "-d", root / "lib" / "tegamix.def", "-l", work / "libfromdef.a"])
    run([a.cc, "-std=c11", "-o", app / "hello_def.exe", CONSUMER / "hello.c",
         "-I", root / "include", work / "libfromdef.a"])
    run_consumer("an import library from the .def: hello_def.exe under Wine",
                 a.emulator + [app / "hello_def.exe"])

    # The archive's CMake package, from a mingw-w64 project of its own.
    project = fresh(work / "find_package")
    try:
        run([a.cmake, "-S", CONSUMER, "-B", project, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
             "-DCMAKE_TOOLCHAIN_FILE=" + a.toolchain, "-DCMAKE_PREFIX_PATH=%s" % root])
        run([a.cmake, "--build", project])
        shutil.copy(root / "bin" / "tegamix.dll", project)
        for program in ("hello_c.exe", "hello_cpp.exe"):
            run_consumer("the archive's CMake package: %s under Wine" % program,
                         a.emulator + [project / program])
    except subprocess.CalledProcessError:
        check("the consumer project builds with mingw-w64 through the archive's CMake package", False)

    # A project of the other word size must not take this archive's package
    # (its DLL could not be loaded by the program), and must say why.
    other = fresh(work / "other_word_size")
    p = subprocess.run([str(c) for c in (a.cmake, "-S", CONSUMER, "-B", other, "-G", "Ninja",
                                         "-DCMAKE_TOOLCHAIN_FILE=" + a.other_toolchain,
                                         "-DCMAKE_PREFIX_PATH=%s" % root)],
                       capture_output=True, text=True)
    print(p.stdout + p.stderr)
    check("a project of the other word size is refused by the archive's CMake package",
          p.returncode != 0 and "tegamixConfig.cmake, version: %s" % a.version in p.stderr)

    try:
        out = run(a.emulator + [root / "bin" / "tegamix.exe", "--version"])
        check("tegamix.exe --version", out.replace("\r\n", "\n") == "tegamix %s\n" % a.version)
    except subprocess.CalledProcessError:
        check("tegamix.exe runs from the archive", False)
    return finish("zip")


if __name__ == "__main__":
    sys.exit(main())
