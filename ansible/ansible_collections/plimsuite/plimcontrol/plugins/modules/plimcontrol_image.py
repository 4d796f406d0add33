#!/usr/bin/python
# SPDX-License-Identifier: GPL-3.0-or-later
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)
from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
module: plimcontrol_image
short_description: A plimControl controller holds a given configuration image
version_added: 1.0.0
author:
  - plimSuite maintainers (@plimsuite)
description:
  - Reads the controller's image, compares it with C(src), and only when they differ writes
    C(src) to the controller and reads it back to compare (plimsuite-cli get and restore).
  - C(src) is an image file (C(*.plim1)) on the controller node, vault-encrypted or not; it is
    checked there and copied to the managed host for the run.
  - Check mode reports what would change and writes nothing. Diff mode shows the actions that
    differ, in the texts of the editor.
options:
  src:
    description:
      - The image file, on the controller node (searched like the copy module's src).
      - Its first 12288 bytes are the image, as plimsuite-cli reads it; a shorter file fails
        the task before the controller is asked.
    type: path
    required: true
  state:
    description: Only C(present).
    type: str
    choices: [present]
    default: present
  backup:
    description:
      - Keep the controller's image on the controller node before it is replaced, also when
        the write then fails.
      - By default it lies beside C(src) as C(<src name>_<host>_<date>@<time>.plim1).
    type: bool
    default: false
  backup_options:
    description: Where C(backup) keeps the image; ignored without C(backup).
    type: dict
    suboptions:
      dir_path:
        description:
          - The folder for the backup, on the controller node; created when missing.
          - A relative path is relative to the playbook's folder. Default is the folder of
            C(src).
        type: path
      filename:
        description:
          - The backup's file name; a file of that name is replaced. Default is
            C(<src name>_<host>_<date>@<time>.plim1), never replacing a file.
        type: str
extends_documentation_fragment:
  - plimsuite.plimcontrol.plimsuite_cli
  - plimsuite.plimcontrol.plimsuite_cli.controller
  - ansible.builtin.action_common_attributes
  - ansible.builtin.action_common_attributes.actiongroups
attributes:
  action_group:
    support: full
    membership: [plimsuite.plimcontrol.plimcontrol]
  check_mode:
    support: full
  diff_mode:
    support: full
  platform:
    platforms: posix
notes:
  - The comparison is the tool's, of the first 12288 bytes; bytes after them in C(src) are
    ignored.
seealso:
  - module: plimsuite.plimcontrol.plimcontrol_config
'''

EXAMPLES = r'''
- name: The hall's controller holds the image kept in the repository
  plimsuite.plimcontrol.plimcontrol_image:
    host: 10.0.0.21
    src: images/halle1.plim1
    backup: true
    backup_options:
      dir_path: backups
      filename: "halle1_{{ inventory_hostname }}.plim1"
'''

RETURN = r'''
host:
  description: The controller's address.
  returned: always
  type: str
  sample: 10.0.0.21
backup_file:
  description: Where the controller's previous image was kept (controller node).
  returned: when backup is set and the image was (to be) replaced outside check mode
  type: str
  sample: images/halle1_10.0.0.21_2026-12-13@10-00-00.plim1
diff:
  description: The actions that differ, in the texts of the editor (diff mode).
  returned: changed and diff mode
  type: dict
  contains:
    prepared:
      description: plimsuite-cli diff's lines.
      type: str
'''

import base64

from ansible_collections.plimsuite.plimcontrol.plugins.module_utils.plimsuite_cli import (
    IMAGE_SIZE, Workspace, handler_diff, plim_module, read_bytes, read_controller, run_task,
    same_image, write_controller)


def main():
    module = plim_module(dict(
        src=dict(type='path', required=True),
        state=dict(type='str', default='present', choices=['present']),
        backup=dict(type='bool', default=False),
        backup_options=dict(type='dict', options=dict(
            dir_path=dict(type='path'),
            filename=dict(type='str'),
        )),
    ))
    host = module.params['host']
    src = module.params['src']
    try:
        size = len(read_bytes(src))
    except (IOError, OSError) as error:
        module.fail_json(msg='src %s cannot be read: %s' % (src, error.strerror or error),
                         changed=False, host=host)
    if size < IMAGE_SIZE:
        module.fail_json(msg='src %s is no controller image: it has %d bytes, an image %d'
                         % (src, size, IMAGE_SIZE), changed=False, host=host)

    def work(result):
        with Workspace() as workspace:
            current = read_controller(module, host, workspace)
            if same_image(current, src):
                return
            result['changed'] = True
            if module._diff:
                result['diff'] = dict(prepared=handler_diff(module, current, src))
            if not module.check_mode:
                # Kept before writing: a failed write is when the old image is needed
                if module.params['backup']:
                    result['previous_image'] = base64.b64encode(read_bytes(current)).decode()
                write_controller(module, host, src)

    run_task(module, work)


if __name__ == '__main__':
    main()
