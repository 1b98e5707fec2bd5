// The words a transfer ends with. Each names the fix, so the operator knows
// what to do next; one function a case so that every protocol says the same.
#pragma once

#include <cstdint>
#include <string>

namespace transfer_messages {

// A sender that was never asked for the first block.
std::string NoReceiver();
// A receiver that was never sent a block.
std::string NoSender();
// A sender whose block was neither taken nor refused in time.
std::string ReceiverStopped(int64_t block);
std::string TooManyRetries(int64_t block);
std::string OutOfOrder(int64_t block);
std::string CancelledByRemote();
std::string CancelledHere();
std::string LinkLost();
std::string CannotRead(const std::string& name, const std::string& reason);
std::string CannotWrite(const std::string& name, const std::string& reason);
// A receive that ended well with no file kept: every name was refused.
std::string NothingKept();
// Added to a receiver's message when the bytes so far were kept.
std::string PartKept(const std::string& partName);

} // namespace transfer_messages
