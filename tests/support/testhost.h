#pragma once

// Root of the machine, not root of a user namespace (unshare -r): only the former may add named
// network namespaces and veth pairs for tests with two hosts.
bool isMachineRoot();
