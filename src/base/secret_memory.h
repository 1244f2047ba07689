#pragma once

// Keeping secrets (passwords, tokens) out of what outlives their use: wiping
// our own copies, and keeping the process out of core dumps once it has held
// one, since copies also sit in buffers we do not own (the credential
// service's replies, freed heap blocks, the kernel's socket buffers).

#include <cstdint>
#include <string>
#include <vector>

namespace korvel {

// Overwrites the bytes with zeros in a way the compiler may not drop, then
// empties the container.
void wipe(std::string& secret);
void wipe(std::vector<std::uint8_t>& secret);

// Called whenever the process is about to hold a secret: from then on it is
// not dumpable (no core file, no attaching by other processes of the user),
// for the rest of its life. Cheap after the first call; safe from any thread.
void hold_secrets();

}  // namespace korvel
