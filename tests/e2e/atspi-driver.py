"""Works the running panel as a screen reader does, over the AT-SPI bus: finds
every channel control by its role and name, reads its state, and works the
window through actions and values alone (no pointer, no keys), checking each
command on the box's log.

usage: atspi-driver.py BOX_LOG TIMEOUT [leave-on]
With leave-on it connects once more at the end and switches output A on,
leaving the window connected for whatever comes next (the display server
killed). Exit status 0 passed, 1 failed.
"""

import sys
import time

import pyatspi

BOX_LOG = sys.argv[1]
TIMEOUT = float(sys.argv[2])
LEAVE_ON = len(sys.argv) > 3 and sys.argv[3] == "leave-on"
LETTERS = "ABCDEFGH"
STARTUP = ["A direction 0", "A power 8", "B direction 1", "B power 6", "C direction 0",
           "C power 5", "D direction 0", "D power 4", "E direction 1", "E power 7"]


class Failed(Exception):
    pass


def wait_for(what, check):
    """Polls check until it gives something true. The accessible tree of a
    window that is still being built, or one that just changed, may answer a
    query with an error: that is tried again too."""
    deadline = time.monotonic() + TIMEOUT
    last_error = None
    while True:
        try:
            got = check()
            if got:
                return got
        except Failed:
            raise
        except Exception as error:  # a D-Bus error from a tree in flux
            last_error = error
        if time.monotonic() > deadline:
            raise Failed("timed out waiting for %s%s"
                         % (what, " (%s)" % last_error if last_error else ""))
        time.sleep(0.05)


# --- The box's log: its first line is the terminal's path, then one
# "seconds.milliseconds text" line per event; the box falling asleep while
# nothing comes is its own affair.
seen = 0


def box_lines():
    with open(BOX_LOG, encoding="utf-8", errors="replace") as log:
        lines = log.read().splitlines()[1:]
    texts = [line.split(" ", 1)[1] if " " in line else line for line in lines]
    return [t for t in texts if not t.startswith("asleep: ")]


def expect(what, *want):
    """The next lines of the box's log are exactly these."""
    global seen
    wait_for(what, lambda: len(box_lines()) >= seen + len(want))
    got = box_lines()[seen:seen + len(want)]
    if got != list(want):
        raise Failed("%s: the box received %s, not %s" % (what, got, list(want)))
    seen += len(want)
    print("   ok: " + what)


# --- The accessible tree.
def find_app():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == "Tessaloom":
            return app
    return None


def descendants(node):
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is None:
            continue
        yield child
        yield from descendants(child)


def find(app, role, name):
    """The one control of this role and name; None while there is none."""
    found = [n for n in descendants(app) if n.getRole() == role and n.name == name]
    if len(found) > 1:
        raise Failed("%d controls with role %s named %r" % (len(found), role, name))
    return found[0] if found else None


def states(node):
    return set(node.getState().getStates())


def usable(node):
    return pyatspi.STATE_SENSITIVE in states(node)


def checked(node):
    return pyatspi.STATE_CHECKED in states(node)


def act(node, action):
    face = node.queryAction()
    names = [face.getName(i) for i in range(face.nActions)]
    if action not in names:
        raise Failed("%r offers %s, not %r" % (node.name, names, action))
    face.doAction(names.index(action))


