#!/usr/bin/python
# -*- coding: utf-8 -*-
# SPDX-License-Identifier: GPL-3.0-or-later
from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
module: plimcontrol_image
short_description: A plimControl controller holds a given configuration image
description:
  - Reads the controller's image, compares it with C(src), and only when they differ writes
    C(src) to the controller and reads it back to compare (plimsuite-cli get and restore).
  - C(src) is an image file (C(*.plim1)) on the controller node; it is copied to the managed
    host for the run.
  - Check mode reports what would change and writes nothing. Diff mode shows the actions that
    differ, in the texts of the editor.
options:
  host:
    description: The controller's address.
    type: str
    required: true
  src:
    description: The image file, on the controller node (searched like the copy module's src).
    type: path
    required: true
  state:
    description: Only C(present).
    type: str
    choices: [present]
    default: present
  backup:
    description: Keep the controller's previous image beside C(src) on the controller node,
      as C(<src name>_<host>_<time>.plim1), when it is replaced.
    type: bool
    default: false
  cli:
    description: The plimsuite-cli program on the managed host.
    type: str
    default: plimsuite-cli
  timeout:
    description: Longest wait for one answer of the controller, in seconds.
    type: int
    default: 10
'''

EXAMPLES = r'''
- plimsuite.plimcontrol.plimcontrol_image:
    host: 10.0.0.21
    src: images/halle1.plim1
    backup: true
'''

RETURN = r'''
backup_file:
  description: Where the previous image was kept (controller node).
  returned: changed and backup
  type: str
'''

import base64

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.plimsuite.plimcontrol.plugins.module_utils.plimsuite_cli import (
    COMMON_ARGS, CliFailure, Workspace, handler_diff, read_bytes, read_controller,
    write_controller)


def main():
    options = dict(
        host=dict(type='str', required=True),
        src=dict(type='path', required=True),
        state=dict(type='str', default='present', choices=['present']),
        backup=dict(type='bool', default=False),
    )
    options.update(COMMON_ARGS)
    module = AnsibleModule(argument_spec=options, supports_check_mode=True)
    host = module.params['host']
    src = module.params['src']
    try:
        wanted = read_bytes(src)
    except (IOError, OSError) as error:
        module.fail_json(msg='cannot read %s: %s' % (src, error))

    result = dict(changed=False, host=host)
    try:
        with Workspace() as work:
            current = read_controller(module, host, work)
            if read_bytes(current) == wanted:
                module.exit_json(**result)
            result['changed'] = True
            if module._diff:
                result['diff'] = dict(prepared=handler_diff(module, current, src))
            if not module.check_mode:
                if module.params['backup']:
                    result['previous_image'] = base64.b64encode(read_bytes(current)).decode()
                write_controller(module, host, src)
    except CliFailure as failure:
        module.fail_json(msg=str(failure), **result)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
