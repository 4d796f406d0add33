#!/usr/bin/python
# SPDX-License-Identifier: GPL-3.0-or-later
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)
from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
module: plimcontrol_config
short_description: The actions of a plimControl controller, many at once
version_added: 1.1.0
author:
  - plimSuite maintainers (@plimsuite)
description:
  - Manages the action table of a controller as a whole, in the texts of the editor. The
    controller is read once, every action is set in a copy of its image as plimsuite-cli set
    does, and the image is written once (and read back to compare), only when it differs.
  - C(state=merged) sets the actions given and keeps the others; C(replaced) makes the
    actions of each event named in C(config) exactly those given; C(overridden) makes the
    whole table exactly C(config); C(gathered) only reads the controller and returns its
    actions as C(gathered).
options:
  config:
    description: The actions. Event, interface and command as the editor shows them (for
      example C(Taste 1 / drücken), C(LED 3), C(blinken 1)) or as codes.
    type: list
    elements: dict
    default: []
    suboptions:
      event:
        description: The input event.
        type: str
        required: true
      row:
        description: The action row, 1 to 10.
        type: int
        required: true
      interface:
        description: The output interface.
        type: str
        required: true
      command:
        description: The command of the interface.
        type: str
        required: true
  state:
    description: How C(config) applies to the controller's actions.
    type: str
    choices: [merged, replaced, overridden, gathered]
    default: merged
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
  - C(overridden) with an empty C(config) clears every action of the controller.
seealso:
  - module: plimsuite.plimcontrol.plimcontrol_action
  - module: plimsuite.plimcontrol.plimcontrol_image
'''

EXAMPLES = r'''
- name: The hall's keys, one read and one write
  plimsuite.plimcontrol.plimcontrol_config:
    host: 10.0.0.21
    state: merged
    config:
      - {event: Taste 1 / drücken, row: 1, interface: LED 3, command: blinken 1}
      - {event: Taste 2 / drücken, row: 1, interface: Relais 2, command: an}

- name: Key 1 does only this, its other actions are cleared
  plimsuite.plimcontrol.plimcontrol_config:
    host: 10.0.0.21
    state: replaced
    config:
      - {event: Taste 1 / drücken, row: 1, interface: LED 3, command: blinken 1}

- name: The controller's actions as they are
  plimsuite.plimcontrol.plimcontrol_config:
    host: 10.0.0.21
    state: gathered
  register: hall
'''

RETURN = r'''
host:
  description: The controller's address.
  returned: always
  type: str
  sample: 10.0.0.21
gathered:
  description: The controller's actions (state C(gathered)).
  returned: when state is gathered
  type: list
  elements: dict
  sample:
    - {event: Taste 1 / drücken, row: 1, interface: LED 1, command: an}
before:
  description: The controller's actions before the run, as in C(gathered).
  returned: when state is not gathered
  type: list
  elements: dict
after:
  description: The controller's actions after the run (or as check mode would leave them).
  returned: when changed
  type: list
  elements: dict
commands:
  description: The plimsuite-cli set calls that made the new image, one line each.
  returned: when state is not gathered
  type: list
  elements: str
  sample: ["set IMAGE 'Taste 1 / drücken' 1 'LED 3' 'blinken 1'"]
diff:
  description: The actions that differ, in the texts of the editor (diff mode).
  returned: changed and diff mode
  type: dict
  contains:
    prepared:
      description: plimsuite-cli diff's lines.
      type: str
'''

import shutil

from ansible.module_utils.six.moves import shlex_quote
from ansible_collections.plimsuite.plimcontrol.plugins.module_utils.plimsuite_cli import (
    CliFailure, Workspace, actions_of, handler_diff, plim_module, read_controller, run_task,
    same_image, set_action, write_controller)

ROWS = range(1, 11)
CLEAR = ('0', '0')


def shown(actions):
    return [dict(event=a['event'], row=a['row'], interface=a['interface'],
                 command=a['command']) for a in actions]


def names_event(name, action):
    """Whether an event as the user names it is this action's event."""
    name = name.strip()
    return name == action['event'] or name == str(action['event_code'])


def planned_sets(state, config, before):
    """The set calls, (event, row, interface, command), that turn the image into the wanted
    one: first the clearing that the state asks for, then the actions given."""
    sets = []
    if state == 'overridden':
        sets += [(str(a['event_code']), a['row']) + CLEAR for a in before]
    elif state == 'replaced':
        for event in sorted(set(entry['event'] for entry in config)):
            known = [a for a in before if names_event(event, a)]
            # An event the table does not list by that name may still hold actions under
            # another spelling: every row is cleared then
            rows = [a['row'] for a in known] if known else ROWS
            sets += [(event, row) + CLEAR for row in rows]
    sets += [(e['event'], e['row'], e['interface'], e['command']) for e in config]
    return sets


def main():
    entry = dict(
        event=dict(type='str', required=True),
        row=dict(type='int', required=True),
        interface=dict(type='str', required=True),
        command=dict(type='str', required=True),
    )
    module = plim_module(dict(
        config=dict(type='list', elements='dict', options=entry, default=[]),
        state=dict(type='str', default='merged',
                   choices=['merged', 'replaced', 'overridden', 'gathered']),
    ))
    p = module.params
    host = p['host']

    def work(result):
        with Workspace() as workspace:
            current = read_controller(module, host, workspace)
            try:
                before = actions_of(module, current)
            except CliFailure as failure:
                raise CliFailure('controller %s: its actions cannot be read: %s'
                                 % (host, failure))
            if p['state'] == 'gathered':
                result['gathered'] = shown(before)
                return
            result['before'] = shown(before)
            wanted = workspace.file('wanted.plim1')
            shutil.copyfile(current, wanted)
            commands = []
            for values in planned_sets(p['state'], p['config'], before):
                commands.append(' '.join(['set', 'IMAGE'] + [shlex_quote(str(v))
                                                             for v in values]))
                try:
                    set_action(module, wanted, *values)
                except CliFailure as failure:
                    raise CliFailure('controller %s: the actions cannot be set: %s'
                                     % (host, failure))
            result['commands'] = commands
            if same_image(current, wanted):
                return
            result['changed'] = True
            result['after'] = shown(actions_of(module, wanted))
            if module._diff:
                result['diff'] = dict(prepared=handler_diff(module, current, wanted))
            if not module.check_mode:
                write_controller(module, host, wanted)

    run_task(module, work)


if __name__ == '__main__':
    main()
