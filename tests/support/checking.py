"""What the Python check scripts share: every failed check printed as it
fails and kept for the count and the exit status at the end."""

failures = []


def check(what, ok):
    if not ok:
        failures.append(what)
        print("FAIL: " + what, flush=True)
    return ok


def exit_status():
    return 1 if failures else 0
