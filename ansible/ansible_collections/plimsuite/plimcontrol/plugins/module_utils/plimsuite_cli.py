# SPDX-License-Identifier: GPL-3.0-or-later
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)
# Running plimsuite-cli for the modules of this collection.
from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json
import os
import subprocess
import tempfile

from ansible.module_utils.basic import AnsibleModule

COMMON_ARGS = dict(
    cli=dict(type='str', default='plimsuite-cli'),
    timeout=dict(type='int', default=10),
)
# The options of a module that works on one controller (doc fragment plimsuite_cli.controller)
HOST_ARGS = dict(
    host=dict(type='str', required=True),
)

# The schema of plimsuite-cli's --json documents this collection reads: "plimsuite-cli/1".
# Its number changes only when a document changes in a way that breaks its readers.
SCHEMA_NAME = 'plimsuite-cli'
SCHEMA_VERSION = 1

# The tool reads an image file's first 12288 bytes and ignores the rest
IMAGE_SIZE = 12288
TALKING_COMMANDS = ('get', 'put', 'restore', 'diff')


class CliFailure(Exception):
    """plimsuite-cli ended with a failure; the message is its own."""


def plim_module(options=None, host=True):
    """The module with its own options, the controller's host (unless host is False), and
    cli and timeout; every module has check mode."""
    argument_spec = dict(HOST_ARGS) if host else {}
    argument_spec.update(options or {})
    argument_spec.update(COMMON_ARGS)
    return AnsibleModule(argument_spec=argument_spec, supports_check_mode=True)


def run_task(module, work):
    """Runs work(result) and ends the task with result: failed, with the message, when the
    tool failed (CliFailure). result starts unchanged and names the controller; work may end
    the task early with module.exit_json."""
    result = dict(changed=False)
    if 'host' in module.params:
        result['host'] = module.params['host']
    try:
        work(result)
    except CliFailure as failure:
        module.fail_json(msg=str(failure), **result)
    module.exit_json(**result)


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


def check_schema(document, command):
    """The document as plimsuite-cli --json printed it, when this collection knows its schema;
    otherwise a CliFailure that says which tool and which collection do not match."""
    if not isinstance(document, dict) or 'schema' not in document:
        raise CliFailure('plimsuite-cli %s printed JSON without a schema version: the tool is '
                         'older than this collection, which reads %s/%d; install a newer '
                         'plimsuite-cli' % (command, SCHEMA_NAME, SCHEMA_VERSION))
    schema = str(document['schema'])
    name, _, version = schema.partition('/')
    major = version.split('.')[0]
    if name != SCHEMA_NAME or major != str(SCHEMA_VERSION):
        raise CliFailure('plimsuite-cli %s printed JSON of schema %s; this collection reads '
                         '%s/%d only: install the plimsuite.plimcontrol collection that '
                         'matches the tool' % (command, schema, SCHEMA_NAME, SCHEMA_VERSION))
    return document


def run_cli_json(module, command, values=(), options=(), allowed=(0,), limit=None):
    """run_cli with --json: (status, document), the document of a schema this collection
    reads."""
    rc, out = run_cli(module, command, values, ['--json'] + list(options), allowed, limit)
    try:
        document = json.loads(out)
    except ValueError:
        raise CliFailure('plimsuite-cli %s printed no JSON document: %s'
                         % (command, out.strip()[:200]))
    return rc, check_schema(document, command)


def discover(module, wait, interface=None):
    """The controllers that answer discovery: a list of dicts with address, line1 and line2;
    empty when none answers. timeout is the longest wait for answers (the tool's --timeout
    of discover) and bounds the run beyond the wait."""
    options = ['--wait', str(wait), '--timeout', str(module.params['timeout'])]
    if interface:
        options += ['--interface', interface]
    try:
        _, document = run_cli_json(module, 'discover', options=options,
                                   limit=wait + module.params['timeout'])
    except CliFailure as failure:
        # Nothing answering is no failure: the list is empty
        if str(failure).startswith('no controller answered'):
            return []
        raise CliFailure('discovery failed: %s' % failure)
    return [dict(address=entry.get('address'), line1=entry.get('line1'),
                 line2=entry.get('line2')) for entry in document.get('controllers', [])]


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
    _, document = run_cli_json(module, 'show', [path])
    actions = []
    for event in document.get('events', []):
        name = '%s / %s' % (event.get('group', ''), event.get('event', ''))
        for action in event.get('actions', []):
            actions.append(dict(event=name, event_code=event.get('id'),
                                row=action.get('action'),
                                interface=action.get('interfaceText'),
                                command=action.get('commandText')))
    return actions
