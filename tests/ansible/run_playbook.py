#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs site.yml with ansible-playbook against a fleet of simulated controllers on loopback.
    run_playbook.py CLI SIM COLLECTIONS_DIR PLAYBOOK
Exit status 77 (a skip) only when ansible-core is not installed."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading

SKIP = 77
# The third drops every connection at segment 3; the fourth answers every write with "W"; the
# fifth's lines (connections, images read and written) go to a log the playbook reads
HOSTS = ["127.0.3.1", "127.0.3.2", "127.0.3.3", "127.0.3.4", "127.0.3.5"]


def cli(cli_path, *args):
    done = subprocess.run([cli_path, *args], capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"plimsuite-cli {' '.join(args)}: {done.stderr}")


def check_documentation(collections, env):
    """Every module's documentation loads, with what users of collections look for."""
    folder = os.path.join(collections, "ansible_collections", "plimsuite", "plimcontrol",
                          "plugins", "modules")
    names = sorted("plimsuite.plimcontrol." + name[:-3] for name in os.listdir(folder)
                   if name.endswith(".py"))
    done = subprocess.run([shutil.which("ansible-doc") or "ansible-doc", "--json", *names],
                          env=env, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"ansible-doc: {done.stderr}")
    docs = json.loads(done.stdout)
    problems = []
    for name in names:
        entry = docs.get(name) or {}
        doc = entry.get("doc") or {}
        for key in ("author", "version_added", "requirements", "description", "attributes"):
            if not doc.get(key):
                problems.append(f"{name}: no {key}")
        for key in ("check_mode", "diff_mode"):
            if "support" not in doc.get("attributes", {}).get(key, {}):
                problems.append(f"{name}: no attribute {key}")
        if not entry.get("return") or not entry.get("examples"):
            problems.append(f"{name}: no RETURN or EXAMPLES")
        for option, option_doc in doc.get("options", {}).items():
            if not option_doc.get("description"):
                problems.append(f"{name}: option {option} has no description")
    if problems:
        sys.exit("\n".join(problems))


