"""What the packaging checks share: running commands, recording failures,
and the consumer programs built the ways the README tells users to."""
import argparse
import os
import shutil
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
CONSUMER = HERE / "consumer"
SKIP = 77

sys.path.insert(0, str(HERE.parent / "support"))
from checking import check, failures  # noqa: E402,F401


def run(cmd, **kw):
    """Runs cmd, echoing it; returns its output, or raises on failure."""
    print("$ " + " ".join(str(c) for c in cmd), flush=True)
    p = subprocess.run([str(c) for c in cmd], capture_output=True, text=True, **kw)
    if p.returncode != 0:
        print(p.stdout + p.stderr)
        raise subprocess.CalledProcessError(p.returncode, cmd)
    return p.stdout


def arguments(tree):
    """The options of every packaging check: the tree it starts from (tree:
    --source or --build), --work, --version and --cmake; a check adds its own."""
    ap = argparse.ArgumentParser()
    ap.add_argument(tree, required=True, type=Path)
    ap.add_argument("--work", required=True, type=Path)
    ap.add_argument("--version", required=True)
    ap.add_argument("--cmake", default="cmake")
    return ap


def fresh(path):
    path = Path(path).resolve()
    if path.exists():
        shutil.rmtree(path)
    path.mkdir(parents=True)
    return path


def run_consumer(what, cmd, env=None):
    """Runs a consumer program, which prints "... ok" when every call gave its result."""
    try:
        out = run(cmd, env=env)
    except subprocess.CalledProcessError:
        return check(what + " runs", False)
    return check(what + " prints ok", out.strip().endswith(": ok"))


def cmake_consumer(cmake, work, what, defines, env=None):
    """Configures, builds and runs the consumer project through find_package."""
    build = fresh(work)
    args = [cmake, "-S", CONSUMER, "-B", build, "-G", "Ninja"] + ["-D" + d for d in defines]
    try:
        run(args, env=env)
        run([cmake, "--build", build], env=env)
    except subprocess.CalledProcessError:
        return check(what + ": the consumer project builds through find_package", False)
    ok = run_consumer(what + ": C through find_package", [build / "hello_c"], env)
    return run_consumer(what + ": C++ through find_package", [build / "hello_cpp"], env) and ok


def pkg_config_consumer(work, what, env):
    """Builds and runs the consumer programs by hand with pkg-config's flags."""
    build = fresh(work)
    try:
        cflags = run(["pkg-config", "--cflags", "tegamix"], env=env).split()
        libs = run(["pkg-config", "--libs", "tegamix"], env=env).split()
        libdir = run(["pkg-config", "--variable=libdir", "tegamix"], env=env).strip()
        version = run(["pkg-config", "--modversion", "tegamix"], env=env).strip()
    except subprocess.CalledProcessError:
        return check(what + ": pkg-config knows tegamix", False), None
    rpath = ["-Wl,-rpath," + libdir]
    ok = True
    for compiler, source, program, std in (("cc", "hello.c", "hello_c", "-std=c11"),
                                           ("c++", "hello.cpp", "hello_cpp", "-std=c++17")):
        try:
            run([compiler, std, "-o", build / program, CONSUMER / source] + cflags + libs + rpath,
                env=env)
        except subprocess.CalledProcessError:
            ok = check(what + ": %s builds with pkg-config's flags" % source, False) and ok
            continue
        ok = run_consumer(what + ": %s through pkg-config" % program, [build / program], env) and ok
    return ok, (libdir, version)


def finish(name):
    if failures:
        print("%s: %d failed" % (name, len(failures)))
        return 1
    print("%s: ok" % name)
    return 0
