"""What the Python check scripts share: every failed check printed as it
fails and kept for the count and the exit status at the end."""

failures = []


def check(what, ok, detail=""):
    if not ok:
        failures.append(what)
        print("FAIL: %s %s" % (what, detail) if detail != "" else "FAIL: " + what, flush=True)
    return ok


def exit_status():
    return 1 if failures else 0