def main():
    print("== the window on the accessibility bus")
    app = wait_for("the panel on the accessibility bus", find_app)
    connect = wait_for("Connect", lambda: [n for n in descendants(app)
                                           if n.getRole() == pyatspi.ROLE_PUSH_BUTTON
                                           and n.name == "Connect"])[0]

    print("== all 26 channel controls and buttons, by role and name")
    wanted = [(pyatspi.ROLE_CHECK_BOX, "Output " + x) for x in LETTERS] + \
             [(pyatspi.ROLE_CHECK_BOX, "Direction of " + x) for x in LETTERS] + \
             [(pyatspi.ROLE_SLIDER, "Power of " + x) for x in LETTERS] + \
             [(pyatspi.ROLE_CHECK_BOX, "Start"), (pyatspi.ROLE_CHECK_BOX, "Lock")]
    missing = []

    def every_control():
        nodes = list(descendants(app))
        found = {}
        missing[:] = []
        for role, name in wanted:
            these = [n for n in nodes if n.getRole() == role and n.name == name]
            if len(these) == 1:
                found[name] = these[0]
            else:
                missing.append("%s (%d found)" % (name, len(these)))
        return None if missing else found

    try:
        controls = wait_for("all 26 controls", every_control)
    except Failed as failure:
        raise Failed("%s; missing: %s" % (failure, ", ".join(missing)))
    onoff = {x: controls["Output " + x] for x in LETTERS}
    direction = {x: controls["Direction of " + x] for x in LETTERS}
    power = {x: controls["Power of " + x] for x in LETTERS}
    for letter in LETTERS:
        want = "right" if letter in "BE" else "left"
        if direction[letter].description != want:
            raise Failed("Direction of %s says %r, not %r"
                         % (letter, direction[letter].description, want))
        if checked(onoff[letter]) or checked(direction[letter]) != (want == "right"):
            raise Failed("the switches of %s do not start as the window shows them" % letter)
        value = power[letter].queryValue()
        # The power, as sent to the box.
        if (value.minimumValue, value.maximumValue, value.minimumIncrement) != (1, 8, 1):
            raise Failed("Power of %s runs %s to %s by %s" % (letter, value.minimumValue,
                                                               value.maximumValue,
                                                               value.minimumIncrement))
    start = controls["Start"]
    lock = controls["Lock"]
    channel = list(onoff.values()) + list(direction.values()) + list(power.values())
    if any(usable(n) for n in channel + [start, lock]):
        raise Failed("channel controls are usable before Connect")
    print("   ok: found, each unavailable before Connect")

    print("== connect by its action")
    act(connect, "Press")
    expect("Connect sends the ten start-up commands", "host opened the port",
           "greeting, answered; streaming", *STARTUP)
    wait_for("the channel controls to become usable", lambda: all(usable(n) for n in channel))

    print("== switch C by its action, slider D by its value")
    act(onoff["C"], "Toggle")
    expect("Toggle on Output C", "C on")
    wait_for("Output C to read checked", lambda: checked(onoff["C"]))
    power["D"].queryValue().currentValue = 6
    expect("Power of D set to 6", "D power 6")
    if power["D"].queryValue().currentValue != 6:
        raise Failed("Power of D reads %s" % power["D"].queryValue().currentValue)
    act(direction["B"], "Toggle")
    expect("Toggle on Direction of B", "B direction 0")
    wait_for("Direction of B to say left", lambda: direction["B"].description == "left")

    print("== locked: nothing is sent")
    act(lock, "Press")
    wait_for("Lock to be named Unlock, and pressed",
             lambda: lock.name == "Unlock" and checked(lock))
    wait_for("the switches and sliders to be unavailable",
             lambda: not any(usable(n) for n in channel))
    act(onoff["C"], "Toggle")
    power["D"].queryValue().currentValue = 1
    act(lock, "Press")
    wait_for("Unlock to be named Lock", lambda: lock.name == "Lock")
    wait_for("the channel controls to become usable again",
             lambda: all(usable(n) for n in channel))
    act(onoff["C"], "Toggle")
    expect("locked, nothing was sent; unlocked, Toggle turns C off", "C off")

    print("== Start and Stop")
    act(start, "Press")
    expect("Start", "A on", "B on", "C on", "D on", "E on")
    wait_for("Start to be named Stop, and pressed",
             lambda: start.name == "Stop" and checked(start))
    wait_for("Outputs A to E to read checked",
             lambda: all(checked(onoff[x]) for x in "ABCDE"))
    act(start, "Press")
    expect("Stop", "A off", "B off", "C off", "D off", "E off")

    print("== the sensor window, read as a table")
    act(wait_for("Sensors", lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Sensors")), "Press")
    inputs = wait_for("the table of inputs",
                      lambda: [n for n in descendants(app)
                               if n.getRole() == pyatspi.ROLE_TABLE and n.name == "Inputs"])[0]
    table = inputs.queryTable()
    heads = [table.getColumnDescription(c) for c in range(table.nColumns)]
    if table.nRows != 8 or heads != ["Input", "Value", "Touch", "Phase", "Count"]:
        raise Failed("the inputs read as %d rows of %s" % (table.nRows, heads))
    first = [table.getAccessibleAt(0, c).name for c in range(table.nColumns)]
    if first[0] != "1" or not first[1].isdigit():
        raise Failed("the first row reads %s" % first)
    plot = wait_for("the plot", lambda: find(app, pyatspi.ROLE_CHART, "Plot"))
    if "over the last 30 seconds" not in plot.description:
        raise Failed("the plot says %r" % plot.description)
    print("   ok: 8 rows of %s; input 1 reads %s; the plot: %s" % (heads, first, plot.description))

    print("== Disconnect")
    disconnect = wait_for("Disconnect",
                          lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Disconnect"))
    act(disconnect, "Press")
    expect("Disconnect sends all off", "all off", "host closed the port")
    wait_for("the channel controls to become unavailable",
             lambda: not any(usable(n) for n in channel))
    wait_for("Power of D back at 4", lambda: power["D"].queryValue().currentValue == 4)
    print("   ok: reset, and unavailable again")

    if LEAVE_ON:
        print("== connected again, with output A on")
        connect = wait_for("Connect", lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Connect"))
        act(connect, "Press")
        expect("Connect once more", "host opened the port", "greeting, answered; streaming",
               *STARTUP)
        wait_for("the channel controls to become usable", lambda: usable(onoff["A"]))
        act(onoff["A"], "Toggle")
        expect("Toggle on Output A", "A on")


try:
    main()
except Failed as failure:
    print("FAILED: %s" % failure)
    sys.exit(1)
