/*
 * Builds the operator's message texts from fixed wording plus, in some, a block number, file name
 * or reason. The functions keep no state; RawSender, for one, passes the string to End, which
 * stores it as the transfer's Message().
 */
#include "transfer/transfer_messages.h"

namespace transfer_messages {

std::string NoReceiver()
{
    // The 60 s here is plain text, tied to no constant: a protocol that changes its wait needs
    // this wording changed too.
    return "Nothing answered within 60 s: start the receive on the board first, e.g. XMODEM RECEIVE";
}

std::string NoSender()
{
    return "Nothing was sent within 60 s: start the send on the board first, e.g. XMODEM SEND";
}

std::string ReceiverStopped(int64_t block)
{
    return "Block " + std::to_string(block) + " was not answered within 60 s: the receiving side stopped";
}

std::string TooManyRetries(int64_t block)
{
    return "Block " + std::to_string(block) + " failed 10 times: the line is noisy or the rates differ";
}

std::string OutOfOrder(int64_t block)
{
    return "Block " + std::to_string(block) + " came out of order: the sides lost step; start the transfer again";
}

std::string CancelledByRemote()
{
    return "The remote side cancelled the transfer";
}

std::string CancelledHere()
{
    return "The transfer was cancelled";
}

std::string LinkLost()
{
    return "The link was lost in the middle of the transfer";
}

std::string CannotRead(const std::string& name, const std::string& reason)
{
    // For example "Cannot read prog.bas: Permission denied"; RawSender passes the base name, not
    // the path.
    return "Cannot read " + name + ": " + reason;
}

std::string CannotWrite(const std::string& name, const std::string& reason)
{
    return "Cannot write " + name + ": " + reason;
}

std::string NothingKept()
{
    return "No file was kept: the far side's names were refused (a full path, or one that climbs out of the "
           "folder); send the file under a plain name";
}

std::string PartKept(const std::string& partName)
{
    // Starts with "; " because it is appended to another message.
    return "; what arrived is kept in " + partName;
}

} // namespace transfer_messages
