# SPDX-License-Identifier: GPL-3.0-or-later
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)
# The image comes from the controller node: it is checked there and copied to the managed host
# for the module, and a previous image to keep (backup) comes back to lie on the controller
# node, named after the user's src (not after the decrypted copy of a vaulted one).
from __future__ import absolute_import, division, print_function
__metaclass__ = type

import os
import tempfile
import time
import base64

from ansible.errors import AnsibleError
from ansible.module_utils.common.text.converters import to_text
from ansible.plugins.action import ActionBase

# The tool reads an image file's first 12288 bytes and ignores the rest
IMAGE_SIZE = 12288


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


def replace_file(path, data):
    """Replaces a file with a complete new one: the old one stays whole until the new one is
    on the disk."""
    folder = os.path.dirname(path) or '.'
    descriptor, temporary = tempfile.mkstemp(prefix='.plimcontrol-', dir=folder)
    try:
        with os.fdopen(descriptor, 'wb') as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        os.chmod(temporary, 0o666 & ~current_umask())
        os.replace(temporary, path)
    except BaseException:
        if os.path.exists(temporary):
            os.unlink(temporary)
        raise


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


class ActionModule(ActionBase):

    TRANSFERS_FILES = True

    def run(self, tmp=None, task_vars=None):
        result = super(ActionModule, self).run(tmp, task_vars)
        del tmp
        args = self._task.args.copy()
        src = args.get('src')
        host = str(args.get('host', ''))
        result.update(changed=False)
        if not src:
            result.update(failed=True, msg='src is required')
            return result
        src = to_text(src)
        try:
            source = self._find_needle('files', src)
        except AnsibleError as error:
            result.update(failed=True, msg='src %s not found: %s' % (src, to_text(error)))
            return result
        try:
            local = self._loader.get_real_file(source)
        except AnsibleError as error:
            result.update(failed=True, msg='src %s cannot be read: %s' % (src, to_text(error)))
            return result
        try:
            with open(local, 'rb') as f:
                image = f.read(IMAGE_SIZE + 1)
        except (IOError, OSError) as error:
            result.update(failed=True, msg='src %s cannot be read: %s'
                          % (src, to_text(error.strerror or error)))
            return result
        finally:
            self._loader.cleanup_tmp_file(local)
        # Checked before the controller is asked: a wrong file changes nothing
        if len(image) < IMAGE_SIZE:
            result.update(failed=True, msg='src %s is no controller image: it has %d bytes, '
                          'an image %d' % (src, len(image), IMAGE_SIZE))
            return result

        tmpdir = self._connection._shell.tmpdir
        remote = self._connection._shell.join_path(tmpdir, 'image.plim1')
        try:
            # The tool reads the first 12288 bytes; the module compares what it reads
            self._transfer_data(remote, image[:IMAGE_SIZE])
            self._fixup_perms2((tmpdir, remote))
            args['src'] = remote
            result.update(self._execute_module(
                module_name='plimsuite.plimcontrol.plimcontrol_image', module_args=args,
                task_vars=task_vars))
        finally:
            self._remove_tmp_path(tmpdir)
        # The user's src, not the copy on the managed host
        if isinstance(result.get('msg'), str):
            result['msg'] = result['msg'].replace(remote, src)
        if isinstance(result.get('diff'), dict) and 'prepared' in result['diff']:
            result['diff']['prepared'] = result['diff']['prepared'].replace(remote, src)

        previous = result.pop('previous_image', None)
        if previous:
            self._keep(result, previous, source, host, args.get('backup_options') or {})
        return result

    def _keep(self, result, previous, source, host, options):
        folder = options.get('dir_path')
        if folder:
            folder = os.path.join(self._loader.get_basedir(), os.path.expanduser(folder))
        else:
            folder = os.path.dirname(source)
        name = options.get('filename')
        try:
            if not os.path.isdir(folder):
                os.makedirs(folder)
            if name:
                backup = os.path.join(folder, name)
                replace_file(backup, base64.b64decode(previous))
            else:
                stem = os.path.splitext(os.path.basename(source))[0]
                backup = os.path.join(folder, '%s_%s_%s.plim1' % (
                    stem, host.replace(os.sep, '_'), time.strftime('%Y-%m-%d@%H-%M-%S')))
                write_new_file(backup, base64.b64decode(previous))
        except (IOError, OSError) as error:
            message = 'controller %s: its previous image cannot be kept in %s: %s' % (
                host, folder, to_text(error.strerror or error))
            if result.get('failed'):
                message = '%s; %s' % (result.get('msg'), message)
            result.update(failed=True, msg=message)
            return
        result['backup_file'] = backup
