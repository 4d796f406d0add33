#!/usr/bin/python
# SPDX-License-Identifier: GPL-3.0-or-later
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)
from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
module: plimcontrol_info
short_description: The plimControl controllers that answer discovery
version_added: 1.1.0
author:
  - plimSuite maintainers (@plimsuite)
description:
  - Broadcasts the discovery request from the managed host (plimsuite-cli discover) and returns
    every controller that answers as C(controllers).
  - Replaces C(plimcontrol_facts), which remains as a deprecated name of this module and then
    also sets the fact C(plimcontrol_controllers).
options:
  interface:
    description: Ask only on this network interface (its broadcast address).
    type: str
  wait:
    description: Seconds to wait for answers.
    type: int
    default: 2
  timeout:
    description:
      - Discovery has no answer to wait for beyond C(wait); here C(timeout) bounds the whole run
        of plimsuite-cli, C(wait) plus C(timeout) seconds.
extends_documentation_fragment:
  - plimsuite.plimcontrol.plimsuite_cli
  - ansible.builtin.action_common_attributes
  - ansible.builtin.action_common_attributes.actiongroups
attributes:
  action_group:
    support: full
    membership: [plimsuite.plimcontrol.plimcontrol]
  check_mode:
    support: full
  diff_mode:
    support: none
  platform:
    platforms: posix
notes:
  - Nothing answering is no failure; C(controllers) is then empty.
'''

EXAMPLES = r'''
- name: The controllers on the site's network
  plimsuite.plimcontrol.plimcontrol_info:
    interface: eth1
  register: site
- ansible.builtin.debug:
    msg: "{{ site.controllers | map(attribute='address') | list }}"
'''

RETURN = r'''
controllers:
  description: The controllers that answered, each with its address and the two lines of its
    reply.
  returned: always
  type: list
  elements: dict
  contains:
    address:
      description: The controller's IPv4 address.
      type: str
      sample: 10.0.0.21
    line1:
      description: The first line of the discovery reply.
      type: str
    line2:
      description: The second line of the discovery reply.
      type: str
ansible_facts:
  description: C(plimcontrol_controllers), the same list, only under the deprecated name
    C(plimcontrol_facts).
  returned: when called as plimcontrol_facts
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
    p = module.params
    if p['timeout'] <= 0:
        module.fail_json(msg='timeout needs a positive number of seconds, not %d' % p['timeout'])
    args = ['--json', '--wait', str(p['wait']), '--timeout', str(p['timeout'])]
    if p['interface']:
        args += ['--interface', p['interface']]
    try:
        _, out = run_cli(module, 'discover', options=args, limit=p['wait'] + p['timeout'])
    except CliFailure as failure:
        # Nothing answering is no failure: the list is empty
        if not str(failure).startswith('no controller answered'):
            module.fail_json(msg='discovery failed: %s' % failure, controllers=[])
        out = ''

    controllers = []
    for line in out.splitlines():
        line = line.strip()
        if not line:
            continue
        try:
            entry = json.loads(line)
        except ValueError:
            module.fail_json(msg='plimsuite-cli discover printed no JSON: %s' % line[:200])
        if 'address' in entry:
            controllers.append(dict(address=entry['address'], line1=entry.get('line1'),
                                    line2=entry.get('line2')))
    result = dict(changed=False, controllers=controllers)
    if module._name.endswith('plimcontrol_facts'):
        result['ansible_facts'] = dict(plimcontrol_controllers=controllers)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
