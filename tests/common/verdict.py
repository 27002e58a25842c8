"""The verdict of one check program: every failed condition is noted and listed at the
end; exit status 0 when none failed, 1 otherwise."""

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
    return ok


def finish():
    for f in failures:
        print("FAIL:", f)
    if not failures:
        print("ok")
    return 1 if failures else 0
