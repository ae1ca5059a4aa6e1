#!/usr/bin/env python3
"""One scripted telnet caller of a WWIV board: answers each prompt of the
board as a caller would, by a table of what it shows and what to type, and
saves all it received.
  wwiv-caller.py PORT NAME PASSWORD CAPTURE new|logon [REAL_NAME CITY STATE]

new: signs up as a new user (the board's form, its feedback to the sysop)
and stops at the main menu. logon: logs on, goes through the logon sequence,
asks for today's callers at the main menu (/T), and stops at the main menu
after them. A caller without ANSI (TERMINAL=dumb) answers no to ANSI and
colour and ignores the board's cursor questions. Exits 1 with a reason when
the board shows something the table has no answer for, or hangs up."""
import os
import re
import sys
import telnetlib
import time

port, name, password, capture, mode = sys.argv[1:6]
real, city, state = (sys.argv[6:9] + ["", "", ""])[:3]
ansi = os.environ.get("TERMINAL") != "dumb"
yes_if_ansi = b"Y" if ansi else b"N"

# The main menu's prompt: the time left, the conference, the sub's number and name.
MAIN_MENU = rb"Time Left: [^\r\n]*\r\n(?:[^\r\n]*\r\n)?\[\d+\] \[[^\]\r\n]*\]: $"
answers = [
    (rb"NN: *$", (b"NEW" if mode == "new" else name.encode()) + b"\r"),
    (rb"More\? \[Y/n/c\]", b"C"),
    (rb"Create a new user account", b"Y"),
    (rb"Screen size of .* detected\.  Use it\?", b"Y"),
    (rb"How wide is your screen", b"\r"),
    (rb"How tall is your screen", b"\r"),
    (rb"ANSI graphics support detected\.  Use it\?", yes_if_ansi),
    (rb"Is the above line colored", yes_if_ansi),
    (rb"Do you want color\?", yes_if_ansi),
    (rb"Monochrome base color", b"\r"),
    (rb"\) Name \(alias or real\)\s*:\s*$", name.encode() + b"\r"),
    (rb"\) Real Name\s*:\s*$", real.encode() + b"\r"),
    (rb"\) City\s*:\s*$", city.encode() + b"\r"),
    (rb"\) State\s*:\s*$", state.encode() + b"\r"),
    (rb"Item to change or \[Q\] to Quit", b"Q"),
    (rb"Do you want a different password", b"Y"),
    (rb"Please enter a new password", password.encode() + b"\r"),
    (rb"PW: *$", password.encode() + b"\r"),
    (rb"/HELP for other editor commands\.\r\r\n\[[-=\]]+\]\r\r\n$", b"Hello.\r/S\r"),
    (rb"Anonymous\? $", b"N"),
    (rb"Copy this mail to others\? $", b"N"),
    (rb"Attach a file to this message\? $", b"N"),
    (rb"Read your mail now\? $", b"N"),
    (rb"Scan All Message Areas For New Messages\? $", b"N"),
    (rb"\[PAUSE\]|Hit a key|Press any key|\[Hit ", b" "),
]

t = telnetlib.Telnet("127.0.0.1", int(port), timeout=20)
log, mark = b"", 0  # mark: where the text still to be looked at starts
asked_for_callers = False
deadline, last = time.time() + 90, time.time()
rc = 0
try:
    while True:
        if time.time() > deadline:
            raise SystemExit(f"{name}: not done in 90 s")
        try:
            received = t.read_very_eager()
        except EOFError:
            raise SystemExit(f"{name}: the board hung up")
        if received:
            log += received
            last = time.time()
            if ansi and b"\x1b[6n" in received:
                t.write(b"\x1b[25;80R")
        shown = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", log[mark:])
        if re.search(MAIN_MENU, shown):
            if mode == "new" or asked_for_callers:
                break
            t.write(b"/T")
            asked_for_callers = True
            mark = len(log)
            continue
        for pattern, answer in answers:
            if re.search(pattern, shown):
                t.write(answer)
                mark = len(log)
                break
        else:
            if time.time() - last > 5:
                raise SystemExit(f"{name}: no answer for {shown[-300:]!r}")
        time.sleep(0.05)
except SystemExit as e:
    print(e, file=sys.stderr)
    rc = 1
finally:
    t.close()
    with open(capture, "wb") as f:
        f.write(log)
sys.exit(rc)
