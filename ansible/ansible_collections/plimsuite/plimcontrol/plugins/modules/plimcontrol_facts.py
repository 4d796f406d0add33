#!/usr/bin/python
# -*- coding: utf-8 -*-
# SPDX-License-Identifier: GPL-3.0-or-later
from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
module: plimcontrol_facts
short_description: The plimControl controllers that answer discovery
description:
  - Broadcasts the discovery request from the managed host (plimsuite-cli discover) and returns
    every controller that answers as the fact C(plimcontrol_controllers).
options:
  interface:
    description: Ask only on this network interface (its broadcast address).
    type: str
  wait:
    description: Seconds to wait for answers.
    type: int
    default: 2
  cli:
    description: The plimsuite-cli program on the managed host.
    type: str
    default: plimsuite-cli
  timeout:
    description: Longest wait for one answer of a controller, in seconds.
    type: int
    default: 10
'''

EXAMPLES = r'''
- plimsuite.plimcontrol.plimcontrol_facts:
    interface: eth1
- debug:
    msg: "{{ plimcontrol_controllers | map(attribute='address') | list }}"
'''

RETURN = r'''
ansible_facts:
  description: C(plimcontrol_controllers), a list of C(address), C(line1), C(line2).
  returned: always
  type: dict
'''

import json

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.plimsuite.plimcontrol.plugins.module_utils.plimsuite_cli import (
    COMMON_ARGS, CliFailure, run_cli)


def main():
    options = dict(interface=dict(type='str'), wait=dict(type='int', default=2))
    options.update(COMMON_ARGS)
    module = AnsibleModule(argument_spec=options, supports_check_mode=True)
    args = ['discover', '--json', '--wait', str(module.params['wait'])]
    if module.params['interface']:
        args += ['--interface', module.params['interface']]
    try:
        _, out = run_cli(module, args)
    except CliFailure as failure:
        # Nothing answering is no failure for facts: the list is empty.
        if not str(failure).startswith('no controller answered'):
            module.fail_json(msg=str(failure))
        out = ''

    controllers = []
    for line in out.splitlines():
        line = line.strip()
        if line:
            entry = json.loads(line)
            controllers.append(dict(address=entry['address'], line1=entry['line1'],
                                    line2=entry['line2']))
    module.exit_json(changed=False, ansible_facts=dict(plimcontrol_controllers=controllers))


if __name__ == '__main__':
    main()
