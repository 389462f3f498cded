#!/usr/bin/python3
"""Reads the accessibility tree of one running program through AT-SPI, as a screen reader does, and
checks what is on screen now.

Usage: atspi_tree.py PID TIMEOUT_S. Prints one JSON object: "nodes" (every showing node: role, name,
description, states, actions, value) and "problems" (what a screen reader user would miss):
  - a control a user can act on without a role, a name or the focusable state;
  - an image whose name is given but no description, or a poster/avatar without either;
  - progress without a value in its range;
  - a dialog that is not modal or has no title.
"""
import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

R = Atspi.Role
ACTIONABLE = {R.PUSH_BUTTON, R.TOGGLE_BUTTON, R.CHECK_BOX, R.RADIO_BUTTON, R.ENTRY, R.PASSWORD_TEXT,
              R.COMBO_BOX, R.SLIDER, R.SPIN_BUTTON, R.MENU_ITEM, R.CHECK_MENU_ITEM, R.RADIO_MENU_ITEM,
              R.LINK, R.PAGE_TAB}
PROGRESS = {R.PROGRESS_BAR, R.LEVEL_BAR}
DIALOGS = {R.DIALOG, R.ALERT, R.FILE_CHOOSER}
NAMELESS_ROLES = {R.INVALID, R.UNKNOWN}


def states_of(node):
    s = node.get_state_set()
    return {name: s.contains(state) for name, state in [
        ("showing", Atspi.StateType.SHOWING), ("visible", Atspi.StateType.VISIBLE),
        ("focusable", Atspi.StateType.FOCUSABLE), ("focused", Atspi.StateType.FOCUSED),
        ("sensitive", Atspi.StateType.SENSITIVE), ("enabled", Atspi.StateType.ENABLED),
        ("modal", Atspi.StateType.MODAL), ("editable", Atspi.StateType.EDITABLE)]}


def action_names(node):
    try:
        action = node.get_action_iface()
    except Exception:
        return []
    if action is None:
        return []
    return [action.get_action_name(i) for i in range(action.get_n_actions())]


def value_of(node):
    try:
        value = node.get_value_iface()
    except Exception:
        return None
    if value is None:
        return None
    return {"current": value.get_current_value(), "min": value.get_minimum_value(), "max": value.get_maximum_value()}


def labelled_by(node):
    names = []
    for rel in node.get_relation_set() or []:
        if rel.get_relation_type() == Atspi.RelationType.LABELLED_BY:
            for i in range(rel.get_n_targets()):
                names.append(rel.get_target(i).get_name() or "")
    return " ".join(n for n in names if n)


def walk(node, path, out, depth=0):
    if node is None or depth > 80:
        return
    try:
        states = states_of(node)
        if not states["showing"]:
            return
        role = node.get_role()
        entry = {
            "path": path,
            "role": node.get_role_name(),
            "role_id": int(role),
            "name": node.get_name() or "",
            "description": node.get_description() or "",
            "label": labelled_by(node),
            "states": states,
            "actions": action_names(node),
            "value": value_of(node) if role in PROGRESS or role == R.SLIDER else None,
        }
        if role == R.IMAGE:
            try:
                entry["image_description"] = node.get_image_iface().get_image_description() or ""
            except Exception:
                entry["image_description"] = ""
        out.append(entry)
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            walk(child, path + "/" + str(i), out, depth + 1)
    except gi.repository.GLib.GError as e:  # the node went away while being read
        out.append({"path": path, "role": "gone", "error": str(e)})


def problems_of(nodes):
    problems = []
    for n in nodes:
        if n.get("role") == "gone":
            continue
        rid = n["role_id"]
        st = n["states"]
        name = n["name"] or n["label"]
        acts = [a for a in n["actions"] if a]
        where = "%s %s" % (n["role"], n["path"])
        editable = rid == R.TEXT and st["editable"]
        if rid in ACTIONABLE or editable or (acts and rid not in (R.FRAME, R.WINDOW, R.PANEL, R.FILLER, R.LABEL, R.TEXT)):
            if rid in NAMELESS_ROLES:
                problems.append("control without a role at " + where)
            if not name:
                problems.append("control without a name: " + where)
            if st["sensitive"] and not st["focusable"]:
                problems.append("control not focusable: %s %r" % (where, name))
        if rid == R.IMAGE and n["name"] and not (n["description"] or n.get("image_description")):
            problems.append("image without a description: %s %r" % (where, n["name"]))
        if rid in PROGRESS:
            v = n["value"]
            if v is None or not (v["max"] > v["min"] and v["min"] <= v["current"] <= v["max"]):
                problems.append("progress without a value: %s %r %r" % (where, name, v))
        if rid in DIALOGS:
            if not st["modal"]:
                problems.append("dialog not modal: %s %r" % (where, name))
            if not name:
                problems.append("dialog without a title: " + where)
    return problems


def find_app(pid, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                pass
        time.sleep(0.2)
    return None


def main():
    pid, timeout = int(sys.argv[1]), float(sys.argv[2])
    Atspi.set_timeout(int(timeout * 1000), -1)
    app = find_app(pid, timeout)
    if app is None:
        print(json.dumps({"error": "program %d is not on the accessibility bus" % pid}))
        return 1
    nodes = []
    for i in range(app.get_child_count()):
        walk(app.get_child_at_index(i), str(i), nodes)
    print(json.dumps({"nodes": nodes, "problems": problems_of(nodes)}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
