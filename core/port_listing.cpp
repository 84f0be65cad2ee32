/*
 * Wraps a port lister so that any failure comes back as text instead of an exception; a failed
 * listing always has an empty port list.
 */
#include "core/port_listing.h"

#include <exception>

namespace tolvane {

PortListing run_port_lister(const std::function<QList<SerialTransport::PortInfo>()> &lister)
{
    PortListing listing;
    try {
        listing.ports = lister();
        return listing;
    } catch (const std::exception &e) {
        listing.error = QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    // A non-standard exception, or one with an empty message, gets the generic text.
    if (listing.error.isEmpty())
        listing.error = QStringLiteral("Bilinmeyen hata");
    listing.ports.clear();
    return listing;
}

} // namespace tolvane
