// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Controllers are reached on the local network, by broadcast and by direct connections: a
// proxy that the system names for the internet (the environment's all_proxy or http_proxy, the
// desktop's settings) must not carry them, and asking for one at every socket costs time and
// memory at start. Called once by each program before it opens a socket.
void connectDirectly();
