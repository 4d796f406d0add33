# SPDX-License-Identifier: GPL-3.0-or-later
# Running plimsuite-cli for the modules of this collection.
from __future__ import absolute_import, division, print_function
__metaclass__ = type

import os
import tempfile

COMMON_ARGS = dict(
    cli=dict(type='str', default='plimsuite-cli'),
    timeout=dict(type='int', default=10),
)

IMAGE_SIZE = 12288
TALKING_COMMANDS = ('get', 'put', 'restore', 'diff')


class CliFailure(Exception):
    """plimsuite-cli ended with a failure; the message is its own."""


def run_cli(module, args, allowed=(0,)):
    """Runs plimsuite-cli with the arguments; (status, stdout). Any other status than the
    allowed ones is a CliFailure whose message is the tool's last error line."""
    cli = module.params['cli']
    path = module.get_bin_path(cli) if os.sep not in cli else cli
    if not path:
        module.fail_json(msg="plimsuite-cli not found on the managed host (%s); set cli" % cli)
    command = [path] + list(args)
    # Only the commands that talk to a controller wait for its answers
    if args[0] in TALKING_COMMANDS:
        command += ['--timeout', str(module.params['timeout'])]
    rc, out, err = module.run_command(command, environ_update={'LC_ALL': 'C.UTF-8'})
    if rc not in allowed:
        lines = [line for line in err.splitlines() if line.strip()]
        message = lines[-1] if lines else 'plimsuite-cli %s failed (exit status %d)' % (args[0], rc)
        prefix = 'plimsuite-cli: '
        if message.startswith(prefix):
            message = message[len(prefix):]
        raise CliFailure(message)
    return rc, out


def read_bytes(path):
    with open(path, 'rb') as f:
        return f.read()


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
    run_cli(module, ['get', host, path])
    return path


def handler_diff(module, before, after):
    """The actions (and other byte ranges) that differ between two image files, as
    plimsuite-cli diff prints them."""
    _, out = run_cli(module, ['diff', before, after], allowed=(0, 1))
    return out


def write_controller(module, host, path):
    """Writes the image file to the controller, reads it back and compares (restore)."""
    run_cli(module, ['restore', host, path])
