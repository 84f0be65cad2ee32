#pragma once

// Listing the machine's serial ports off the interface thread: the lister
// may take a while (the system asks every driver) and may fail. Both the
// connection page and the LoRa registry run it on the shared pool.

#include "core/transport.h"

#include <QList>
#include <QString>

#include <functional>

namespace tolvane {

struct PortListing {
    QList<SerialTransport::PortInfo> ports;
    QString error; // empty when the listing worked; then ports may still be empty
};

// Runs the lister; a failure becomes its text and no ports. Any thread.
PortListing run_port_lister(const std::function<QList<SerialTransport::PortInfo>()> &lister);

} // namespace tolvane
