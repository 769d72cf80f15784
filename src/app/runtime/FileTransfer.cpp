/*
 * Parses the two file-transfer messages from a coded stream or a raw buffer through one template,
 * which clears the message, merges what it reads, drops unknown fields and checks required ones.
 */
#include "app/runtime/FileTransfer.h"

#include <google/protobuf/io/coded_stream.h>

#include <climits>

namespace calyx {

namespace {

template <class Message> bool parseFromStream(Message& message, google::protobuf::io::CodedInputStream& input)
{
    // Merging adds to what is already there, so clearing keeps fields of an earlier message out.
    message.Clear();
    const bool wellFormed = message.MergePartialFromCodedStream(&input);
    // The library files unknown fields and out-of-range enumeration values
    // away as unknown bytes; the protocol says to forget them.
    message.mutable_unknown_fields()->clear();
    // Unknown fields are dropped even when the input was malformed; a missing required field also
    // answers false.
    return wellFormed && message.IsInitialized();
}

template <class Message> bool parseFromBuffer(Message& message, const void* data, std::size_t size)
{
    // A size past INT_MAX would wrap in the int the stream takes, so it is refused before the
    // message is touched.
    if ((data == nullptr && size != 0) || size > static_cast<std::size_t>(INT_MAX))
        return false;
    google::protobuf::io::CodedInputStream input(
        static_cast<const google::protobuf::uint8*>(data), static_cast<int>(size));
    return parseFromStream(message, input);
}

} // namespace

bool parseTransferMessage(::runtime::FileSendProtos& message, google::protobuf::io::CodedInputStream& input)
{
    return parseFromStream(message, input);
}

bool parseTransferMessage(::runtime::FileSendComplete& message, google::protobuf::io::CodedInputStream& input)
{
    return parseFromStream(message, input);
}

bool parseTransferMessage(::runtime::FileSendProtos& message, const void* data, std::size_t size)
{
    return parseFromBuffer(message, data, size);
}

bool parseTransferMessage(::runtime::FileSendComplete& message, const void* data, std::size_t size)
{
    return parseFromBuffer(message, data, size);
}

} // namespace calyx
