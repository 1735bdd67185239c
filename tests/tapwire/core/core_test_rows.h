// Port table rows for the core's tests.
#pragma once

#include <string>

#include "tapwire/core/settings.h"

// Builds an active port row at 9600 baud, no parity, 8 data bits and 1 stop bit; `com` must be
// three letters followed by digits, or `std::stoi` throws.
inline tapwire::PortRow activeRow(const std::string &com, const std::string &model = "Standard",
                                  const std::string &terminator = "13&10") {
    tapwire::PortRow row;
    row.portCom = com;
    row.showModele = model;
    row.modele = model == "Standard" ? "SYMBOL" : model;
    // The address is the port number minus one, so "COM3" gives 2.
    row.portAdr = static_cast<int16_t>(std::stoi(com.substr(3)) - 1);
    row.portSpd = 9600;
    row.caractere = terminator;
    row.parity = "None";
    row.dataBits = 8;
    row.stopBits = 1;
    row.actif = 1;
    return row;
}
