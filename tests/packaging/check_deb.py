#!/usr/bin/env python3
"""Builds the Debian package as the README says (a build folder configured
for /usr, then cpack -G DEB), checks its contents and lintian's verdict, and
as root installs it with dpkg, uses it as another project would and removes
it again, leaving nothing behind.

  check_deb.py --source DIR --work DIR --version X.Y.Z [--cmake CMAKE] [--jobs N]

Exits 77 (skipped) when not root: the package is built and checked but not
installed.
"""
import os
import shutil
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from common import SKIP, arguments, check, cmake_consumer, finish, fresh, pkg_config_consumer, run  # noqa: E402

# Lintian tags that a package made by cpack from this tree cannot avoid yet;
# each with the reason. Every other tag fails the check.
ACCEPTED_TAGS = {
    # The project has not chosen its licence; there is nothing to put in
    # /usr/share/doc/tegamix/copyright until it has.
    "no-copyright-file",
    # cpack writes no Debian changelog.
    "no-changelog",
    # One package holds the library, its development files and the command,
    # as asked; Debian's own split would be libtegamix1, libtegamix-dev and
    # tegamix.
    "package-name-doesnt-match-sonames",
    # The .so link for linking belongs with the header in a -dev package,
    # which the one package also is.
    "link-to-shared-library-in-wrong-package",
    # cpack adds postinst and postrm scripts that call ldconfig to every
    # package with a library under /usr/lib, beside the trigger written
    # here; harmless, and cpack offers no way out.
    "maintscript-calls-ldconfig",
}


def main():
    ap = arguments("--source")
    ap.add_argument("--jobs", default="4")
    a = ap.parse_args()
    work = fresh(a.work)
    build = work / "build"
    cpack = Path(a.cmake).with_name("cpack")

    run([a.cmake, "-S", a.source, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
         "-DCMAKE_INSTALL_PREFIX=/usr", "-DTEGAMIX_TESTS=OFF"])
    run([a.cmake, "--build", build, "-j", a.jobs])
    run([cpack, "-G", "DEB", "-B", work / "package"], cwd=build)
    debs = list((work / "package").glob("tegamix_%s*_*.deb" % a.version))
    if not check("cpack made one tegamix_%s package" % a.version, len(debs) == 1):
        return finish("deb")
    deb = debs[0]
    print("package: " + deb.name)

    listing = run(["dpkg-deb", "-c", deb])
    arch = run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"]).strip()
    libdir = "./usr/lib/%s/" % arch
    for path in ("./usr/include/tegamix.h", "./usr/bin/tegamix", "./usr/share/man/man1/tegamix.1.gz",
                 libdir + "libtegamix.so.%s" % a.version, libdir + "libtegamix.so.1 -> ",
                 libdir + "libtegamix.so -> ", libdir + "pkgconfig/tegamix.pc",
                 libdir + "cmake/tegamix/tegamixConfig.cmake"):
        check("the package holds " + path, path in listing)
    control = run(["dpkg-deb", "-f", deb, "Depends"])
    check("the package depends on libc6", "libc6" in control)
    check("the package's shlibs names libtegamix.so.%s" % a.version.split(".")[0], shlibs_of(deb, work))

    if shutil.which("lintian"):
        p = subprocess.run(["lintian", "--no-tag-display-limit", deb], capture_output=True, text=True)
        tags = set()
        for line in p.stdout.splitlines():
            parts = line.split()
            if len(parts) >= 3 and parts[0] in ("E:", "W:", "I:", "X:", "P:"):
                tags.add(parts[2])
                print("lintian: " + line)
        unexpected = sorted(t for t in tags if t not in ACCEPTED_TAGS)
        check("lintian reports no further tags (%s)" % " ".join(unexpected), not unexpected)
    else:
        print("lintian is not installed: not run")

    if os.geteuid() != 0:
        print("not root: the package is not installed")
        return finish("deb") or SKIP
    if package_status() != "":
        check("tegamix is not installed on this machine before the check", False)
        return finish("deb")
    files = []
    try:
        run(["dpkg", "-i", deb])
        files = [Path(f) for f in run(["dpkg-query", "-L", "tegamix"]).split()]
        check("tegamix --version", run(["tegamix", "--version"]) == "tegamix %s\n" % a.version)
        page = run(["man", "-w", "tegamix"]).strip()
        check("man finds tegamix(1)", page.endswith(("tegamix.1.gz", "tegamix.1")))
        env = dict(os.environ)
        env.pop("PKG_CONFIG_PATH", None)
        cmake_consumer(a.cmake, work / "find_package", "Debian package", [], env)
        ok, found = pkg_config_consumer(work / "pkg-config", "Debian package", env)
        if found:
            check("pkg-config's libdir is /usr/lib/" + arch, Path(found[0]).resolve() == Path("/usr/lib") / arch)
    finally:
        if package_status() != "":
            run(["dpkg", "-r", "tegamix"])
    check("dpkg -r leaves tegamix not installed", "installed" not in package_status().split())
    left = [str(f) for f in files if f.is_file() or f.is_symlink()]
    check("dpkg -r removes every file (left: %s)" % " ".join(left), not left)
    # The ldconfig scripts keep a record of the package until it is purged.
    if package_status() != "":
        run(["dpkg", "-P", "tegamix"])
    check("dpkg -P leaves no record of tegamix", package_status() == "")
    return finish("deb")


def package_status():
    """dpkg's status of tegamix ("install ok installed", ...), "" when it has no record."""
    p = subprocess.run(["dpkg-query", "-W", "-f=${Status}", "tegamix"], capture_output=True, text=True)
    status = p.stdout.strip() if p.returncode == 0 else ""
    return "" if status.endswith("not-installed") else status


def shlibs_of(deb, work):
    ctrl = fresh(work / "control")
    run(["dpkg-deb", "-e", deb, ctrl])
    shlibs = (ctrl / "shlibs").read_text() if (ctrl / "shlibs").exists() else ""
    triggers = (ctrl / "triggers").read_text() if (ctrl / "triggers").exists() else ""
    print("shlibs: " + shlibs.strip())
    check("the package triggers ldconfig", "ldconfig" in triggers)
    return shlibs.split()[:3] == ["libtegamix", "1", "tegamix"]


if __name__ == "__main__":
    sys.exit(main())
