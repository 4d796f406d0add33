#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Every command of plimsuite-cli that prints data, run with --json against simulated
controllers on loopback, prints one document that the documented JSON Schema accepts.
    json_schema_test.py CLI SIM SCHEMA
Exit status 77 (a skip) only when python3-jsonschema is not installed."""
import json
import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
# Addresses of this test's own: one simulated controller, one that does not answer
HOST = "127.0.5.1"
SILENT = "127.0.5.2"
RELEASE = ("[FWINFO]\r\nVersion=2.1\r\nDate=2024-03-01\r\nProduct=plimControl\r\n"
           "HWVersion=3\r\n"
           "[BOOTLOADER]\r\nEnable=1\r\nMethod=POR\r\nIP=127.0.0.1\r\n"
           "MAC=00:04:A3:00:00:01\r\nVersion=1.0\r\nFilename=boot.bin\r\n"
           "[APPLICATION]\r\nHostname=plim\r\nIP=127.0.0.1\r\n"
           "Subnet=255.255.255.0\r\nDHCP=0\r\n"
           "[MPFS]\r\nEnable=1\r\nPath=web\r\nUser=admin\r\nPass=geheim\r\n"
           "Version=1.1\r\nFilename=web\\mpfs.bin\r\n")


def start_simulator(sim_path, *args):
    sim = subprocess.Popen([sim_path, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True)
    for line in sim.stdout:
        if line.startswith("listening on"):
            return sim
    sim.wait()
    sys.exit("the simulator did not start")


class Check:
    def __init__(self, cli_path, validator, work):
        self.cli_path = cli_path
        self.validator = validator
        self.work = work
        self.problems = []
        self.commands = set()

    def path(self, name):
        return os.path.join(self.work, name)

    def run(self, name, args, statuses=(0,), env=None):
        """Runs the command with --json; its document must follow the schema. Returns it."""
        done = subprocess.run([self.cli_path, *args, "--json"], capture_output=True,
                              env=dict(os.environ, **(env or {})), timeout=120)
        label = "%s (%s)" % (name, " ".join(args))
        if done.returncode not in statuses:
            self.problems.append("%s: exit status %d: %s" % (label, done.returncode,
                                                           done.stderr.decode(errors="replace")))
            return None
        try:
            document = json.loads(done.stdout.decode("utf-8"))
        except ValueError as error:
            self.problems.append("%s: no JSON document: %s\n%s" % (label, error, done.stdout[:500]))
            return None
        # Plain UTF-8: no control character but the layout's own line breaks
        if any(byte < 0x20 and byte != 0x0A for byte in done.stdout):
            self.problems.append("%s: a raw control character in the output" % label)
        errors = list(self.validator.iter_errors(document))
        for error in errors:
            self.problems.append("%s: %s at /%s" % (label, error.message,
                                                   "/".join(str(p) for p in error.absolute_path)))
        if not isinstance(document, dict) or document.get("command") != args[0]:
            self.problems.append("%s: does not name the command %s" % (label, args[0]))
            return None
        self.commands.add(args[0])
        # The further checks read only documents that follow the schema
        return None if errors else document

    def expect(self, name, condition, text):
        if not condition:
            self.problems.append("%s: %s" % (name, text))


def refused(validator, document):
    return not validator.is_valid(document)


def main():
    cli_path, sim_path, schema_path = sys.argv[1:4]
    try:
        import jsonschema
    except ImportError:
        print("SKIP: python3-jsonschema is not installed (scripts/deps.sh test installs it)")
        return SKIP
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    work = tempfile.mkdtemp(prefix="plim-json-")
    sims = []
    try:
        check = Check(cli_path, validator, work)
        sims.append(start_simulator(sim_path, "--bind", HOST, "--image", check.path("sim.plim1"),
                                    "--line2", "Halle \x1b[31m1"))
        image = check.path("a.plim1")
        done = subprocess.run([cli_path, "get", HOST, image], capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit("plimsuite-cli get: %s" % done.stderr)
        check.run("get", ["get", HOST, check.path("got.plim1")])
        changed = check.path("b.plim1")
        shutil.copyfile(image, changed)
        document = check.run("set", ["set", changed, "Taste 1 / drücken", "2", "LED 3",
                                     "blinken 1"])
        check.expect("set", document and document["changed"], "no change reported")
        check.run("show", ["show", image])
        document = check.run("show --all", ["show", "--all", image])
        check.expect("show --all", document and len(document["events"]) > 0, "no events")
        document = check.run("diff, equal", ["diff", image, image])
        check.expect("diff, equal", document and document["equal"], "not equal")
        # An image whose identifiers differ too: a range of bytes outside the actions
        with open(changed, "rb") as f:
            other = bytearray(f.read())
        other[0] ^= 0xFF
        with open(check.path("c.plim1"), "wb") as f:
            f.write(other)
        document = check.run("diff, differing", ["diff", HOST, check.path("c.plim1")],
                             statuses=(1,))
        check.expect("diff, differing", document and document["actions"] and document["bytes"],
                     "the action and the byte range are not both listed")
        check.expect("diff, differing", document and document["a"] == {"address": HOST},
                     "a is not the controller")
        check.run("put", ["put", HOST, changed])
        check.run("restore", ["restore", HOST, image])
        check.run("report", ["report", image, "-o", check.path("r.html")])
        check.run("report, PDF", ["report", image, "-o", check.path("r.pdf")])

        # A fleet with a controller that does not answer: it is a record, not missing
        document = check.run("backup", ["backup", check.path("backups"), "--timeout", "2",
                                        "--hosts", "%s,%s" % (HOST, SILENT)], statuses=(1,))
        if document:
            records = {record["address"]: record for record in document["controllers"]}
            check.expect("backup", sorted(records) == [HOST, SILENT],
                         "lists %s" % sorted(records))
            check.expect("backup", records.get(SILENT, {}).get("status") == "failed"
                         and records[SILENT].get("reason"), "the silent controller's record")
        if shutil.which("git"):
            check.run("backup --git", ["backup", check.path("history"), "--git", "--hosts", HOST],
                      env={"GIT_AUTHOR_NAME": "test", "GIT_AUTHOR_EMAIL": "test@localhost",
                           "GIT_COMMITTER_NAME": "test", "GIT_COMMITTER_EMAIL": "test@localhost"})

        # The simulator answers discovery on the loopback interface (its name on Linux)
        document = check.run("discover", ["discover", "--interface", "lo", "--wait", "1"])
        if document:
            mine = [c for c in document["controllers"] if c["address"] == HOST]
            check.expect("discover", mine and mine[0]["line2"] == "Halle \x1b[31m1",
                         "the reply's line as it arrived: %s" % mine)

        os.makedirs(check.path("web"))
        for name, content in (("boot.bin", b"\x01" * 64), ("web/mpfs.bin", b"\x02" * 64)):
            with open(check.path(name), "wb") as f:
                f.write(content)
        for name, release in (("r.xif", RELEASE),
                              ("refused.xif", RELEASE.replace("boot.bin", "../boot.bin"))):
            with open(check.path(name), "w", encoding="utf-8", newline="") as f:
                f.write(release)
            check.run("xif", ["xif", check.path(name)],
                      env={"PLIMSUITE_CLI_LOCAL_ADDRESS": "127.0.0.1"})

        # Every command that takes --json was run
        missing = {"discover", "get", "put", "restore", "backup", "show", "diff", "set",
                   "report", "xif"} - check.commands
        check.expect("commands", not missing, "not run: %s" % sorted(missing))

        # The schema is strict: another version, a key it does not know, a failed record
        # without its reason are refused
        sample = {"schema": "plimsuite-cli/1", "command": "backup", "folder": "b",
                  "controllers": [{"address": SILENT, "status": "failed", "reason": "r"}]}
        check.expect("schema", not refused(validator, sample), "refuses a valid document")
        for name, change in (("version 2", {"schema": "plimsuite-cli/2"}),
                             ("unknown key", {"extra": 1}),
                             ("record without reason",
                              {"controllers": [{"address": SILENT, "status": "failed"}]})):
            check.expect("schema", refused(validator, dict(sample, **change)),
                         "accepts a document with %s" % name)

        for problem in check.problems:
            print(problem)
        print("%d commands checked, %d problems" % (len(check.commands), len(check.problems)))
        return 1 if check.problems else 0
    finally:
        for sim in sims:
            sim.terminate()
            sim.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
