# SPDX-License-Identifier: GPL-3.0-or-later
# The image comes from the controller node: it is copied to the managed host for the module,
# and a previous image to keep (backup) comes back to lie beside it.
from __future__ import absolute_import, division, print_function
__metaclass__ = type

import base64
import os
import time

from ansible.errors import AnsibleError
from ansible.module_utils.common.text.converters import to_text
from ansible.plugins.action import ActionBase


def write_new_file(path, data):
    """Writes a file that does not exist yet (an entry of that name, a link too, is refused)
    and forces it onto the disk; a failed write (a full disk) leaves nothing behind."""
    flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, 'O_NOFOLLOW', 0)
    descriptor = os.open(path, flags | getattr(os, 'O_BINARY', 0), 0o666)
    try:
        with os.fdopen(descriptor, 'wb') as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
    except BaseException:
        os.unlink(path)
        raise


class ActionModule(ActionBase):

    TRANSFERS_FILES = True

    def run(self, tmp=None, task_vars=None):
        result = super(ActionModule, self).run(tmp, task_vars)
        del tmp
        args = self._task.args.copy()
        src = args.get('src')
        if not src:
            result.update(failed=True, msg='src is required')
            return result
        try:
            local = self._loader.get_real_file(self._find_needle('files', src))
        except AnsibleError as error:
            result.update(failed=True, msg=to_text(error))
            return result
        try:
            remote = self._connection._shell.join_path(self._connection._shell.tmpdir, 'image')
            self._transfer_file(local, remote)
            self._fixup_perms2((self._connection._shell.tmpdir, remote))
            args['src'] = remote
            result.update(self._execute_module(
                module_name='plimsuite.plimcontrol.plimcontrol_image', module_args=args,
                task_vars=task_vars))
        finally:
            self._remove_tmp_path(self._connection._shell.tmpdir)

        previous = result.pop('previous_image', None)
        if previous and not result.get('failed'):
            stem = os.path.splitext(local)[0]
            host = str(args.get('host', 'controller')).replace(os.sep, '_')
            backup = '%s_%s_%s.plim1' % (stem, host, time.strftime('%Y-%m-%d@%H-%M-%S'))
            try:
                write_new_file(backup, base64.b64decode(previous))
            except OSError as error:
                result.update(failed=True, msg='cannot keep the previous image in %s: %s'
                              % (backup, error))
                return result
            result['backup_file'] = backup
        return result
