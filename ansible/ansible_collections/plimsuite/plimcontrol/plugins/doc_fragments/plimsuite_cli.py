# SPDX-License-Identifier: GPL-3.0-or-later
# GNU General Public License v3.0+ (see https://www.gnu.org/licenses/gpl-3.0.txt)
# The options and requirements the modules of this collection share.
from __future__ import absolute_import, division, print_function
__metaclass__ = type


class ModuleDocFragment(object):

    DOCUMENTATION = r'''
options:
  cli:
    description:
      - The plimsuite-cli program on the managed host, a name looked up in C(PATH) or a path.
      - Set it once for all modules with C(module_defaults) and the group
        C(group/plimsuite.plimcontrol.plimcontrol).
    type: str
    default: plimsuite-cli
  timeout:
    description:
      - Longest wait for one answer of a controller, in seconds (plimsuite-cli C(--timeout)).
    type: int
    default: 10
requirements:
  - plimsuite-cli (plimSuite's command-line tool) on the managed host, the computer on the
    controllers' network.
  - A Linux or other POSIX managed host; the modules do not run on Windows hosts.
notes:
  - Values (addresses, events, file names) are given to plimsuite-cli after C(--), so a value
    that looks like an option stays a value.
  - plimcontrol_config and plimcontrol_info read plimsuite-cli's C(--json) documents of
    schema C(plimsuite-cli/1) (the tool's docs/cli-json.md); a tool that prints another schema
    version, or none, fails the task with a message that says so.
'''

    # The modules that work on one controller
    CONTROLLER = r'''
options:
  host:
    description: The controller's IPv4 address.
    type: str
    required: true
'''