def check_readme_playbook(collections, work, env):
    """The README's playbook for a site is one that ansible-playbook accepts."""
    with open(os.path.join(collections, os.pardir, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    start = readme.index("# site-a.yml")
    playbook = os.path.join(work, "site-a.yml")
    with open(playbook, "w", encoding="utf-8") as f:
        f.write(readme[start:readme.index("```", start)])
    done = subprocess.run([shutil.which("ansible-playbook"), "--syntax-check", "-i",
                           "site_a_pc,", playbook], env=env, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"the README's playbook: {done.stdout}{done.stderr}")


def keep_lines(stream, log):
    with open(log, "w") as f:
        for line in stream:
            f.write(line)
            f.flush()


def start_simulator(sim_path, log, *args):
    """A simulator that is listening; its further lines go to the file log."""
    sim = subprocess.Popen([sim_path, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True)
    for line in sim.stdout:
        if line.startswith("listening on"):
            threading.Thread(target=keep_lines, args=(sim.stdout, log), daemon=True).start()
            return sim
    sim.wait()
    sys.exit("the simulator did not start")


def main():
    cli_path, sim_path, collections, playbook = sys.argv[1:5]
    playbook_program = shutil.which("ansible-playbook")
    if not playbook_program:
        print("SKIP: ansible-core is not installed (scripts/deps.sh test installs it)")
        return SKIP
    work = tempfile.mkdtemp(prefix="plim-ansible-")
    sims = []
    try:
        sims.append(start_simulator(
            sim_path, os.path.join(work, "fleet.log"), "--count", "3", "--bind", HOSTS[0], "--image-dir",
            os.path.join(work, "sims"), "--fault", "drop@3", "--fault-on", "3"))
        sims.append(start_simulator(sim_path, os.path.join(work, "refusing.log"), "--bind",
                                    HOSTS[3], "--fault", "w@3"))
        sim_log = os.path.join(work, "counted.log")
        sims.append(start_simulator(sim_path, sim_log, "--bind", HOSTS[4]))
        # Each controller's image as it is, and as the playbook wants it
        files = {name: os.path.join(work, name + ".plim1")
                 for name in ("base1", "wanted1", "base2", "wanted2", "scratch", "base4",
                              "short", "long")}
        cli(cli_path, "get", HOSTS[0], files["base1"])
        shutil.copyfile(files["base1"], files["wanted1"])
        cli(cli_path, "set", files["wanted1"], "Taste 1 / drücken", "2", "LED 3", "blinken 1")
        cli(cli_path, "get", HOSTS[1], files["base2"])
        shutil.copyfile(files["base2"], files["wanted2"])
        relay_command = "an"
        done = subprocess.run([cli_path, "set", files["wanted2"], "Taste 2 / drücken", "3",
                               "Relais 2", relay_command], capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit(done.stderr)
        cli(cli_path, "get", HOSTS[3], files["base4"])
        # Too short to be an image; one byte more than an image (the tool reads 12288)
        with open(files["base1"], "rb") as f:
            image = f.read()
        with open(files["short"], "wb") as f:
            f.write(image[:100])
        with open(files["wanted1"], "rb") as f:
            wanted = f.read()
        with open(files["long"], "wb") as f:
            f.write(wanted + b"\n")
        # A vaulted image: its backups are named after it, not after its decrypted copy
        vault_password = os.path.join(work, "vault-password")
        with open(vault_password, "w") as f:
            f.write("plimsuite\n")
        files["vaulted"] = os.path.join(work, "vaults", "halle.plim1")
        os.makedirs(os.path.dirname(files["vaulted"]))
        shutil.copyfile(files["wanted1"], files["vaulted"])
        done = subprocess.run([shutil.which("ansible-vault") or "ansible-vault", "encrypt",
                               "--vault-password-file", vault_password, files["vaulted"]],
                              capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit(done.stderr)

        # Tools whose discover and show print JSON of a later schema version, or of none (an
        # older tool); their other commands are the real tool's
        for name, document in (("future_cli", '{"schema": "plimsuite-cli/2", "command": "%s"}'),
                               ("old_cli", '{"controllers": []}')):
            files[name] = os.path.join(work, name)
            with open(files[name], "w") as f:
                f.write('#!/bin/sh\ncase "$1" in\n  discover|show) printf \'%s\\n\' "$1" ;;\n'
                        '  *) exec "%s" "$@" ;;\nesac\n' % (document, cli_path))
            os.chmod(files[name], 0o755)

        env = dict(os.environ,
                   ANSIBLE_COLLECTIONS_PATH=collections,
                   ANSIBLE_HOME=os.path.join(work, "ansible-home"),
                   ANSIBLE_LOCAL_TEMP=os.path.join(work, "ansible-local"),
                   ANSIBLE_REMOTE_TEMP=os.path.join(work, "ansible-remote"),
                   ANSIBLE_PYTHON_INTERPRETER=sys.executable,
                   ANSIBLE_NOCOLOR="1",
                   ANSIBLE_RETRY_FILES_ENABLED="0",
                   ANSIBLE_DEPRECATION_WARNINGS="0",
                   ANSIBLE_LOCALHOST_WARNING="0",
                   ANSIBLE_INVENTORY_UNPARSED_WARNING="0")
        check_documentation(collections, env)
        check_readme_playbook(collections, work, env)
        extra = dict(cli=cli_path, host1=HOSTS[0], host2=HOSTS[1], host3=HOSTS[2],
                     host4=HOSTS[3], host5=HOSTS[4], sim_log=sim_log, relay_command=relay_command, work=work, **files)
        args = [playbook_program, "-i", "localhost,", "-c", "local",
                "--vault-password-file", vault_password, playbook]
        for key, value in extra.items():
            args += ["-e", f"{key}={value}"]
        done = subprocess.run(args, env=env, capture_output=True, text=True)
        print(done.stdout)
        print(done.stderr, file=sys.stderr)
        return done.returncode
    finally:
        for sim in sims:
            sim.terminate()
            sim.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
