#!/usr/bin/env python3
"""Runs encoder-cli on the simulated kit and checks its --json against docs/encoder-cli.schema.json.

Every run must print exactly one JSON value that the schema accepts; a batch prints no JSON at all.
The schema must also refuse outputs with a required key missing or a value of the wrong type or
notation, so that it cannot quietly accept anything.

    validate_cli_json.py ENCODER_CLI SCHEMA
"""

import copy
import json
import os
import subprocess
import sys
import tempfile

from jsonschema import Draft202012Validator

# (options and actions, exit status). Each runs with --json --lang EN in a folder of its own.
RUNS = [
    (["--simulate", "rf71"], 0),
    (["--simulate", "rf71", "--trace", "connect", "read", "status", "position", "300",
      "set", "resolution", "2048"], 0),
    (["--simulate", "rf42", "connect", "set", "direction", "inverted", "set", "index-length", "180",
      "read"], 0),
    (["--simulate", "rd71", "--trace", "connect", "set", "hysteresis", "8", "set", "output",
      "5-30v", "status", "position", "300"], 0),
    (["--simulate", "twa83n", "--sim-speed", "30", "connect", "set", "interpolation", "500",
      "position", "300"], 0),
    (["--simulate", "twa83ub", "connect", "save-set", "set.json", "set", "resolution", "2,5",
      "apply-set", "set.json"], 0),
    (["--simulate", "twa61n", "--all", "connect", "save-set", "set.json", "apply-set",
      "set.json"], 0),
    (["--simulate", "twa61ub", "connect", "type", "Edit7", "12"], 0),
    (["--simulate", "rf71", "--service", "--record-file", "rec.txt", "connect", "dump",
      "configure", "calibrate", "12345678"], 0),
    # Failures: each action still has its entry, with the reason.
    (["--simulate", "rf71", "--sim-fault", "silent", "connect", "read"], 1),
    (["--simulate", "rf71", "--sim-fault", "busy", "connect", "set", "resolution", "500"], 1),
    (["--simulate", "rf71", "--sim-fault", "refuse-write=0x8046", "connect", "set", "resolution",
      "500"], 1),
    (["--simulate", "rd71", "--trace", "--sim-fault", "unplug-after=18", "connect"], 1),
    (["--simulate", "rf71", "--service", "--sim-fault", "silent-after=25", "connect", "dump"], 1),
    (["--simulate", "rf71", "--sim-reg16", "0x809A=0x0801", "connect", "status"], 1),
    (["--simulate", "rf71", "--strict", "connect", "set", "resolution", "0"], 1),
    (["--simulate", "rd71", "connect", "set", "interpolation", "5"], 1),
    (["--simulate", "rf71", "connect", "set", "resolution", "12\udcff"], 1),
    (["--simulate", "rf71", "connect", "apply-set", "missing.json"], 1),
]


def run(cli, args, folder):
    env = dict(os.environ, LANG="C.UTF-8")
    argv = [cli] + args
    done = subprocess.run([os.fsencode(a) for a in argv], cwd=folder, env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8", "replace")


def one_value(text):
    """The one JSON value of text; raises when there is none or more than one."""
    value, end = json.JSONDecoder().raw_decode(text.lstrip())
    if text.lstrip()[end:].strip():
        raise ValueError("more than one JSON value")
    return value


def problems(validator, value):
    return ["%s: %s" % ("/".join(str(p) for p in e.absolute_path) or "(top)", e.message)
            for e in validator.iter_errors(value)]


def check_runs(cli, validator, folder):
    failures = []
    outputs = []
    for number, (args, status) in enumerate(RUNS):
        here = os.path.join(folder, "run%d" % number)
        os.makedirs(here)
        args = ["--json", "--lang", "EN"] + args
        code, out, err = run(cli, args, here)
        name = " ".join(args)
        if code != status:
            failures.append("%s: exit %d, expected %d\n%s" % (name, code, status, err))
            continue
        try:
            value = one_value(out)
        except ValueError as e:
            failures.append("%s: the output is not one JSON value (%s)" % (name, e))
            continue
        failures += ["%s: %s" % (name, p) for p in problems(validator, value)]
        outputs.append(value)
    return failures, outputs


def check_batch(cli, folder):
    """A batch prints lines for people; --json cannot go with it."""
    here = os.path.join(folder, "batch")
    os.makedirs(here)
    code, out, _ = run(cli, ["--simulate", "rf71", "--batch", "--json", "connect"], here)
    if code != 2 or out:
        return ["--batch --json: exit %d, output %r; expected a usage error" % (code, out)]
    return []


# Outputs the schema must refuse: (what, change to a real output with the trace).
def without(key):
    return lambda v: v.pop(key)


def set_path(path, value):
    def change(v):
        target = v
        for step in path[:-1]:
            target = target[step]
        target[path[-1]] = value
    return change


def decimal_register(v):
    registers = v["encoder"]["registers"]
    key = next(iter(registers))
    registers[str(int(key, 16))] = registers.pop(key)


BROKEN = [
    ("no schemaVersion", without("schemaVersion")),
    ("no parameters", without("parameters")),
    ("no actions", without("actions")),
    ("schemaVersion as text", set_path(["schemaVersion"], "1")),
    ("lower-case language", set_path(["language"], "en")),
    ("resolution as text", set_path(["parameters", "resolution"], "2048")),
    ("resolution_um on a rotary family", set_path(["parameters", "resolution_um"], 1.5)),
    ("direction as an index", set_path(["parameters", "direction"], 1)),
    ("position as text", set_path(["parameters", "position"], "0")),
    ("status flags as text", set_path(["parameters", "status", "flags"], "SP_0 - adcof")),
    ("unknown outcome", set_path(["actions", 0, "outcome"], "passed")),
    ("failure without a reason", set_path(["actions", 0], {
        "action": "connect", "outcome": "fail", "icon": "Image8", "message": "", "errors": [],
        "memo1": [], "memo3": []})),
    ("a register in decimal", decimal_register),
    ("a trace address as a number", set_path(["trace", 0, "address"], 32922)),
    ("a state key missing", lambda v: v["state"].pop("ModelKind")),
    ("an unknown top-level key", set_path(["extra"], 1)),
    ("a control without its kind's fields", lambda v: v["controls"]["ComboBox1"].pop("items")),
]


def check_refusals(validator, outputs):
    sample = next((o for o in outputs if "trace" in o and o["parameters"].get("family") == "rf71"),
                  None)
    if sample is None:
        return ["no rf71 output with a trace to break"]
    failures = []
    for what, change in BROKEN:
        broken = copy.deepcopy(sample)
        change(broken)
        if validator.is_valid(broken):
            failures.append("the schema accepts an output with " + what)
    return failures


def main():
    cli, schema_path = os.path.abspath(sys.argv[1]), sys.argv[2]
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    Draft202012Validator.check_schema(schema)
    validator = Draft202012Validator(schema)
    with tempfile.TemporaryDirectory(prefix="encoder-cli-schema-") as folder:
        failures, outputs = check_runs(cli, validator, folder)
        failures += check_batch(cli, folder)
        failures += check_refusals(validator, outputs)
    for failure in failures:
        print("FAIL: " + failure)
    print("%d runs, %d refusals checked, %d failed" % (len(RUNS), len(BROKEN), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
