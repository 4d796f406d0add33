// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/simidlesockets.h"

// Without a kernel set of our own the sockets keep their own notifiers.
SimIdleSockets::SimIdleSockets(QObject *parent)
    : QObject(parent)
{ }

SimIdleSockets::~SimIdleSockets() = default;

bool SimIdleSockets::watchOnce(qintptr, std::function<void()>)
{
    return false;
}

void SimIdleSockets::dispatch() { }

bool SimIdleSockets::sendFrom(qintptr, const QByteArray &, const QHostAddress &,
                              const QHostAddress &, quint16)
{
    return false;
}

#include "moc_simidlesockets.cpp"
