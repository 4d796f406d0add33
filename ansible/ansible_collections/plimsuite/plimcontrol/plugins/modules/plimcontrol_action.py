#!/usr/bin/python
# SPDX-License-Identifier: GPL-3.0-or-later
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)
from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
module: plimcontrol_action
short_description: One action of one event of a plimControl controller
version_added: 1.0.0
author:
  - plimSuite maintainers (@plimsuite)
description:
  - Reads the controller's image, sets the action as plimsuite-cli set does, and writes the
    image back (and reads it back to compare) only when the action was different.
  - Event, interface and command are given as the editor shows them (for example
    C(Taste 1 / drücken), C(LED 3), C(blinken 1)) or as codes.
  - For several actions of one controller use M(plimsuite.plimcontrol.plimcontrol_config),
    which reads and writes the controller once for all of them.
options:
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
seealso:
  - module: plimsuite.plimcontrol.plimcontrol_config
'''

EXAMPLES = r'''
- name: Key 1 makes LED 3 blink
  plimsuite.plimcontrol.plimcontrol_action:
    host: 10.0.0.21
    event: Taste 1 / drücken
    row: 1
    interface: LED 3
    command: blinken 1
'''

RETURN = r'''
host:
  description: The controller's address.
  returned: always
  type: str
  sample: 10.0.0.21
diff:
  description: The action that differs, in the texts of the editor (diff mode).
  returned: changed and diff mode
  type: dict
  contains:
    prepared:
      description: plimsuite-cli diff's lines.
      type: str
'''

import shutil

from ansible_collections.plimsuite.plimcontrol.plugins.module_utils.plimsuite_cli import (
    CliFailure, Workspace, handler_diff, plim_module, read_controller, run_task, same_image,
    set_action, write_controller)


def main():
    module = plim_module(dict(
        event=dict(type='str', required=True),
        row=dict(type='int', required=True),
        interface=dict(type='str', required=True),
        command=dict(type='str', required=True),
    ))
    p = module.params

    def work(result):
        with Workspace() as workspace:
            current = read_controller(module, p['host'], workspace)
            wanted = workspace.file('wanted.plim1')
            shutil.copyfile(current, wanted)
            try:
                set_action(module, wanted, p['event'], p['row'], p['interface'], p['command'])
            except CliFailure as failure:
                raise CliFailure('controller %s: the action cannot be set: %s'
                                 % (p['host'], failure))
            if same_image(current, wanted):
                return
            result['changed'] = True
            if module._diff:
                result['diff'] = dict(prepared=handler_diff(module, current, wanted))
            if not module.check_mode:
                write_controller(module, p['host'], wanted)

    run_task(module, work)


if __name__ == '__main__':
    main()
