#!/usr/bin/python3
"""Reads the windows of a running program over AT-SPI, as a screen reader
does, and prints what it finds, one tab-separated line per control:

  bar    NAME  VALUE  MIN  MAX  TEXT        every progress bar
  field  LABEL  ROLE  NAME  TEXT  BACK      every control a label is the label
                                            for; BACK is "yes" when the control
                                            names that label as its labelled-by

Usage: atspi_probe.py PID
"""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def application(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def walk(node):
    yield node
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield from walk(child)


def text_of(node):
    if "Text" not in node.get_interfaces():
        return ""
    return Atspi.Text.get_text(node, 0, -1)


def targets(node, relation):
    for r in node.get_relation_set():
        if r.get_relation_type() == relation:
            for i in range(r.get_n_targets()):
                yield r.get_target(i)


def line(*fields):
    print("\t".join(str(f).replace("\t", " ").replace("\n", " ") for f in fields))


def main():
    pid = int(sys.argv[1])
    app = None
    # The program registers with the desktop as its toolkit starts.
    for _ in range(100):
        app = application(pid)
        if app is not None:
            break
        time.sleep(0.1)
    if app is None:
        print("no application of process %d on the accessibility bus" % pid, file=sys.stderr)
        return 1
    for node in walk(app):
        role = node.get_role()
        if role == Atspi.Role.PROGRESS_BAR:
            if "Value" in node.get_interfaces():
                value = (Atspi.Value.get_current_value(node), Atspi.Value.get_minimum_value(node),
                         Atspi.Value.get_maximum_value(node))
            else:
                value = ("none", "none", "none")
            line("bar", node.get_name(), *["%g" % v if v != "none" else v for v in value],
                 text_of(node))
        elif role == Atspi.Role.LABEL:
            for field in targets(node, Atspi.RelationType.LABEL_FOR):
                back = any(l == node for l in targets(field, Atspi.RelationType.LABELLED_BY))
                line("field", text_of(node) or node.get_name(), field.get_role_name(),
                     field.get_name(), text_of(field), "yes" if back else "no")
    return 0


if __name__ == "__main__":
    sys.exit(main())
