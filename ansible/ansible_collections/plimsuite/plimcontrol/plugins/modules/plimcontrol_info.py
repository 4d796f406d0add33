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
      - The longest wait for answers, the tool's C(--timeout) of C(discover). Discovery ends
        after C(wait) or C(timeout) seconds, whichever is shorter, and the whole run of
        plimsuite-cli is bounded by C(wait) plus C(timeout) seconds.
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

from ansible_collections.plimsuite.plimcontrol.plugins.module_utils.plimsuite_cli import (
    discover, plim_module, run_task)


def main():
    module = plim_module(dict(interface=dict(type='str'), wait=dict(type='int', default=2)),
                         host=False)
    p = module.params
    if p['timeout'] <= 0:
        module.fail_json(msg='timeout needs a positive number of seconds, not %d' % p['timeout'])

    def work(result):
        result['controllers'] = []
        controllers = discover(module, p['wait'], p['interface'])
        result['controllers'] = controllers
        if module._name.endswith('plimcontrol_facts'):
            result['ansible_facts'] = dict(plimcontrol_controllers=controllers)

    run_task(module, work)


if __name__ == '__main__':
    main()
