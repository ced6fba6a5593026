#!/usr/bin/env python3
"""How long each check and screenshot took, from tgserver's own lines.

    check_times.py SERVER_RAW [--most CHECK=SECONDS ...] [--most shot=SECONDS]

Reads the lines tgserver printed ("[server] HH:MM:SS ..."): each check from
its request ("-> check WHAT") to its verdict ("<- check WHAT: ..."), and each
screenshot from its request ("-> shot ... (tgN)") to the module's word that
it is ready (captured and encoded: "a screenshot is ready", matched to the
oldest request before it), and to its last piece where it came. Checks run one at a time, so a
check's own time starts at its request or at the verdict before it,
whichever is later. The times are in whole seconds, as the lines give them.

With --most, a check whose WHAT begins with CHECK (or a screenshot, "shot")
that took longer than SECONDS, or never came, fails: exit status 1.
"""
import re
import sys

LINE = re.compile(r"\[server\] (\d\d):(\d\d):(\d\d) (?:\[[^\]]*\] )?(.*)")


def seconds_of(h, m, s, last):
    t = int(h) * 3600 + int(m) * 60 + int(s)
    while last is not None and t < last - 43200:  # past midnight
        t += 86400
    return t


def read(path):
    events = []
    last = None
    for raw in open(path, encoding="utf-8", errors="replace"):
        match = LINE.search(raw)
        if not match:
            continue
        t = seconds_of(*match.group(1, 2, 3), last)
        last = t
        events.append((t, match.group(4).rstrip()))
    return events


def timings(events):
    checks, shots = [], {}
    asked = []  # (what, time) of checks not answered yet, oldest first
    waiting_shots = []  # screenshots asked for and not ready yet, oldest first
    last_verdict = None
    for t, text in events:
        m = re.match(r"-> check (.+)$", text)
        if m:
            if not m.group(1).startswith("records "):  # records are handed over, not checked
                asked.append([m.group(1), t])
            continue
        m = re.match(r"<- check (.+?): ", text)
        if m:
            what = m.group(1)
            for i, (words, at) in enumerate(asked):
                if words == what or words.startswith(what + " ") or what.startswith(words):
                    start = max(at, last_verdict) if last_verdict is not None else at
                    checks.append((what, at, t - start, t - at))
                    del asked[i]
                    break
            last_verdict = t
            continue
        m = re.match(r"-> shot .*\(tg(\d+)\)", text)
        if m:
            shots[int(m.group(1))] = {"asked": t}
            waiting_shots.append(int(m.group(1)))
            continue
        if re.match(r"(<- )?a screenshot is ready", text) and waiting_shots:
            shots[waiting_shots.pop(0)]["ready"] = t
            continue
        m = re.match(r"(?:<- )?screenshot tg(\d+)\.png complete", text)
        if m and int(m.group(1)) in shots:
            shots[int(m.group(1))].setdefault("complete", t)
    unanswered = [what for what, _ in asked]
    return checks, shots, unanswered


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    most = {}
    args = argv[2:]
    while args:
        if args[0] != "--most" or len(args) < 2 or "=" not in args[1]:
            print(__doc__, file=sys.stderr)
            return 2
        name, seconds = args[1].split("=", 1)
        most[name] = int(seconds)
        args = args[2:]
    checks, shots, unanswered = timings(read(argv[1]))
    failed = False
    for what, at, own, since in checks:
        print(f"check {what}: {own} s (asked {since} s before its verdict)")
        for name, bound in most.items():
            if name != "shot" and what.startswith(name) and own > bound:
                print(f"FAIL: check {what} took {own} s, more than {bound} s", file=sys.stderr)
                failed = True
    for what in unanswered:
        print(f"check {what}: no verdict")
        if any(what.startswith(name) for name in most if name != "shot"):
            print(f"FAIL: check {what} was never answered", file=sys.stderr)
            failed = True
    for name, shot in sorted(shots.items()):
        ready = shot.get("ready")
        whole = shot.get("complete")
        print(f"screenshot tg{name}: " + (f"ready {ready - shot['asked']} s" if ready is not None else "not ready") +
              (f", whole {whole - shot['asked']} s after its request" if whole is not None else ""))
        if "shot" in most and (ready is None or ready - shot["asked"] > most["shot"]):
            print(f"FAIL: screenshot tg{name} was not ready within {most['shot']} s", file=sys.stderr)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
