# SPDX-License-Identifier: GPL-3.0-or-later
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)
# Running plimsuite-cli for the modules of this collection.
from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json
import os
import subprocess
import tempfile

COMMON_ARGS = dict(
    cli=dict(type='str', default='plimsuite-cli'),
    timeout=dict(type='int', default=10),
)

# The tool reads an image file's first 12288 bytes and ignores the rest
IMAGE_SIZE = 12288
TALKING_COMMANDS = ('get', 'put', 'restore', 'diff')


class CliFailure(Exception):
    """plimsuite-cli ended with a failure; the message is its own."""


def tool_message(err, command, rc):
    """The tool's last error line without its program name."""
    lines = [line for line in err.splitlines() if line.strip()]
    message = lines[-1] if lines else 'plimsuite-cli %s failed (exit status %d)' % (command, rc)
    prefix = 'plimsuite-cli: '
    if message.startswith(prefix):
        message = message[len(prefix):]
    return message


def cli_path(module):
    cli = module.params['cli']
    path = module.get_bin_path(cli) if os.sep not in cli else cli
    if not path or not os.access(path, os.X_OK):
        module.fail_json(msg="plimsuite-cli not found on the managed host (%s); set cli" % cli)
    return path


def run_cli(module, command, values=(), options=(), allowed=(0,), limit=None):
    """Runs plimsuite-cli COMMAND [OPTIONS] -- [VALUES]; (status, stdout). The values come
    after "--", so that an event, a host or a file named like an option stays a value. Any
    other status than the allowed ones is a CliFailure whose message is the tool's last error
    line. limit bounds the whole run in seconds (for the commands without --timeout)."""
    args = [cli_path(module), command, '-q'] + list(options)
    # Only the commands that talk to a controller wait for its answers
    if command in TALKING_COMMANDS:
        args += ['--timeout', str(module.params['timeout'])]
    args += ['--'] + [str(value) for value in values]
    environment = dict(os.environ, LC_ALL='C.UTF-8')
    if limit is None:
        rc, out, err = module.run_command(args, environ_update={'LC_ALL': 'C.UTF-8'})
    else:
        try:
            done = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, env=environment, timeout=limit)
        except subprocess.TimeoutExpired:
            raise CliFailure('plimsuite-cli %s gave no result within %d seconds'
                             % (command, limit))
        except OSError as error:
            raise CliFailure('plimsuite-cli %s cannot be started: %s'
                             % (command, error.strerror or error))
        rc = done.returncode
        out = done.stdout.decode('utf-8', 'replace')
        err = done.stderr.decode('utf-8', 'replace')
    if rc not in allowed:
        raise CliFailure(tool_message(err, command, rc))
    return rc, out


def controller_failure(host, what, failure):
    """An English message that names the controller, with the tool's own words."""
    message = str(failure)
    if message.startswith(host + ': '):
        message = message[len(host) + 2:]
    return 'controller %s: %s failed: %s' % (host, what, message)


def read_bytes(path):
    with open(path, 'rb') as f:
        return f.read()


def same_image(a, b):
    """Whether two image files hold the same image, as the tool reads them."""
    return read_bytes(a)[:IMAGE_SIZE] == read_bytes(b)[:IMAGE_SIZE]


class Workspace(object):
    """A private folder for the images a module run handles; removed at the end."""

    def __enter__(self):
        self.path = tempfile.mkdtemp(prefix='plimcontrol-')
        return self

    def file(self, name):
        return os.path.join(self.path, name)

    def __exit__(self, *exc):
        for name in os.listdir(self.path):
            os.unlink(os.path.join(self.path, name))
        os.rmdir(self.path)
        return False


def read_controller(module, host, workspace, name='current.plim1'):
    """The controller's image, as a file in the workspace."""
    path = workspace.file(name)
    try:
        run_cli(module, 'get', [host, path])
    except CliFailure as failure:
        raise CliFailure(controller_failure(host, 'reading its image', failure))
    return path


def handler_diff(module, before, after):
    """The actions (and other byte ranges) that differ between two image files, as
    plimsuite-cli diff prints them."""
    _, out = run_cli(module, 'diff', [before, after], allowed=(0, 1))
    return out


def write_controller(module, host, path):
    """Writes the image file to the controller, reads it back and compares (restore)."""
    try:
        run_cli(module, 'restore', [host, path])
    except CliFailure as failure:
        raise CliFailure(controller_failure(host, 'writing its image', failure))


def set_action(module, path, event, row, interface, command):
    """Sets one action of an image file, as plimsuite-cli set does."""
    run_cli(module, 'set', [path, event, row, interface, command])


def actions_of(module, path):
    """The actions of an image file, in the texts of the editor: a list of dicts with event
    ("Group / event"), event_code, row, interface and command."""
    _, out = run_cli(module, 'show', [path], options=['--json'])
    actions = []
    for event in json.loads(out).get('events', []):
        name = '%s / %s' % (event.get('group', ''), event.get('event', ''))
        for action in event.get('actions', []):
            actions.append(dict(event=name, event_code=event.get('id'),
                                row=action.get('action'),
                                interface=action.get('interfaceText'),
                                command=action.get('commandText')))
    return actions
