#!/usr/bin/python
# -*- coding: utf-8 -*-
# SPDX-License-Identifier: GPL-3.0-or-later
from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
module: plimcontrol_action
short_description: One action of one event of a plimControl controller
description:
  - Reads the controller's image, sets the action as plimsuite-cli set does, and writes the
    image back (and reads it back to compare) only when the action was different.
  - Event, interface and command are given as the editor shows them (for example
    C(Taste 1 / drücken), C(LED 3), C(blinken 1)) or as codes.
options:
  host:
    description: The controller's address.
    type: str
    required: true
  event:
    description: The input event.
    type: str
    required: true
  row:
    description: The action row, 1 to 10.
    type: int
    required: true
  interface:
    description: The output interface (C(nicht belegt) with command C(bitte auswählen) clears
      the action).
    type: str
    required: true
  command:
    description: The command of the interface.
    type: str
    required: true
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
- plimsuite.plimcontrol.plimcontrol_action:
    host: 10.0.0.21
    event: Taste 1 / drücken
    row: 1
    interface: LED 3
    command: blinken 1
'''

import shutil

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.plimsuite.plimcontrol.plugins.module_utils.plimsuite_cli import (
    COMMON_ARGS, CliFailure, Workspace, handler_diff, read_bytes, read_controller, run_cli,
    write_controller)


def main():
    options = dict(
        host=dict(type='str', required=True),
        event=dict(type='str', required=True),
        row=dict(type='int', required=True),
        interface=dict(type='str', required=True),
        command=dict(type='str', required=True),
    )
    options.update(COMMON_ARGS)
    module = AnsibleModule(argument_spec=options, supports_check_mode=True)
    p = module.params
    result = dict(changed=False, host=p['host'])
    try:
        with Workspace() as work:
            current = read_controller(module, p['host'], work)
            wanted = work.file('wanted.plim1')
            shutil.copyfile(current, wanted)
            run_cli(module, ['set', wanted, p['event'], str(p['row']), p['interface'],
                             p['command']])
            if read_bytes(current) == read_bytes(wanted):
                module.exit_json(**result)
            result['changed'] = True
            if module._diff:
                result['diff'] = dict(prepared=handler_diff(module, current, wanted))
            if not module.check_mode:
                write_controller(module, p['host'], wanted)
    except CliFailure as failure:
        module.fail_json(msg=str(failure), **result)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
