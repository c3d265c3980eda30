#pragma once

#include <QHostAddress>
#include <QtGlobal>

// Joins the IPv4 multicast group on the interface that holds localAddress,
// for the socket (a native descriptor). Qt joins by interface, which the
// system does not always list (Wine lists none); the address always works.
bool joinMulticastGroup(qintptr socket, const QHostAddress &group,
                        const QHostAddress &localAddress);
